#include "cb/cbfile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "cb/cbfileheader.h"
#include "cb/cbfileshares.h"
#include "cb/cbfilestream.h"
#include "cb/fileformat.h"
#include "cb/headertext.h"
#include "file/blockfile.h"
#include "file/blockreader.h"
#include "file/blockwriter.h"
#include "file/fileaccess.h"
#include "file/integerio.h"
#include "interfc/messages.h"
#include "memctrl/memctrl.h"

static constexpr const char* kSource = "modules/cb";

// When the size of the rest of the file is unknown (a pipe), the Book starts
// with as many entries as fit in this many bytes and doubles as records
// arrive; vectors come in groups of at least this many bytes that double
// likewise, and a vector larger than this grows with its elements. So a
// header that promises more or larger vectors than follow cannot make the
// reader allocate for them first.
static constexpr std::int64_t kFirstGrowthBytes = std::int64_t{1} << 20;

// Makes the Book hold capacity entries: the entries so far are kept, the new
// ones have no vector yet, VectorMean 0, Freq 0 and no name.
static void GrowBook(Codebook& record, int capacity) {
  BookNode* book = allocatetyped<BookNode>(capacity, kSource, __LINE__);
  for (int i = 0; i < record.AllocatedSize; ++i) book[i] = record.Book[i];
  for (int i = record.AllocatedSize; i < capacity; ++i) book[i] = BookNode{nullptr, 0, 0, nullptr};
  deallocate(record.Book);
  record.Book = book;
  record.AllocatedSize = capacity;
}

// Gives entries first .. first + n - 1 their vectors, as one group.
static void GiveVectors(Codebook& record, int first, int n) {
  int vectorsize = VectorSize(record);
  std::int64_t vectorbytes = static_cast<std::int64_t>(vectorsize) * sizeof(int);
  int* vectors = static_cast<int*>(allocategroup(n, vectorbytes, kSource, __LINE__));
  for (int i = 0; i < n; ++i)
    record.Book[first + i].Vector = vectors + static_cast<std::int64_t>(i) * vectorsize;
}

// A version 2 name: the bytes up to a zero byte, at most 79 of them.
static void ReadVectorName(BlockReader& reader, BookNode& node) {
  if (reader.Available() > 0 && reader.Data()[0] == 0) {  // no name: the common case
    reader.Consume(1);
    return;
  }
  std::int64_t available = reader.Need(kNameFieldSize);
  const unsigned char* bytes = reader.Data();
  const void* zero = std::memchr(
      bytes, 0, static_cast<std::size_t>(std::min<std::int64_t>(available, kNameFieldSize)));
  if (zero == nullptr)
    ReportRecordFault({available < kNameFieldSize ? kFileEndsInRecord : kNameTooLong, -1, -1},
                      bytes);
  std::int64_t length = static_cast<const unsigned char*>(zero) - bytes;
  if (length > 0) ChangeVectorName(node, reinterpret_cast<const char*>(bytes));
  reader.Consume(length + 1);
}

// Elements from .. to - 1 of a record into vector; returns their sum.
static std::int64_t ReadElements(BlockReader& reader, int* vector, std::int64_t from,
                                 std::int64_t to, int bytesperelement) {
  std::int64_t sum = 0;
  while (from < to) {
    if (reader.Available() < bytesperelement && reader.Need(bytesperelement) < bytesperelement)
      PrematureEndOfFile();
    std::int64_t take = std::min(reader.Available() / bytesperelement, to - from);
    sum += DecodeIntegers(reader.Data(), bytesperelement, take, vector + from);
    reader.Consume(take * bytesperelement);
    from += take;
  }
  return sum;
}

