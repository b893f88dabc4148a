#include "cb/cbfilestream.h"

#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <limits>

#include "cb/cbfileheader.h"
#include "file/fileaccess.h"
#include "memctrl/memctrl.h"
#include "memctrl/parallel.h"

namespace {

constexpr const char* kSource = "modules/cb";

// A share of a regular file covers at most this many of its bytes when
// ReadCodebook reads it: the reader's buffer, reused share after share.
constexpr std::int64_t kShareBytes = std::int64_t{64} << 20;
// Through a stream the first share covers this many bytes and each next one
// twice as many, up to kShareBytes: the buffer grows with the bytes read.
constexpr std::int64_t kFirstStreamShare = std::int64_t{1} << 20;
// A share is split into parts of at least this many bytes, one per thread
// (the decoding of a byte costs about an element operation).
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
  const int parts = MaxThreads();
  reader.PartCapacity = parts;
  reader.Summaries = allocatetyped<RangeSummary>(parts, kSource, __LINE__);
  for (int p = 0; p < parts; ++p)
    CreateRangeSummary(layout, reader.Summaries[p], !reader.Speculative);
  reader.Records = allocatetyped<RangeRecords>(parts, kSource, __LINE__);
  reader.Targets = allocatetyped<DecodeTarget>(parts, kSource, __LINE__);
  reader.NameSlots = allocatetyped<char*>(parts, kSource, __LINE__);
  reader.Freqs = allocatetyped<std::int64_t>(parts, kSource, __LINE__);
  reader.Reads = allocatetyped<std::int64_t>(parts, kSource, __LINE__);
}

void ReleaseReader(CodebookShareReader& reader) {
  for (int p = 0; p < reader.PartCapacity; ++p) FreeRangeSummary(reader.Summaries[p]);
  deallocate(reader.Summaries);
  deallocate(reader.Records);
  deallocate(reader.Targets);
  deallocate(reader.NameSlots);
  deallocate(reader.Freqs);
  deallocate(reader.Reads);
  deallocate(reader.Window);
  if (reader.OwnsFile && reader.File != nullptr) std::fclose(reader.File);
  reader = CodebookShareReader{};
}

// A part of partbytes bytes is worth a thread.
int PartsFor(const CodebookShareReader& reader, std::int64_t bytes) {
  return ThreadsFor(bytes, std::max<std::int64_t>(1, kWorkPerThread / partbytes),
                    reader.PartCapacity);
}

std::int64_t PartBegin(std::int64_t begin, std::int64_t end, int p, int parts) {
  return begin + (end - begin) * p / parts;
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
  const std::int64_t kept = std::max<std::int64_t>(0, reader.WindowEnd - keep);
  const unsigned char* from = kept > 0 ? reader.Window + (keep - reader.WindowBegin) : nullptr;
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

// The window becomes the stream's bytes [begin, begin + want), or up to its
// end: the bytes from begin that it holds, then the stream's next ones. The
// buffer grows with the bytes that come: at first to twice the bytes of the
// stream read so far (or the first share's bytes), then doubling as it
// fills, so that a header that promises more or longer records than follow
// (a record may take gigabytes) cannot make the reader allocate for them
// first.
void FillWindowInOrder(CodebookShareReader& reader, std::int64_t begin, std::int64_t want) {
  assert(begin >= reader.WindowBegin && begin <= reader.WindowEnd);
  if (reader.Layout.FileEnd >= 0) want = std::min(want, reader.Layout.FileEnd - begin);
  const std::int64_t kept = reader.WindowEnd - begin;
  const std::int64_t read = reader.WindowEnd - reader.Layout.Start;
  ReserveWindow(
      reader,
      std::max(kept, std::min(want, std::max({reader.Capacity, firststreamshare, 2 * read}))),
      begin);
  reader.WindowBegin = begin;
  reader.WindowEnd = begin + kept;
  while (reader.WindowEnd - begin < want) {
    const std::int64_t have = reader.WindowEnd - begin;
    if (have == reader.Capacity) ReserveWindow(reader, std::min(want, 2 * have), begin);
    const std::int64_t ask = std::min(want, reader.Capacity) - have;
    const std::int64_t got = static_cast<std::int64_t>(
        std::fread(reader.Window + have, 1, static_cast<std::size_t>(ask), reader.File));
    reader.WindowEnd += got;
    if (got < ask) {
      reader.Layout.FileEnd = reader.WindowEnd;
      return;
    }
  }
}

// The window is to become the file's bytes [begin, end), read at offsets
// inside the share's step.
void PlanWindowAtOffsets(CodebookShareReader& reader, std::int64_t begin, std::int64_t end) {
  // Nothing kept, wherever the new window lies: one before the old one too.
  ReserveWindow(reader, end - begin, reader.WindowEnd);
  reader.WindowBegin = begin;
  reader.WindowEnd = end;
}

inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Threads of a parallel step wait for each other between its phases by
// spinning a little, then asleep: the phases are short and even, and a
// thread put to sleep takes long to wake, but on a busy machine spinning
// keeps the cores from the threads still working.
class PhaseBarrier {
 public:
  void Wait(int team) {
    const int phase = phase_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == team) {
      arrived_.store(0, std::memory_order_relaxed);
      phase_.store(phase + 1, std::memory_order_release);
      phase_.notify_all();
      return;
    }
    for (int spins = 0; spins < kSpins; ++spins) {
      if (phase_.load(std::memory_order_acquire) != phase) return;
      CpuPause();
    }
    while (phase_.load(std::memory_order_acquire) == phase) phase_.wait(phase);
  }

 private:
  static constexpr int kSpins = 4096;
  std::atomic<int> arrived_{0};
  std::atomic<int> phase_{0};
};

