/*
 * Builds, grows, copies, averages and releases in-memory vector sets. A new set gets its header
 * first, since the block sizes decide how long each vector is, and then a Book whose vectors come
 * from one group allocation while the names are separate blocks. Copying works downwards from set
 * to node to vector and name, and growing a set is built from creating and copying. Set-level
 * functions loop over the entries in use, but releasing covers all allocated ones. Inputs that
 * fail a check end the process instead of returning an error.
 */
#include "cb/codebook.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "interfc/messages.h"
#include "memctrl/counted.h"
#include "memctrl/memctrl.h"

static constexpr const char* kSource = "modules/cb";

// Length of a text, counting at most limit characters.
static std::size_t BoundedLength(const char* text, std::size_t limit) {
  // The limit is tested before the character is read, so a text without a terminator is never read
  // past limit characters.
  std::size_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  return length;
}

// ---------------------------------------------------------------- text helpers

void SetVerString(char* field, int filetype) {
  const char* text = nullptr;
  switch (filetype) {
    case kFileTypeTrainingSet:
      text = kTrainingSetText;
      break;
    case kFileTypeCodebook:
      text = kCodebookText;
      break;
    case kFileTypePartitioning:
      text = kPartitioningText;
      break;
    default:
      ErrorMessage("ERROR: Unknown file type (SetVersionString)\n");
      ExitProcess(-1);
  }
  // An unknown type has ended the process by now, so text is set; snprintf cuts the line to the
  // field and terminates it.
  std::snprintf(field, kTextFieldSize, "%s %s", text, kVersionText);
}

void ClearString(char* field) { field[0] = '\0'; }

// Appends as much of text as fits in limit characters. The field needs limit + 1 bytes, because
// the terminator may land at index limit. A text that is longer than limit by itself ends the
// process, whatever the field holds.
void AddString(char* field, const char* text, int limit) {
  std::size_t textlength = std::strlen(text);
  if (limit < 0 || textlength > static_cast<std::size_t>(limit)) {
    ErrorMessage("ERROR: string too long:\n%*s\n", limit, text);
    ExitProcess(-1);
  }
  std::size_t n = static_cast<std::size_t>(limit);
  std::size_t length = BoundedLength(field, n);
  // With limit 79, a field of 75 characters and a text of 10, only 4 are taken. A field already at
  // or beyond the limit takes none and is cut at limit by the terminator below.
  std::size_t take = std::min(textlength, n - length);
  std::memmove(field + length, text, take);
  field[length + take] = '\0';
}

// ---------------------------------------------------------------- vectors

int* CreateEmptyVector(int n) { return allocatetyped<int>(n, kSource, __LINE__); }

void FreeVector(int* vector) { deallocate(vector); }

// Runs before the length is looked at, so a null pointer ends the process even when there are no
// elements to copy.
static void CheckVectors(const int* source, const int* destination) {
  if (source == nullptr || destination == nullptr) {
    ErrorMessage("ERROR: CopyVector source=%p dest=%p\n", static_cast<const void*>(source),
                 static_cast<const void*>(destination));
    ExitProcess(-1);
  }
}

void CopyVector(const int* source, int* destination, int n) {
  CheckVectors(source, destination);
  if (source != destination && n > 0)
    std::memmove(destination, source, static_cast<std::size_t>(n) * sizeof(int));
}

void PrintVector(const int* vector, int a, int b) {
  // The product is formed in 64 bits, so two large int factors do not overflow.
  std::int64_t n = static_cast<std::int64_t>(a) * b;
  for (std::int64_t i = 0; i < n; ++i) PrintMessage("%3i ", vector[i]);
  PrintMessage("\n");
}

// Lexicographic order: the first differing element decides, so {1, 5} against {1, 3} gives 1.
// Elements are compared rather than subtracted, which could overflow. With n of 0 the vectors
// count as equal.
int CompareVectors(const int* a, const int* b, int n) {
  for (int i = 0; i < n; ++i) {
    if (a[i] > b[i]) return 1;
    if (a[i] < b[i]) return -1;
  }
  return 0;
}

// ---------------------------------------------------------------- nodes

static char* CopyText(const char* text) {
  std::size_t length = std::strlen(text);
  char* copy =
      static_cast<char*>(allocatememory(static_cast<std::int64_t>(length) + 1, kSource, __LINE__));
  std::memcpy(copy, text, length + 1);
  return copy;
}

BookNode CreateEmptyNode(int vectorsize) {
  BookNode node;
  node.Vector = CreateEmptyVector(vectorsize);
  node.VectorMean = 0;
  node.Freq = 0;
  node.VectorName = nullptr;
  return node;
}

