#include "cb/cbfilestream.h"

#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <limits>

#include "cb/cbfile.h"
#include "file/fileaccess.h"
#include "memctrl/memctrl.h"

namespace {

constexpr const char* kSource = "modules/cb";

// A share of a regular file covers at most this many of its bytes when
// ReadCodebook reads it: the reader's buffer, reused share after share.
constexpr std::int64_t kShareBytes = std::int64_t{64} << 20;
// Through a stream the first share covers this many bytes and each next one
// twice as many, up to kShareBytes: the buffer grows with the bytes read.
constexpr std::int64_t kFirstStreamShare = std::int64_t{1} << 20;
// A share is split into parts of at least this many bytes, one per thread:
// waking a thread for less costs more than it saves.
constexpr std::int64_t kPartBytes = std::int64_t{1} << 20;
std::int64_t sharebytes = kShareBytes;
std::int64_t firststreamshare = kFirstStreamShare;
std::int64_t partbytes = kPartBytes;
// Records up to this long are found by parts scanned in parallel before
// their entries are known; longer ones (few to a part) by walking the parts
// in turn from the known entry.
constexpr std::int64_t kLongestScannedRecord = 4096;
// No share asks for more bytes than this at once (keeps offsets far from
// overflow).
constexpr std::int64_t kLargestShare = std::int64_t{1} << 46;

// The descriptor of a regular file of known size, for reads at offsets, or -1.
int DescriptorFor(std::FILE* file, const RecordLayout& layout) {
  if (layout.FileEnd < 0) return -1;
  const int descriptor = fileno(file);
  struct stat status;
  if (descriptor < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return descriptor;
}

void StartReader(std::FILE* file, bool owns, const Codebook& header, const RecordLayout& layout,
                 CodebookShareReader& reader) {
  reader = CodebookShareReader{};
  reader.File = file;
  reader.OwnsFile = owns;
  reader.Descriptor = DescriptorFor(file, layout);
  reader.Layout = layout;
  CopyCodebookHeader(header, reader.Header);
  reader.Header.Book = nullptr;
  reader.Header.AllocatedSize = 0;
  // Records of one length (the older layout) need no scan at all.
  reader.Speculative =
      layout.Version != kCurrentVersion || LongestRecordBytes(layout) <= kLongestScannedRecord;
  reader.NextEntry = layout.Start;
  reader.WindowBegin = reader.WindowEnd = layout.Start;
  const int parts = std::max(1, omp_get_max_threads());
  reader.PartCapacity = parts;
  reader.Summaries = allocatetyped<RangeSummary>(parts, kSource, __LINE__);
  for (int p = 0; p < parts; ++p)
    CreateRangeSummary(layout, reader.Summaries[p], !reader.Speculative);
  reader.Records = allocatetyped<RangeRecords>(parts, kSource, __LINE__);
  reader.Names = allocatetyped<NameTally>(parts, kSource, __LINE__);
  reader.NameSlots = allocatetyped<char*>(parts, kSource, __LINE__);
  reader.Freqs = allocatetyped<std::int64_t>(parts, kSource, __LINE__);
}

void ReleaseReader(CodebookShareReader& reader) {
  for (int p = 0; p < reader.PartCapacity; ++p) FreeRangeSummary(reader.Summaries[p]);
  deallocate(reader.Summaries);
  deallocate(reader.Records);
  deallocate(reader.Names);
  deallocate(reader.NameSlots);
  deallocate(reader.Freqs);
  deallocate(reader.Window);
  if (reader.OwnsFile && reader.File != nullptr) std::fclose(reader.File);
  reader = CodebookShareReader{};
}

int PartsFor(const CodebookShareReader& reader, std::int64_t bytes) {
  return static_cast<int>(std::clamp<std::int64_t>(bytes / partbytes, 1, reader.PartCapacity));
}

// Up to bytes bytes at offset; fewer only where the file ends or a read fails.
std::int64_t ReadAt(int descriptor, unsigned char* to, std::int64_t bytes, std::int64_t offset) {
  std::int64_t done = 0;
  while (done < bytes) {
    const ssize_t n = pread(descriptor, to + done, static_cast<std::size_t>(bytes - done),
                            static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

// Makes the buffer hold bytes bytes, keeping those of the file from keep to
// the window's end at its start.
void ReserveWindow(CodebookShareReader& reader, std::int64_t bytes, std::int64_t keep) {
  const std::int64_t kept = reader.WindowEnd - keep;
  const unsigned char* from = reader.Window + (keep - reader.WindowBegin);
  if (reader.Capacity >= bytes) {
    if (kept > 0) std::memmove(reader.Window, from, static_cast<std::size_t>(kept));
    return;
  }
  auto* window = static_cast<unsigned char*>(allocatememory(bytes, kSource, __LINE__));
  if (kept > 0) std::memcpy(window, from, static_cast<std::size_t>(kept));
  deallocate(reader.Window);
  reader.Window = window;
  reader.Capacity = bytes;
}

// The window becomes the file's bytes [begin, begin + want), or up to its
// end, read at offsets by all threads. A read that stops early counts as the
// end of the file.
void FillWindowAtOffsets(CodebookShareReader& reader, std::int64_t begin, std::int64_t want) {
  const std::int64_t bytes =
      std::max<std::int64_t>(0, std::min(reader.Layout.FileEnd, begin + want) - begin);
  reader.WindowEnd = reader.WindowBegin;
  ReserveWindow(reader, bytes, reader.WindowEnd);
  const int threads = PartsFor(reader, bytes);
  std::int64_t* got = reader.Freqs;
#pragma omp parallel for num_threads(threads) schedule(static, 1) if (threads > 1)
  for (int t = 0; t < threads; ++t) {
    const std::int64_t from = bytes * t / threads, to = bytes * (t + 1) / threads;
    got[t] = from + ReadAt(reader.Descriptor, reader.Window + from, to - from, begin + from);
  }
  std::int64_t end = bytes;
  for (int t = 0; t < threads; ++t) {
    const std::int64_t to = bytes * (t + 1) / threads;
    if (got[t] < to) {
      end = got[t];
      reader.Layout.FileEnd = begin + end;
      break;
    }
  }
  reader.WindowBegin = begin;
  reader.WindowEnd = begin + end;
}

// The window becomes the stream's bytes [begin, begin + want), or up to its
// end: the bytes from begin that it holds, then the stream's next ones.
void FillWindowInOrder(CodebookShareReader& reader, std::int64_t begin, std::int64_t want) {
  assert(begin >= reader.WindowBegin && begin <= reader.WindowEnd);
  if (reader.Layout.FileEnd >= 0) want = std::min(want, reader.Layout.FileEnd - begin);
  const std::int64_t kept = reader.WindowEnd - begin;
  ReserveWindow(reader, std::max(want, kept), begin);
  const std::int64_t ask = std::max<std::int64_t>(0, want - kept);
  const std::int64_t got = static_cast<std::int64_t>(
      std::fread(reader.Window + kept, 1, static_cast<std::size_t>(ask), reader.File));
  reader.WindowBegin = begin;
  reader.WindowEnd = begin + kept + got;
  if (got < ask) reader.Layout.FileEnd = reader.WindowEnd;
}

// Brings the bytes of the next share (bytes bytes from NextEntry and the
// lookahead) into the window; returns the end of the share's range.
std::int64_t LoadShareBytes(CodebookShareReader& reader, std::int64_t bytes) {
  const std::int64_t entry = reader.NextEntry;
  bytes = std::clamp<std::int64_t>(bytes, 1, kLargestShare);
  const std::int64_t want = bytes + RangeLookahead(reader.Layout);
  if (reader.Descriptor >= 0)
    FillWindowAtOffsets(reader, entry, want);
  else
    FillWindowInOrder(reader, entry, want);
  const std::int64_t end = entry + bytes;
  return reader.Layout.FileEnd >= 0 ? std::min(end, reader.Layout.FileEnd) : end;
}

std::int64_t PartBegin(std::int64_t begin, std::int64_t end, int p, int parts) {
  return begin + (end - begin) * p / parts;
}

// Scans the parts of [begin, end) in parallel, each before its entry is
// known (the first one from begin when entryknown).
void ScanParts(CodebookShareReader& reader, std::int64_t begin, std::int64_t end, int parts,
               bool entryknown) {
  reader.Parts = parts;
#pragma omp parallel for num_threads(parts) schedule(static, 1) if (parts > 1)
  for (int p = 0; p < parts; ++p) {
    const std::int64_t from = PartBegin(begin, end, p, parts);
    ScanRange(reader.Layout, reader.Window + (from - reader.WindowBegin), from,
              PartBegin(begin, end, p + 1, parts), p == 0 && entryknown, reader.Summaries[p]);
  }
}

// Scans the parts of [entry, end) one after another from the record start
// entry, each from the first record start in it.
void WalkParts(CodebookShareReader& reader, std::int64_t entry, std::int64_t end, int parts) {
  reader.Parts = parts;
  for (int p = 0; p < parts; ++p) {
    RangeSummary& summary = reader.Summaries[p];
    const std::int64_t to = PartBegin(entry, end, p + 1, parts);
    summary.Begin = std::min(entry, to);
    summary.End = to;
    summary.Entries = 0;
    if (entry < 0 || entry >= to) continue;
    ScanRange(reader.Layout, reader.Window + (entry - reader.WindowBegin), entry, to, true,
              summary);
    entry = summary.Entry[0].Fault == kNoFault ? summary.Entry[0].Exit : -1;
  }
}

// The parts' records from the record start entry of index index; a fault
// among the set's records is reported. Returns the number of records.
std::int64_t ResolveParts(CodebookShareReader& reader, std::int64_t entry, std::int64_t index) {
  const RecordFault fault =
      ResolveRanges(reader.Layout, reader.Summaries, reader.Parts, entry, index, reader.Records);
  if (fault.Kind != kNoFault) ReportCodebookFault(reader, fault);
  std::int64_t records = 0;
  for (int p = 0; p < reader.Parts; ++p) records += reader.Records[p].Records;
  return records;
}

// Finds the records of the next share: those of the set that begin in the
// next bytes bytes of the file. Returns their number (at least one).
std::int64_t FindShareRecords(CodebookShareReader& reader, std::int64_t bytes) {
  const std::int64_t end = LoadShareBytes(reader, bytes);
  const std::int64_t entry = reader.NextEntry;
  if (entry >= end)  // the file ends where the next record should begin
    ReportCodebookFault(reader, RecordFault{kFileEndsInRecord, entry, reader.NextIndex});
  const int parts = PartsFor(reader, end - entry);
  if (reader.Speculative)
    ScanParts(reader, entry, end, parts, true);
  else
    WalkParts(reader, entry, end, parts);
  const std::int64_t records = ResolveParts(reader, entry, reader.NextIndex);
  assert(records > 0);
  reader.NextEntry = reader.Records[reader.Parts - 1].Exit;
  return records;
}

// Gives the names decoded into nodes (the share's, from the set index first)
// blocks of their own: one group per part.
void GiveNames(CodebookShareReader& reader, BookNode* nodes, std::int64_t first) {
  std::int64_t named = 0;
  for (int p = 0; p < reader.Parts; ++p) {
    const NameTally& names = reader.Names[p];
    reader.NameSlots[p] =
        names.Named == 0
            ? nullptr
            : static_cast<char*>(allocategroup(names.Named, names.Longest + 1, kSource, __LINE__));
    named += names.Named;
  }
  if (named == 0) return;
  const int parts = reader.Parts;
#pragma omp parallel for num_threads(parts) schedule(static, 1) if (parts > 1)
  for (int p = 0; p < parts; ++p) {
    if (reader.NameSlots[p] == nullptr) continue;
    const RangeRecords& records = reader.Records[p];
    CopyNames(nodes + (records.FirstIndex - first), records.Records, reader.NameSlots[p],
              reader.Names[p].Longest + 1);
  }
}

// Decodes the records of the parts into nodes and vectors (those of the
// share's first record, of set index first) on all threads; returns the sum
// of their frequencies, also added to the reader's total.
std::int64_t DecodeShare(CodebookShareReader& reader, BookNode* nodes, int* vectors,
                         std::int64_t first) {
  const int parts = reader.Parts;
  const std::int64_t size = reader.Layout.VectorSize;
#pragma omp parallel for num_threads(parts) schedule(static, 1) if (parts > 1)
  for (int p = 0; p < parts; ++p) {
    const RangeRecords& records = reader.Records[p];
    const std::int64_t offset = records.FirstIndex - first;
    reader.Names[p] = NameTally{0, 0};
    reader.Freqs[p] =
        DecodeRecords(reader.Layout, reader.Window, reader.WindowBegin, records.Entry,
                      records.Records, nodes + offset, vectors + offset * size, reader.Names[p]);
  }
  GiveNames(reader, nodes, first);
  std::int64_t total = 0;
  for (int p = 0; p < parts; ++p) total += reader.Freqs[p];
  reader.ShareFreq = total;
  reader.TotalFreq += total;
  return total;
}

// A share of records records: the header's fields, a Book and one group of
// vectors.
void MakeShare(const CodebookShareReader& reader, std::int64_t records, Codebook& share) {
  if (share.Book != nullptr) FreeCodebook(share);
  CopyCodebookHeader(reader.Header, share);
  share.CodebookSize = static_cast<int>(records);
  share.AllocatedSize = static_cast<int>(records);
  share.Book = allocatetyped<BookNode>(records, kSource, __LINE__);
}

int* GiveShareVectors(const RecordLayout& layout, std::int64_t records) {
  if (records == 0) return nullptr;
  return static_cast<int*>(allocategroup(
      records, static_cast<std::int64_t>(layout.VectorSize) * sizeof(int), kSource, __LINE__));
}

// Decodes the share's records (the first of set index first) into share,
// made for them.
void FillShare(CodebookShareReader& reader, std::int64_t records, std::int64_t first,
               Codebook& share) {
  MakeShare(reader, records, share);
  int* vectors = GiveShareVectors(reader.Layout, records);
  const std::int64_t freq = DecodeShare(reader, share.Book, vectors, first);
  const bool fits =
      freq >= std::numeric_limits<int>::min() && freq <= std::numeric_limits<int>::max();
  share.TotalFreq = fits ? static_cast<int>(freq) : 0;
}

// Makes the Book of a set read through a stream hold at least entries
// entries, doubling; the entries beyond those read are filled later.
void GrowStreamBook(Codebook& record, std::int64_t read, std::int64_t entries) {
  if (record.AllocatedSize >= entries) return;
  const std::int64_t capacity = std::min<std::int64_t>(
      record.CodebookSize, std::max<std::int64_t>(entries, 2 * std::int64_t{record.AllocatedSize}));
  BookNode* book = allocatetyped<BookNode>(capacity, kSource, __LINE__);
  if (read > 0) std::memcpy(book, record.Book, static_cast<std::size_t>(read) * sizeof(BookNode));
  deallocate(record.Book);
  record.Book = book;
  record.AllocatedSize = static_cast<int>(capacity);
}

}  // namespace

void SetShareSizes(std::int64_t share, std::int64_t part) {
  sharebytes = share == 0 ? kShareBytes : std::max<std::int64_t>(1, share);
  firststreamshare = share == 0 ? kFirstStreamShare : sharebytes;
  partbytes = part == 0 ? kPartBytes : std::max<std::int64_t>(1, part);
}

std::int64_t ShareMemory(const RecordLayout& layout, std::int64_t bytes) {
  const bool named = layout.Version == kCurrentVersion;
  const std::int64_t least = FixedRecordBytes(layout) + (named ? 1 : 0);
  const std::int64_t records = bytes / least + 1;
  const std::int64_t perrecord = static_cast<std::int64_t>(sizeof(BookNode)) +
                                 static_cast<std::int64_t>(layout.VectorSize) * 4 +
                                 (named ? kNameFieldSize : 0);
  return records * perrecord;
}

void OpenCodebookShares(const char* name, Codebook& header, CodebookShareReader& reader) {
  std::FILE* file = OpenFile(name, kFileModeRead, kKeepExisting);
  RecordLayout layout;
  ReadCodebookHeader(file, header, layout);
  header.Book = nullptr;
  header.AllocatedSize = 0;
  StartReader(file, true, header, layout, reader);
}

std::int64_t ReadCodebookShare(CodebookShareReader& reader, std::int64_t bytes, Codebook& share) {
  if (reader.NextIndex >= reader.Layout.Count) {
    if (share.Book != nullptr) FreeCodebook(share);
    return -1;
  }
  const std::int64_t first = reader.NextIndex;
  const std::int64_t records = FindShareRecords(reader, bytes);
  FillShare(reader, records, first, share);
  reader.NextIndex += records;
  return first;
}

void CloseCodebookShares(CodebookShareReader& reader, Codebook& header) {
  if (!reader.InRanges && reader.NextIndex >= reader.Layout.Count)
    SetTotalFreq(header, reader.TotalFreq, reader.Layout.Version);
  ReleaseReader(reader);
}

void ScanCodebookRange(CodebookShareReader& reader, std::int64_t begin, std::int64_t end,
                       RangeSummary& summary) {
  assert(reader.Descriptor >= 0 && "a range is read at offsets");
  reader.InRanges = true;
  FillWindowAtOffsets(reader, begin, end - begin + RangeLookahead(reader.Layout));
  const bool fromstart = begin == reader.Layout.Start;
  if (reader.Speculative) {
    ScanParts(reader, begin, end, PartsFor(reader, end - begin), fromstart);
    ComposeRanges(reader.Layout, reader.Summaries, reader.Parts, summary);
  } else {
    reader.Parts = 0;  // walked once the entry is known
    ScanRange(reader.Layout, reader.Window, begin, end, fromstart, summary);
  }
  reader.RangeEnd = end;
}

void ReadCodebookRange(CodebookShareReader& reader, const RangeRecords& records, Codebook& share) {
  if (records.Records == 0) {
    reader.Parts = 0;
  } else {
    if (!reader.Speculative)
      WalkParts(reader, records.Entry, reader.RangeEnd,
                PartsFor(reader, reader.RangeEnd - records.Entry));
    const std::int64_t found = ResolveParts(reader, records.Entry, records.FirstIndex);
    assert(found == records.Records);
    (void)found;
  }
  FillShare(reader, records.Records, records.FirstIndex, share);
  reader.NextIndex = records.FirstIndex + records.Records;
}

void ReportCodebookFault(CodebookShareReader& reader, const RecordFault& fault) {
  unsigned char name[kNameFieldSize] = {};
  if (fault.Kind == kNameTooLong) {
    if (fault.At >= reader.WindowBegin && fault.At + kNameFieldSize <= reader.WindowEnd)
      std::memcpy(name, reader.Window + (fault.At - reader.WindowBegin), kNameFieldSize);
    else if (reader.Descriptor >= 0)
      ReadAt(reader.Descriptor, name, kNameFieldSize, fault.At);
  }
  ReportRecordFault(fault, name);
}

bool ReadRecordsInShares(std::FILE* file, Codebook& record, const RecordLayout& layout) {
  if (LongestRecordBytes(layout) > kLongestShareRecord) return false;
  CodebookShareReader reader;
  StartReader(file, false, record, layout, reader);
  const std::int64_t count = layout.Count;
  const bool sizeknown = layout.FileEnd >= 0;
  // As read one after another: with the size known the Book and every vector
  // at once, through a stream growing with the records read.
  record.AllocatedSize = sizeknown ? record.CodebookSize : 0;
  record.Book =
      sizeknown || count == 0 ? allocatetyped<BookNode>(count, kSource, __LINE__) : nullptr;
  int* vectors = sizeknown ? GiveShareVectors(layout, count) : nullptr;
  std::int64_t bytes = sizeknown ? sharebytes : std::min(sharebytes, firststreamshare);
  for (std::int64_t index = 0; index < count;) {
    const std::int64_t records = FindShareRecords(reader, bytes);
    if (!sizeknown) {
      GrowStreamBook(record, index, index + records);
      vectors = GiveShareVectors(layout, records);
      DecodeShare(reader, record.Book + index, vectors, index);
    } else {
      DecodeShare(reader, record.Book + index, vectors + index * layout.VectorSize, index);
    }
    index += records;
    reader.NextIndex = index;
    bytes = sizeknown ? bytes : std::min(2 * bytes, sharebytes);
  }
  SetTotalFreq(record, reader.TotalFreq, layout.Version);
  ReleaseReader(reader);
  return true;
}