// One share's work in one parallel region (waking the threads is the costly
// part of a short step): its bytes read at offsets, its parts scanned,
// resolved by the first thread, and decoded when the places of its records
// are known beforehand.
struct ShareStep {
  std::int64_t Entry = -1;  // the first record start, or -1: unknown (a rank's range)
  std::int64_t Begin = 0;   // the share's range
  std::int64_t End = 0;
  std::int64_t ReadFrom = 0;  // bytes read at offsets into the window; none when equal
  std::int64_t ReadTo = 0;
  bool Resolve = true;
  BookNode* Nodes = nullptr;  // where the records go, the one of set index First first; or null
  int* Vectors = nullptr;
  std::int64_t First = 0;
  RecordFault Fault{kNoFault, -1, -1};
  std::int64_t Records = 0;
};

void ReadSlice(CodebookShareReader& reader, const ShareStep& step, int p) {
  const std::int64_t from = PartBegin(step.ReadFrom, step.ReadTo, p, reader.Parts);
  const std::int64_t to = PartBegin(step.ReadFrom, step.ReadTo, p + 1, reader.Parts);
  reader.Reads[p] = from + ReadAt(reader.Descriptor, reader.Window + (from - reader.WindowBegin),
                                  to - from, from);
}

// Where the reads stopped early (the end of the file now), or -1.
std::int64_t CutAt(const CodebookShareReader& reader, const ShareStep& step) {
  for (int p = 0; p < reader.Parts && step.ReadFrom < step.ReadTo; ++p)
    if (reader.Reads[p] < PartBegin(step.ReadFrom, step.ReadTo, p + 1, reader.Parts))
      return reader.Reads[p];
  return -1;
}

void ScanPart(CodebookShareReader& reader, const ShareStep& step, int p) {
  const std::int64_t from = PartBegin(step.Begin, step.End, p, reader.Parts);
  ScanRange(reader.Layout, reader.Window + (from - reader.WindowBegin), from,
            PartBegin(step.Begin, step.End, p + 1, reader.Parts), p == 0 && step.Entry >= 0,
            reader.Summaries[p]);
}

// Scans the parts of [entry, end) one after another from the record start
// entry, each from the first record start in it.
void WalkParts(CodebookShareReader& reader, std::int64_t entry, std::int64_t end) {
  const std::int64_t begin = entry;
  for (int p = 0; p < reader.Parts; ++p) {
    RangeSummary& summary = reader.Summaries[p];
    const std::int64_t to = PartBegin(begin, end, p + 1, reader.Parts);
    summary.Begin = std::min(entry, to);
    summary.End = to;
    summary.Entries = 0;
    if (entry < 0 || entry >= to) continue;
    ScanRange(reader.Layout, reader.Window + (entry - reader.WindowBegin), entry, to, true,
              summary);
    entry = summary.Entry[0].Fault == kNoFault ? summary.Entry[0].Exit : -1;
  }
}

void ResolveStep(CodebookShareReader& reader, ShareStep& step) {
  if (!reader.Speculative) WalkParts(reader, step.Entry, step.End);
  step.Fault = ResolveRanges(reader.Layout, reader.Summaries, reader.Parts, step.Entry, step.First,
                             reader.Records);
  step.Records = 0;
  for (int p = 0; p < reader.Parts; ++p) step.Records += reader.Records[p].Records;
}