// The elements of a vector too large to be allocated before they arrive: its
// block grows, doubling, as they are read, and ends at exactly vectorsize.
static std::int64_t ReadGrowingVector(BlockReader& reader, BookNode& node, int vectorsize,
                                      int bytesperelement) {
  std::int64_t capacity = std::min<std::int64_t>(
      vectorsize, kFirstGrowthBytes / static_cast<std::int64_t>(sizeof(int)));
  int* vector = allocatetyped<int>(capacity, kSource, __LINE__);
  std::int64_t read = 0, sum = 0;
  for (;;) {
    sum += ReadElements(reader, vector, read, capacity, bytesperelement);
    read = capacity;
    if (read == vectorsize) break;
    capacity = std::min<std::int64_t>(vectorsize, 2 * capacity);
    int* larger = allocatetyped<int>(capacity, kSource, __LINE__);
    std::memcpy(larger, vector, static_cast<std::size_t>(read) * sizeof(int));
    deallocate(vector);
    vector = larger;
  }
  node.Vector = vector;
  return sum;
}

// Version 2: most significant byte first; the older layout: least significant
// first.
static int ReadFrequency(BlockReader& reader, int version) {
  int bytes = version == kCurrentVersion ? kFrequencyBytes : kOldFrequencyBytes;
  if (reader.Need(bytes) < bytes) PrematureEndOfFile();
  int freq = 0;
  if (version == kCurrentVersion)
    DecodeIntegers(reader.Data(), kFrequencyBytes, 1, &freq);
  else
    freq = DecodeLittleEndianInteger(reader.Data(), kOldFrequencyBytes);
  reader.Consume(bytes);
  return freq;
}

// Version 2 records whose bytes all lie in the reader's buffer, from entry
// first on (their vectors given), at most to entry last - 1, decoded in one
// tight loop. Stops before the first record that is not whole in the buffer
// or whose name has no zero byte among its first kNameFieldSize bytes, leaving
// it, untouched, to the record-by-record reading, which refills the buffer or
// reports exactly what it reports for any record. Consumes the records
// decoded, adds their frequencies to total and returns their number.
static int ReadWholeRecords(BlockReader& reader, Codebook& record, int first, int last,
                            int bytesperelement, std::int64_t& total) {
  const int vectorsize = VectorSize(record);
  const std::int64_t elementbytes = static_cast<std::int64_t>(vectorsize) * bytesperelement;
  const unsigned char* bytes = reader.Data();
  const std::int64_t available = reader.Available();
  std::int64_t at = 0;
  int i = first;
  for (; i < last && at < available; ++i) {
    std::int64_t elements = at + 1;
    if (bytes[at] != 0) {
      const void* zero = std::memchr(
          bytes + at, 0,
          static_cast<std::size_t>(std::min<std::int64_t>(available - at, kNameFieldSize)));
      if (zero == nullptr) break;
      elements = static_cast<const unsigned char*>(zero) - bytes + 1;
    }
    if (available - elements < elementbytes + kFrequencyBytes) break;
    BookNode& node = record.Book[i];
    if (elements > at + 1) ChangeVectorName(node, reinterpret_cast<const char*>(bytes + at));
    const std::int64_t sum =
        DecodeIntegers(bytes + elements, bytesperelement, vectorsize, node.Vector);
    DecodeIntegers(bytes + elements + elementbytes, kFrequencyBytes, 1, &node.Freq);
    node.VectorMean = RoundedMean(sum, vectorsize);
    total += node.Freq;
    at = elements + elementbytes + kFrequencyBytes;
  }
  reader.Consume(at);
  return i - first;
}

