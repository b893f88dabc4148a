#include "cb/cbfile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "cb/headertext.h"
#include "file/fileaccess.h"
#include "file/integerio.h"
#include "file/safewrite.h"
#include "interfc/messages.h"
#include "memctrl/memctrl.h"

static constexpr const char* kSource = "modules/cb";

// Bytes of a version 2 name field, zero byte included, and so one more than the
// longest name.
static constexpr int kNameFieldSize = 80;

// When the size of the rest of the file is unknown (a pipe), the Book starts
// with as many entries as fit in this many bytes (at least one) and doubles as
// records arrive, so a header that promises more or larger vectors than follow
// cannot make the reader allocate for all of them first.
static constexpr std::int64_t kFirstGrowthBytes = std::int64_t{1} << 20;

[[noreturn]] static void PrematureEndOfFile() {
  ErrorMessage("ERROR: premature end of file\n");
  ExitProcess(-1);
}

[[noreturn]] static void TotalFreqDoesNotFit(std::int64_t total) {
  ErrorMessage("ERROR: Sum of frequencies (%lld) does not fit TotalFreq.\n",
               static_cast<long long>(total));
  ExitProcess(-1);
}

static void CheckBytesPerElement(int bytesperelement) {
  if (bytesperelement < 1 || bytesperelement > 4) {
    ErrorMessage("ERROR: Invalid BytesPerElement (%d): must be 1 to 4.\n", bytesperelement);
    ExitProcess(-1);
  }
}

// ---------------------------------------------------------------- reading

static void ReadNewCodebookFileHeader(std::FILE* file, Codebook& record) {
  record.BlockSizeX = ReadHeaderInteger(file, "BlockSizeX");
  record.BlockSizeY = ReadHeaderInteger(file, "BlockSizeY");
  record.CodebookSize = ReadHeaderInteger(file, "CodebookSize");
  record.TotalFreq = ReadHeaderInteger(file, "TotalFreq");
  record.BytesPerElement = ReadHeaderInteger(file, "BytesPerElement");
  record.HeaderValue6 = ReadHeaderInteger(file, "HeaderValue6");
  record.MaxValue = ReadHeaderInteger(file, "MaxValue");
  record.HeaderValue8 = ReadHeaderInteger(file, "HeaderValue8");
  // The generation-method line is optional; a '-' here starts the separator.
  if (PeekByte(file) == '-')
    ClearString(record.GenerationMethod);
  else
    ReadHeaderLine(file, record.GenerationMethod);
  SkipSeparator(file);
}

static void ReadOldCodebookFileHeader(std::FILE* file, Codebook& record) {
  record.BlockSizeX = ReadHeaderInteger(file, "BlockSizeX");
  record.BlockSizeY = ReadHeaderInteger(file, "BlockSizeY");
  record.CodebookSize = ReadHeaderInteger(file, "CodebookSize");
  record.HeaderValue8 = ReadHeaderInteger(file, "HeaderValue8");
  ReadHeaderInteger(file, "header line 5");  // three values of the old layout, unused
  ReadHeaderInteger(file, "header line 6");
  ReadHeaderInteger(file, "header line 7");
  record.MaxValue = ReadHeaderInteger(file, "MaxValue");
  // Old codebooks always carry a generation-method line, old training sets never.
  if (std::strncmp(record.VersionString, kCodebookText, std::strlen(kCodebookText)) == 0)
    ReadHeaderLine(file, record.GenerationMethod);
  else
    ClearString(record.GenerationMethod);
  SkipSeparator(file);
  record.TotalFreq = 0;
  record.BytesPerElement = 1;
  record.HeaderValue6 = 0;
}

// The version number of a first line: its first decimal digit, or -1 for none.
static int VersionNumber(const char* text) {
  while (*text != '\0' && (*text < '0' || *text > '9')) ++text;
  return *text == '\0' ? -1 : *text - '0';
}

// Reads the first line and the rest of the header of its layout; yields the
// version number.
static int ReadCodebookFileHeader(std::FILE* file, Codebook& record) {
  ReadHeaderLine(file, record.VersionString);
  int version = VersionNumber(record.VersionString);
  if (version < 0) {
    ErrorMessage("ERROR: No version number found in header.\n");
    ExitProcess(-1);
  }
  if (version > 2) {
    ErrorMessage("ERROR: Unknown file version number (%d).\n", version);
    ExitProcess(-1);
  }
  if (version == 2)
    ReadNewCodebookFileHeader(file, record);
  else
    ReadOldCodebookFileHeader(file, record);
  return version;
}