// The node comes by value, so the caller's copy still holds both pointers afterwards and must not
// use them.
void FreeNode(BookNode node) {
  FreeVector(node.Vector);
  deallocate(node.VectorName);
}

void CopyNode(const BookNode& source, BookNode& destination, int vectorsize) {
  // Both vectors must hold vectorsize elements; the destination keeps its own blocks and only
  // their contents or its name are replaced.
  if (&source == &destination) return;
  CopyVector(source.Vector, destination.Vector, vectorsize);
  destination.Freq = source.Freq;
  destination.VectorMean = source.VectorMean;
  ChangeVectorName(destination, source.VectorName);
}

// An empty text is stored as no name: a record read without name bytes has none.
void ChangeVectorName(BookNode& node, const char* name) {
  if (name != nullptr && name == node.VectorName) return;
  // The copy is made before the old name is released, so name may point into the old text.
  char* copy = (name != nullptr && name[0] != '\0') ? CopyText(name) : nullptr;
  deallocate(node.VectorName);
  node.VectorName = copy;
}

// ---------------------------------------------------------------- sets

// Book of CodebookSize fresh entries for the set's VectorSize. The vectors are
// blocks of one group: each still a block of its own for FreeNode, FreeVector
// and the accounting, at the cost of one allocation.
static void AllocateBook(Codebook& set) {
  assert(set.CodebookSize >= 0);
  assert(VectorSize(set) >= 1);
  set.Book = allocatetyped<BookNode>(set.CodebookSize, kSource, __LINE__);
  set.AllocatedSize = set.CodebookSize;
  if (set.CodebookSize == 0) return;
  int vectorsize = VectorSize(set);
  int* vectors = static_cast<int*>(allocategroup(
      set.CodebookSize, static_cast<std::int64_t>(vectorsize) * sizeof(int), kSource, __LINE__));
  for (int i = 0; i < set.CodebookSize; ++i) {
    BookNode& node = set.Book[i];
    // Entry i starts i * vectorsize ints into the group: with 16 elements per vector, entry 3
    // starts at int 48. The index is widened first so that large sets do not overflow.
    node.Vector = vectors + static_cast<std::int64_t>(i) * vectorsize;
    node.VectorMean = 0;
    node.Freq = 0;
    node.VectorName = nullptr;
  }
}

// The header of a new set; the rest of it (texts, CodebookSize, Book) is the
// caller's.
static void SetNewHeader(Codebook& record, int filetype, const HeaderFields& fields,
                         int totalfreq) {
  SetVerString(record.VersionString, filetype);
  SetHeaderFields(record, fields);
  record.TotalFreq = totalfreq;
}

// Book is overwritten without being released, so a record that still owns one must be freed, or
// its Book kept elsewhere, beforehand. TotalFreq is the model's although every new node starts
// with Freq 0.
void CreateNewCodebook(Codebook& record, int n, const Codebook& model) {
  // The model's fields are taken by value, so the model may be the record itself.
  SetNewHeader(record, kFileTypeCodebook, HeaderFieldsOf(model), model.TotalFreq);
  ClearString(record.GenerationMethod);
  record.CodebookSize = n;
  AllocateBook(record);
}

void CreateZeroCodebook(Codebook& record, int n, const Codebook& model) {
  CreateNewCodebook(record, n, model);
  for (int i = 0; i < record.CodebookSize; ++i)
    std::fill_n(record.Book[i].Vector, VectorSize(record), 0);
}

void CreateNewTrainingSet(Codebook& record, int n, int blocksizex, int blocksizey,
                          int bytesperelement, int headervalue6, int maxvalue, int headervalue8,
                          const char* generationmethod) {
  SetNewHeader(record, kFileTypeTrainingSet,
               {.BlockSizeX = blocksizex,
                .BlockSizeY = blocksizey,
                .BytesPerElement = bytesperelement,
                .HeaderValue6 = headervalue6,
                .MaxValue = maxvalue,
                .HeaderValue8 = headervalue8},
               0);
  // A longer text is cut to the 79 characters the field holds.
  ClearString(record.GenerationMethod);
  if (generationmethod != nullptr) {
    std::size_t length = BoundedLength(generationmethod, kTextFieldSize - 1);
    std::memcpy(record.GenerationMethod, generationmethod, length);
    record.GenerationMethod[length] = '\0';
  }
  record.CodebookSize = n;
  AllocateBook(record);
}