// The records of a file whose header has been read, one after another from
// the file's position (the reference of the reading in shares).
static void ReadRecordsSerially(std::FILE* file, Codebook& record, const RecordLayout& layout) {
  const int count = record.CodebookSize;
  const int vectorsize = VectorSize(record);
  const int version = layout.Version;
  const int bytesperelement = layout.BytesPerElement;
  const std::int64_t remaining = layout.FileEnd >= 0 ? layout.FileEnd - layout.Start : -1;
  const bool sizeknown = remaining >= 0;

  // A file of known size holds the promised records at their least size, so
  // the Book and every vector (one group) are allocated at once. Through a pipe
  // nothing is allocated ahead of the bytes that justify it: the Book and the
  // groups of vectors grow in steps that double with the records read, and a
  // vector beyond kFirstGrowthBytes grows with its own elements.
  record.Book = nullptr;
  record.AllocatedSize = 0;
  const std::int64_t vectorbytes = static_cast<std::int64_t>(vectorsize) * sizeof(int);
  const bool growingvectors = !sizeknown && vectorbytes > kFirstGrowthBytes;
  if (sizeknown) {
    GrowBook(record, count);
    if (count > 0) GiveVectors(record, 0, count);
  } else {
    std::int64_t first = kFirstGrowthBytes / static_cast<std::int64_t>(sizeof(BookNode));
    GrowBook(record, static_cast<int>(std::min<std::int64_t>(count, first)));
  }
  int given = sizeknown ? count : 0;  // entries below this have their vectors

  BlockReader reader(file, BlockReader::CapacityFor(remaining));
  std::int64_t total = 0;  // at most 2^31 frequencies of 32 bits: fits
  // With every vector given, whole records in the buffer are decoded in bulk;
  // the record that crosses the buffer's end is read on its own.
  const bool bulk = sizeknown && version == kCurrentVersion;
  for (int i = 0; i < count; ++i) {
    if (bulk) {
      i += ReadWholeRecords(reader, record, i, count, bytesperelement, total);
      if (i == count) break;
    }
    if (i == record.AllocatedSize)
      GrowBook(record, record.AllocatedSize > count / 2 ? count : 2 * record.AllocatedSize);
    BookNode& node = record.Book[i];
    if (version == kCurrentVersion) ReadVectorName(reader, node);
    std::int64_t sum;
    if (growingvectors) {
      sum = ReadGrowingVector(reader, node, vectorsize, bytesperelement);
    } else {
      if (i == given) {
        std::int64_t step = std::max<std::int64_t>(1, kFirstGrowthBytes / vectorbytes);
        int n = static_cast<int>(
            std::min<std::int64_t>(record.AllocatedSize - i, std::max<std::int64_t>(step, i)));
        GiveVectors(record, i, n);
        given += n;
      }
      sum = ReadElements(reader, node.Vector, 0, vectorsize, bytesperelement);
    }
    node.Freq = ReadFrequency(reader, version);
    node.VectorMean = RoundedMean(sum, vectorsize);
    total += node.Freq;
  }
  SetTotalFreq(record, total, version);
}

void ReadCodebookSerially(const char* name, Codebook& record) {
  const ScopedFile opened(OpenFile(name, kFileModeRead, kKeepExisting));
  RecordLayout layout;
  ReadCodebookHeader(opened.get(), record, layout);
  ReadRecordsSerially(opened.get(), record, layout);
}

void ReadCodebook(const char* name, Codebook& record) {
  const ScopedFile opened(OpenFile(name, kFileModeRead, kKeepExisting));
  RecordLayout layout;
  ReadCodebookHeader(opened.get(), record, layout);
  if (!ReadRecordsInShares(opened.get(), record, layout))
    ReadRecordsSerially(opened.get(), record, layout);
}

// ---------------------------------------------------------------- writing

// Refuses an element that the reader would not read back as written: 1 to 3
// bytes are read as an unsigned number, so only 0 to 2^(8 x bytes) - 1 survive
// (a -1 in 2 bytes would come back as 65535); 4 bytes keep every int.
static void CheckWritableElements(const Codebook& set) {
  const int bytes = set.BytesPerElement;
  if (bytes >= kMaxBytesPerElement) return;
  const int largest = (1 << (8 * bytes)) - 1;
  const int vectorsize = VectorSize(set);
  for (int i = 0; i < set.CodebookSize; ++i) {
    // As unsigned numbers, negative values lie above every largest value: one
    // comparison per vector, of its widest element.
    const int* vector = set.Book[i].Vector;
    std::uint32_t widest = 0;
    for (int k = 0; k < vectorsize; ++k)
      widest = std::max(widest, static_cast<std::uint32_t>(vector[k]));
    if (widest <= static_cast<std::uint32_t>(largest)) continue;
    const int* value = std::find_if(vector, vector + vectorsize,
                                    [largest](int v) { return v < 0 || v > largest; });
    // A value above the range keeps the element writer's own text, which callers
    // may match; a negative one, which that writer let pass, says where it is.
    if (*value > largest)
      ErrorMessage("ERROR: Vector element value is too big (%d). Increase bytes/elem ratio.\n",
                   *value);
    else
      ErrorMessage("ERROR: Vector %d: value %d does not fit %d bytes per element (0 to %d).\n", i,
                   *value, bytes, largest);
    ExitProcess(-1);
  }
}