// Refuses header values the records cannot be built from.
static void CheckCodebookHeader(const Codebook& record) {
  if (record.BlockSizeX < 1 || record.BlockSizeY < 1) {
    ErrorMessage("ERROR: Invalid block size (%d x %d).\n", record.BlockSizeX, record.BlockSizeY);
    ExitProcess(-1);
  }
  if (static_cast<std::int64_t>(record.BlockSizeX) * record.BlockSizeY >
      std::numeric_limits<int>::max()) {
    ErrorMessage("ERROR: Vector size too large (%d x %d).\n", record.BlockSizeX,
                 record.BlockSizeY);
    ExitProcess(-1);
  }
  if (record.CodebookSize < 0) {
    ErrorMessage("ERROR: Invalid number of vectors (%d).\n", record.CodebookSize);
    ExitProcess(-1);
  }
  CheckBytesPerElement(record.BytesPerElement);
}

// Bytes from the current position to the end of the file, or -1 when the size
// cannot be determined (a pipe or a terminal).
static std::int64_t RemainingBytes(std::FILE* file) {
  long position = std::ftell(file);
  if (position < 0) return -1;
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  long end = std::ftell(file);
  if (std::fseek(file, position, SEEK_SET) != 0) {
    ErrorMessage("ERROR: Cannot return to the vector records of the file.\n");
    ExitProcess(-1);
  }
  if (end < position) return 0;
  return static_cast<std::int64_t>(end) - position;
}

// Makes the Book hold capacity entries: the entries so far are kept, the new
// ones are fresh (vector allocated, VectorMean 0, Freq 0, no name).
static void GrowBook(Codebook& record, int capacity) {
  BookNode* book = allocatetyped<BookNode>(capacity, kSource, __LINE__);
  for (int i = 0; i < record.AllocatedSize; ++i) book[i] = record.Book[i];
  for (int i = record.AllocatedSize; i < capacity; ++i) book[i] = CreateEmptyNode(VectorSize(record));
  deallocate(record.Book);
  record.Book = book;
  record.AllocatedSize = capacity;
}

static void ReadVectorFromFile(std::FILE* file, BookNode& node, int vectorsize,
                               int bytesperelement, int version) {
  if (version == 2) {
    char name[kNameFieldSize + 1];
    int length = 0;
    for (;;) {
      int c = std::fgetc(file);
      if (c == EOF) PrematureEndOfFile();
      name[length] = static_cast<char>(c);
      if (c == 0) break;
      if (++length == kNameFieldSize) {
        name[kNameFieldSize] = '\0';
        ErrorMessage("ERROR: Too long vector name:\n%*s\nMaximum is %d characters.\n",
                     kNameFieldSize, name, kNameFieldSize);
        ExitProcess(-1);
      }
    }
    ChangeVectorName(node, name);  // an empty name is stored as none
  } else {
    ChangeVectorName(node, nullptr);
  }
  std::int64_t sum = 0;
  for (int k = 0; k < vectorsize; ++k) {
    int element = version == 2 ? ReadIntegerFromFile(file, bytesperelement)
                               : ReadLittleEndianIntegerFromFile(file, bytesperelement);
    node.Vector[k] = element;
    sum += element;
  }
  node.Freq = version == 2 ? ReadIntegerFromFile(file, 4) : ReadLittleEndianIntegerFromFile(file, 2);
  node.VectorMean = RoundedMean(sum, vectorsize);
}

void ReadCodebook(const char* name, Codebook& record) {
  const ScopedFile opened(OpenFile(name, 1, 0));
  std::FILE* file = opened.get();
  int version = ReadCodebookFileHeader(file, record);
  CheckCodebookHeader(record);

  int count = record.CodebookSize;
  int vectorsize = VectorSize(record);
  std::int64_t recordbytes = version == 2
                                 ? 1 + static_cast<std::int64_t>(vectorsize) * record.BytesPerElement + 4
                                 : static_cast<std::int64_t>(vectorsize) + 2;
  std::int64_t remaining = RemainingBytes(file);
  int capacity = count;
  if (remaining >= 0) {
    if (count > remaining / recordbytes) PrematureEndOfFile();
  } else {
    std::int64_t entrybytes =
        static_cast<std::int64_t>(sizeof(BookNode)) + static_cast<std::int64_t>(vectorsize) * sizeof(int);
    std::int64_t first = std::max<std::int64_t>(1, kFirstGrowthBytes / entrybytes);
    if (capacity > first) capacity = static_cast<int>(first);
  }
  record.Book = nullptr;
  record.AllocatedSize = 0;
  GrowBook(record, capacity);

  std::int64_t total = 0;  // at most 2^31 frequencies of 32 bits: fits
  for (int i = 0; i < count; ++i) {
    if (i == record.AllocatedSize)
      GrowBook(record, record.AllocatedSize > count / 2 ? count : 2 * record.AllocatedSize);
    ReadVectorFromFile(file, record.Book[i], vectorsize, record.BytesPerElement, version);
    total += record.Book[i].Freq;
  }
  if (total < std::numeric_limits<int>::min() || total > std::numeric_limits<int>::max())
    TotalFreqDoesNotFit(total);
  if (version == 2 && total != record.TotalFreq) {
    PrintMessage("WARNING: TotalFreq header field = %d but ", record.TotalFreq);
    PrintMessage("calculated totalfreq = %d.\n", static_cast<int>(total));
  }
  record.TotalFreq = static_cast<int>(total);
}