void DecodePart(CodebookShareReader& reader, const ShareStep& step, int p) {
  const RangeRecords& records = reader.Records[p];
  const std::int64_t offset = records.FirstIndex - step.First;
  DecodeTarget& target = reader.Targets[p];
  target.Nodes = step.Nodes + offset;
  target.Vectors = step.Vectors + offset * reader.Layout.VectorSize;
  target.Names = NameTally{0, 0};
  reader.Freqs[p] = DecodeRecords(reader.Layout, reader.Window, reader.WindowBegin, records.Entry,
                                  records.Records, target);
}

void RunShareStep(CodebookShareReader& reader, ShareStep& step) {
  const int parts = reader.Parts;
  PhaseBarrier barrier;
#pragma omp parallel num_threads(parts) if (parts > 1)
  {
    const int team = omp_get_num_threads(), t = omp_get_thread_num();
    for (int p = t; p < parts && step.ReadFrom < step.ReadTo; p += team) ReadSlice(reader, step, p);
    barrier.Wait(team);
    const bool stopped = CutAt(reader, step) >= 0;
    for (int p = t; p < parts && !stopped && reader.Speculative; p += team)
      ScanPart(reader, step, p);
    barrier.Wait(team);
    if (t == 0 && !stopped && step.Resolve) ResolveStep(reader, step);
    barrier.Wait(team);
    const bool decode =
        !stopped && step.Resolve && step.Nodes != nullptr && step.Fault.Kind == kNoFault;
    for (int p = t; p < parts && decode; p += team) DecodePart(reader, step, p);
  }
}

// Runs the step; where a read stopped early, the file ends there: the bytes
// read are kept and the step runs again on them, over the same range, so
// that a chain that reaches the new end inside the range faults there (a
// range cut short would let it leave, and a rank's summary would no longer
// meet the next rank's).
void RunShareStepToTheEnd(CodebookShareReader& reader, ShareStep& step) {
  for (;;) {
    if (step.Entry >= 0 && step.Entry >= step.End)  // the file ends where a record should begin
      ReportCodebookFault(reader, RecordFault{kFileEndsInRecord, step.Entry, step.First});
    // No part of the range is empty: each holds a place for its first record.
    reader.Parts = static_cast<int>(std::min<std::int64_t>(
        PartsFor(reader, std::max(step.ReadTo - step.ReadFrom, step.End - step.Begin)),
        step.End - step.Begin));
    RunShareStep(reader, step);
    const std::int64_t cut = CutAt(reader, step);
    if (cut < 0) return;
    reader.Layout.FileEnd = cut;
    reader.WindowEnd = cut;
    step.ReadFrom = step.ReadTo = 0;
  }
}

// Finds the records of the next share, those of the set that begin in the
// next bytes bytes of the file, and decodes them into nodes and vectors when
// given; a fault among the set's records is reported. Returns their number
// (at least one).
std::int64_t ReadShareStep(CodebookShareReader& reader, std::int64_t bytes, BookNode* nodes,
                           int* vectors) {
  const std::int64_t entry = reader.NextEntry;
  bytes = std::clamp<std::int64_t>(bytes, 1, kLargestShare);
  const std::int64_t want = bytes + RangeLookahead(reader.Layout);
  ShareStep step{.Entry = entry,
                 .Begin = entry,
                 .End = entry + bytes,
                 .Nodes = nodes,
                 .Vectors = vectors,
                 .First = reader.NextIndex};
  if (reader.Descriptor >= 0) {
    step.ReadFrom = entry;
    step.ReadTo = std::min(reader.Layout.FileEnd, entry + want);
    PlanWindowAtOffsets(reader, step.ReadFrom, step.ReadTo);
  } else {
    FillWindowInOrder(reader, entry, want);
  }
  if (reader.Layout.FileEnd >= 0) step.End = std::min(step.End, reader.Layout.FileEnd);
  RunShareStepToTheEnd(reader, step);
  if (step.Fault.Kind != kNoFault) ReportCodebookFault(reader, step.Fault);
  assert(step.Records > 0);
  reader.NextEntry = reader.Records[reader.Parts - 1].Exit;
  return step.Records;
}

// Gives the names decoded into nodes (the share's, from the set index first)
// blocks of their own: one group per part.
void GiveNames(CodebookShareReader& reader, BookNode* nodes, std::int64_t first) {
  std::int64_t named = 0;
  for (int p = 0; p < reader.Parts; ++p) {
    const NameTally& names = reader.Targets[p].Names;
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
              reader.Targets[p].Names.Longest + 1);
  }
}