// Refuses a set whose file the reader could not read back as written.
static void CheckWritableCodebook(const Codebook& set) {
  const char* text = set.VersionString;
  CheckWritableVersionString(text);
  if (VersionNumber(text) != kCurrentVersion) {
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

// One version 2 record: the name and its zero byte, the elements, the
// frequency. A record larger than a block is split between blocks.
static void WriteRecord(BlockWriter& out, const BookNode& node, int vectorsize, int bytes) {
  const std::size_t namelength = node.VectorName != nullptr ? std::strlen(node.VectorName) : 0;
  const std::size_t elementbytes = static_cast<std::size_t>(vectorsize) * bytes;
  const std::size_t recordbytes = namelength + 1 + elementbytes + kFrequencyBytes;
  if (recordbytes <= BlockWriter::kCapacity) {
    unsigned char* place = out.Room(recordbytes);
    if (namelength > 0) std::memcpy(place, node.VectorName, namelength);
    place[namelength] = 0;
    EncodeIntegers(node.Vector, bytes, vectorsize, place + namelength + 1);
    EncodeIntegers(&node.Freq, kFrequencyBytes, 1, place + namelength + 1 + elementbytes);
    out.Advance(recordbytes);
    return;
  }
  out.Write(node.VectorName != nullptr ? node.VectorName : "", namelength + 1);
  for (std::int64_t k = 0; k < vectorsize && !out.Failed();) {
    if (out.Free() < static_cast<std::size_t>(bytes)) out.Flush();
    const std::int64_t take =
        std::min<std::int64_t>(vectorsize - k, static_cast<std::int64_t>(out.Free()) / bytes);
    EncodeIntegers(node.Vector + k, bytes, take, out.Place());
    out.Advance(static_cast<std::size_t>(take) * bytes);
    k += take;
  }
  EncodeIntegers(&node.Freq, kFrequencyBytes, 1, out.Room(kFrequencyBytes));
  out.Advance(kFrequencyBytes);
}

void WriteCodebook(const char* name, Codebook& set, int overwrite) {
  std::int64_t total = 0;
  for (int i = 0; i < set.CodebookSize; ++i) total += set.Book[i].Freq;
  if (total < std::numeric_limits<int>::min() || total > std::numeric_limits<int>::max())
    TotalFreqDoesNotFit(total);
  CheckWritableCodebook(set);
  set.TotalFreq = static_cast<int>(total);

  // Everything is checked; the file is written whole or not at all.
  BlockFile target(name, overwrite);
  std::FILE* file = target.File();
  std::fprintf(file, "%s\n", set.VersionString);
  const int header[] = {set.BlockSizeX,      set.BlockSizeY,   set.CodebookSize, set.TotalFreq,
                        set.BytesPerElement, set.HeaderValue6, set.MaxValue,     set.HeaderValue8};
  for (int value : header) std::fprintf(file, "%i\n", value);
  if (set.GenerationMethod[0] != '\0') std::fprintf(file, "%s\n", set.GenerationMethod);
  WriteSeparator(file);
  BlockWriter& out = target.Blocks();
  const int vectorsize = VectorSize(set);
  for (int i = 0; i < set.CodebookSize && !out.Failed(); ++i)
    WriteRecord(out, set.Book[i], vectorsize, set.BytesPerElement);
  target.Commit();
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