void FreeCodebook(Codebook& set) {
  if (set.Book != nullptr) {
    // FreeNode of every node, the large sets' on all threads.
    const std::int64_t fields[] = {offsetof(BookNode, Vector), offsetof(BookNode, VectorName)};
    // Goes by AllocatedSize because entries beyond CodebookSize own vectors too: with 256
    // allocated and 200 in use, 256 nodes are released.
    deallocaterows(set.Book, set.AllocatedSize, sizeof(BookNode), fields, 2);
  }
  deallocate(set.Book);
  set.Book = nullptr;
  set.AllocatedSize = 0;
  set.CodebookSize = 0;
}

// Makes room for n entries without changing CodebookSize. The entries in use are copied into a
// larger Book, which set then takes over; temporary has no destructor, so that Book outlives it.
// Pointers to the old nodes, vectors or names become invalid.
void IncreaseCodebookSize(Codebook& set, int n) {
  if (set.AllocatedSize >= n) return;
  Codebook temporary;
  CreateNewCodebook(temporary, n, set);
  CopyCodebook(set, temporary);
  BookNode* oldbook = set.Book;
  // Saved before AllocatedSize changes, since the release loop must cover exactly the old entries.
  int oldsize = set.AllocatedSize;
  set.Book = temporary.Book;
  set.AllocatedSize = n;
  for (int i = 0; i < oldsize; ++i) FreeNode(oldbook[i]);
  deallocate(oldbook);
}

void CopyCodebookHeader(const Codebook& source, Codebook& destination) {
  if (&source == &destination) return;
  std::memcpy(destination.VersionString, source.VersionString, kTextFieldSize);
  SetHeaderFields(destination, HeaderFieldsOf(source));
  // Book and AllocatedSize stay the destination's, so a caller copying only the header must see
  // that CodebookSize still fits them.
  destination.CodebookSize = source.CodebookSize;
  destination.TotalFreq = source.TotalFreq;
  std::memcpy(destination.GenerationMethod, source.GenerationMethod, kTextFieldSize);
}

void CopyCodebook(const Codebook& source, Codebook& destination) {
  // Checked before the header copy, which would already raise the destination's CodebookSize. The
  // destination's vectors must also be as long as the source's; that is not checked here.
  if (destination.AllocatedSize < source.CodebookSize) {
    ErrorMessage("ERROR: Destination codebook is too small (%d -> %d).\n", source.CodebookSize,
                 destination.AllocatedSize);
    ExitProcess(-1);
  }
  CopyCodebookHeader(source, destination);
  int vectorsize = VectorSize(source);
  for (int i = 0; i < source.CodebookSize; ++i)
    CopyNode(source.Book[i], destination.Book[i], vectorsize);
}

void CodebookCentroid(const Codebook& set, int* centroid) {
  // With no total weight, centroid is left as the caller had it.
  if (set.TotalFreq == 0) return;
  int vectorsize = VectorSize(set);
  // Sums are kept as unsigned 64-bit numbers: the same two's-complement value as a
  // signed sum, but a sum beyond 64 bits (only reachable with elements and
  // frequencies near the 32-bit limits) wraps instead of being undefined.
  CountedVector<std::uint64_t, "modules/cb"> sums(vectorsize);
  for (int i = 0; i < set.CodebookSize; ++i) {
    const int* vector = set.Book[i].Vector;
    std::int64_t freq = set.Book[i].Freq;
    // Widened before multiplying, so the product of two 32-bit values is exact. Vectors {2} and
    // {5} with frequencies 1 and 3 sum to 17; divided by a TotalFreq of 4 that is 4.25, rounded to
    // 4. TotalFreq must therefore match the sum of the entries' Freq.
    for (int k = 0; k < vectorsize; ++k)
      sums[k] += static_cast<std::uint64_t>(static_cast<std::int64_t>(vector[k]) * freq);
  }
  for (int k = 0; k < vectorsize; ++k)
    centroid[k] = RoundedMean(static_cast<std::int64_t>(sums[k]), set.TotalFreq);
}

// Each element counts once and Freq plays no part: elements 1 and 2 sum to 3, and the mean 1.5 is
// stored as 2. Nothing else here recomputes means after elements change.
void CalculateVectorMeans(Codebook& set) {
  int vectorsize = VectorSize(set);
  for (int i = 0; i < set.CodebookSize; ++i) {
    std::int64_t sum = 0;  // at most 2^31 elements of 32 bits: fits
    for (int k = 0; k < vectorsize; ++k) sum += set.Book[i].Vector[k];
    set.Book[i].VectorMean = RoundedMean(sum, vectorsize);
  }
}