// The names and frequencies of a share decoded into nodes (the record of
// set index first first): names given their blocks, the sum of the
// frequencies returned and added to the reader's total.
std::int64_t FinishShare(CodebookShareReader& reader, BookNode* nodes, std::int64_t first) {
  GiveNames(reader, nodes, first);
  std::int64_t total = 0;
  for (int p = 0; p < reader.Parts; ++p) total += reader.Freqs[p];
  reader.ShareFreq = total;
  reader.TotalFreq += total;
  return total;
}

// Decodes the share's records, found by ReadShareStep, into nodes and
// vectors on all threads; returns the sum of their frequencies.
std::int64_t DecodeShare(CodebookShareReader& reader, BookNode* nodes, int* vectors,
                         std::int64_t first) {
  const int parts = reader.Parts;
  const ShareStep step{.Nodes = nodes, .Vectors = vectors, .First = first};
#pragma omp parallel for num_threads(parts) schedule(static, 1) if (parts > 1)
  for (int p = 0; p < parts; ++p) DecodePart(reader, step, p);
  return FinishShare(reader, nodes, first);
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
  share.TotalFreq = static_cast<int>(static_cast<std::uint32_t>(freq));  // wrapped, as a set's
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
  // Closed here should the header end the read through an exit handler that
  // throws, until the reader owns it.
  ScopedFile opened(OpenFile(name, kFileModeRead, kKeepExisting));
  RecordLayout layout;
  ReadCodebookHeader(opened.get(), header, layout);
  header.Book = nullptr;
  header.AllocatedSize = 0;
  StartReader(opened.get(), true, header, layout, reader);
  opened.release();
}

std::int64_t ReadCodebookShare(CodebookShareReader& reader, std::int64_t bytes, Codebook& share) {
  if (reader.NextIndex >= reader.Layout.Count) {
    if (share.Book != nullptr) FreeCodebook(share);
    return -1;
  }
  const std::int64_t first = reader.NextIndex;
  const std::int64_t records = ReadShareStep(reader, bytes, nullptr, nullptr);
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
  const bool fromstart = begin == reader.Layout.Start;
  ShareStep step{.Entry = fromstart ? begin : -1,
                 .Begin = begin,
                 .End = end,
                 .ReadFrom = begin,
                 .ReadTo = std::min(reader.Layout.FileEnd, end + RangeLookahead(reader.Layout)),
                 .Resolve = false};
  PlanWindowAtOffsets(reader, step.ReadFrom, step.ReadTo);
  RunShareStepToTheEnd(reader, step);
  if (reader.Speculative)
    ComposeRanges(reader.Layout, reader.Summaries, reader.Parts, summary);
  else  // walked once the entry is known
    ScanRange(reader.Layout, reader.Window, begin, end, fromstart, summary);
  reader.RangeEnd = end;
}

void ReadCodebookRange(CodebookShareReader& reader, const RangeRecords& records, Codebook& share) {
  if (records.Records == 0) {
    reader.Parts = 0;
  } else {
    if (!reader.Speculative) {
      reader.Parts = PartsFor(reader, reader.RangeEnd - records.Entry);
      WalkParts(reader, records.Entry, reader.RangeEnd);
    }
    const RecordFault fault = ResolveRanges(reader.Layout, reader.Summaries, reader.Parts,
                                            records.Entry, records.FirstIndex, reader.Records);
    assert(fault.Kind == kNoFault && "a range read after its fault was reported");
    (void)fault;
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

namespace {

// The records of the set into record, share after share: with the size
// known into the Book and vectors given at once, each share decoded in the
// step that finds it; through a stream into a Book and vectors that grow
// with the shares.
void ReadSetInShares(CodebookShareReader& reader, Codebook& record, int* vectors) {
  const RecordLayout& layout = reader.Layout;
  const bool sizeknown = vectors != nullptr || layout.Count == 0;
  std::int64_t bytes = sizeknown ? sharebytes : std::min(sharebytes, firststreamshare);
  for (std::int64_t index = 0; index < layout.Count;) {
    BookNode* nodes = sizeknown ? record.Book + index : nullptr;
    int* places = sizeknown ? vectors + index * layout.VectorSize : nullptr;
    const std::int64_t records = ReadShareStep(reader, bytes, nodes, places);
    if (sizeknown) {
      FinishShare(reader, nodes, index);
    } else {
      GrowStreamBook(record, index, index + records);
      DecodeShare(reader, record.Book + index, GiveShareVectors(layout, records), index);
    }
    index += records;
    reader.NextIndex = index;
    bytes = sizeknown ? bytes : std::min(2 * bytes, sharebytes);
  }
}

}  // namespace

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
  ReadSetInShares(reader, record, vectors);
  SetTotalFreq(record, reader.TotalFreq, layout.Version);
  ReleaseReader(reader);
  return true;
}