// ---------------------------------------------------------------- writing

// Refuses an element that the reader would not read back as written: 1 to 3
// bytes are read as an unsigned number, so only 0 to 2^(8 x bytes) - 1 survive
// (a -1 in 2 bytes would come back as 65535); 4 bytes keep every int.
static void CheckWritableElements(const Codebook& set) {
  const int bytes = set.BytesPerElement;
  if (bytes >= 4) return;
  const int largest = (1 << (8 * bytes)) - 1;
  const int vectorsize = VectorSize(set);
  for (int i = 0; i < set.CodebookSize; ++i) {
    for (int k = 0; k < vectorsize; ++k) {
      const int value = set.Book[i].Vector[k];
      if (value < 0 || value > largest) {
        ErrorMessage("ERROR: Vector %d: value %d does not fit %d bytes per element (0 to %d).\n",
                     i, value, bytes, largest);
        ExitProcess(-1);
      }
    }
  }
}

// Refuses a set whose file the reader could not read back as written.
static void CheckWritableCodebook(const Codebook& set) {
  const char* text = set.VersionString;
  CheckWritableVersionString(text);
  if (VersionNumber(text) != 2) {
    ErrorMessage("ERROR: Version string does not name version 2: %s\n", text);
    ExitProcess(-1);
  }
  CheckWritableGenerationMethod(set.GenerationMethod);
  CheckBytesPerElement(set.BytesPerElement);
  CheckWritableElements(set);
  for (int i = 0; i < set.CodebookSize; ++i) {
    const char* name = set.Book[i].VectorName;
    if (name == nullptr) continue;
    std::size_t length = std::strlen(name);
    if (length >= kNameFieldSize) {
      ErrorMessage("ERROR: Vector name too long to be written (%zu characters, at most %d).\n",
                   length, kNameFieldSize - 1);
      ExitProcess(-1);
    }
  }
}

void WriteCodebook(const char* name, Codebook& set, int overwrite) {
  std::int64_t total = 0;
  for (int i = 0; i < set.CodebookSize; ++i) total += set.Book[i].Freq;
  if (total < std::numeric_limits<int>::min() || total > std::numeric_limits<int>::max())
    TotalFreqDoesNotFit(total);
  CheckWritableCodebook(set);
  set.TotalFreq = static_cast<int>(total);

  // Everything is checked; the file is written whole or not at all.
  SafeWrite write;
  if (!BeginSafeWrite(write, name, overwrite)) ExitProcess(-1);
  std::FILE* file = write.File;
  std::fprintf(file, "%s\n", set.VersionString);
  const int header[] = {set.BlockSizeX, set.BlockSizeY,      set.CodebookSize,
                        set.TotalFreq,  set.BytesPerElement, set.HeaderValue6,
                        set.MaxValue,   set.HeaderValue8};
  for (int value : header) std::fprintf(file, "%i\n", value);
  if (set.GenerationMethod[0] != '\0') std::fprintf(file, "%s\n", set.GenerationMethod);
  WriteSeparator(file);
  int vectorsize = VectorSize(set);
  for (int i = 0; i < set.CodebookSize; ++i) {
    const BookNode& node = set.Book[i];
    if (node.VectorName != nullptr) std::fputs(node.VectorName, file);
    std::fputc(0, file);
    for (int k = 0; k < vectorsize; ++k) WriteIntegerToFile(file, node.Vector[k], set.BytesPerElement);
    WriteIntegerToFile(file, node.Freq, 4);
  }
  if (!CommitSafeWrite(write)) ExitProcess(-1);
}

// ---------------------------------------------------------------- listing

void PrintCodebook(const Codebook& set) {
  PrintMessage("Codebook generated: %s\n", set.GenerationMethod);
  PrintMessage("Vectors=%i, Totalfreq=%i \n", set.CodebookSize, set.TotalFreq);
  for (int i = 0; i < set.CodebookSize; ++i) {
    PrintMessage("%-3i: (f=%-3i, vm=%-3i)  ", i, set.Book[i].Freq, set.Book[i].VectorMean);
    PrintVector(set.Book[i].Vector, VectorSize(set), 1);
  }
}
