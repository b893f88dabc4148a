#include "vqstat-mpi/rankshare.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cb/cbfileheader.h"
#include "cb/cbfileshares.h"
#include "cb/cbfilestream.h"
#include "cb/filetype.h"
#include "memctrl/memctrl.h"
#include "vqstat-mpi/packing.h"
#include "vqstat-mpi/transport/steps.h"
#include "vqstat-mpi/transport/transport.h"
#include "vqstat/runmemory.h"

// The reading of a rank's range: its reader, its pieces and what the ranks'
// summaries settled for them.
struct RangeRead {
  CodebookShareReader Reader;
  int Version;
  // This rank's pieces: piece p is [Bounds[p], Bounds[p + 1]); none without
  // a range.
  int Pieces;
  std::int64_t* Bounds;
  // One summary for every scan, and this rank's summaries as they travel.
  RangeSummary Scan;
  std::int64_t* OwnWords;
  std::int64_t OwnCount;
  std::int64_t OwnCapacity;
  RangeRecords* Records;  // of every piece, once settled
  int Scanned;            // the piece whose bytes the reader holds, or -1
  // Every rank's pieces in file order, and where this rank's begin.
  std::int64_t* Words;
  RangeSummary* Summaries;
  RangeEntry* Entries;
  int Ranges;
  int Mine;
};

namespace {

constexpr const char* kSource = "vqstat-mpi";

// A rank's range is read in pieces of at most this many bytes, so that the
// reader holds one piece's bytes at a time beside the records.
constexpr std::int64_t kPieceBytes = std::int64_t{64} << 20;
std::int64_t piecebytes = kPieceBytes;

// Words of a piece's summary as it travels: Begin, End, Entries, then every
// entry's seven words.
constexpr int kSummaryHead = 3;
constexpr int kEntryWords = static_cast<int>(sizeof(RangeEntry) / 8);
static_assert(sizeof(RangeEntry) == 7 * 8, "a range entry is seven words");

// Splits rank r's part of the records' bytes into pieces of at most
// piecebytes bytes.
void PlanPieces(const RecordLayout& layout, std::int64_t bytes, RangeRead& read) {
  const std::int64_t size = layout.FileEnd - layout.Start;
  const int r = ThisRank();
  const int ranks = RankCount();
  const std::int64_t begin = layout.Start + size * r / ranks;
  const std::int64_t end = layout.Start + size * (r + 1) / ranks;
  read.Pieces = static_cast<int>((end - begin + bytes - 1) / bytes);
  read.Bounds = allocatetyped<std::int64_t>(read.Pieces + 1, kSource, __LINE__);
  for (int p = 0; p <= read.Pieces; ++p)
    read.Bounds[p] = begin + (end - begin) * p / std::max(read.Pieces, 1);
  CreateRangeSummary(layout, read.Scan);
}

// Whether the run of this rank's range fits the budget: its records
// estimated from their part of the file's bytes, with the second file.
bool RangeFits(const RecordLayout& layout, const char* secondname, int secondtype,
               const MemoryBudget& budget) {
  if (budget.Smallest) return false;
  const std::int64_t size = layout.FileEnd - layout.Start;
  const std::int64_t bytes = (size + RankCount() - 1) / RankCount();
  const bool partitioning = secondtype == kFileTypePartitioning;
  const SetShape range{
      true,
      size > 0 ? static_cast<std::int64_t>(static_cast<double>(layout.Count) *
                                           static_cast<double>(bytes) / static_cast<double>(size)) +
                     1
               : 0,
      layout.VectorSize, layout.BytesPerElement, bytes};
  const SetShape second = PeekSetShape(secondname, partitioning);
  return !second.Known || InMemoryRunBytes(range, second, partitioning) <= budget.Bytes;
}

// The bytes of a streamed share's pieces: records of a quarter of the budget
// (about one record's bytes for the smallest).
std::int64_t StreamedPieceBytes(const RecordLayout& layout, const MemoryBudget& budget) {
  if (budget.Smallest) return FixedRecordBytes(layout) + 1;
  const std::int64_t record =
      static_cast<std::int64_t>(sizeof(BookNode)) + 4 * std::int64_t{layout.VectorSize};
  return std::clamp<std::int64_t>(budget.Bytes / 4 / record * FixedRecordBytes(layout), 1,
                                  piecebytes);
}

// The summary of piece p, just scanned, appended to this rank's words.
void KeepSummary(RangeRead& read, int p) {
  const RangeSummary& scan = read.Scan;
  const std::int64_t words = kSummaryHead + std::int64_t{scan.Entries} * kEntryWords;
  if (read.OwnCount + words > read.OwnCapacity) {
    const std::int64_t capacity = std::max(2 * read.OwnCapacity, read.OwnCount + words);
    auto* larger = allocatetyped<std::int64_t>(capacity, kSource, __LINE__);
    if (read.OwnCount > 0) std::copy(read.OwnWords, read.OwnWords + read.OwnCount, larger);
    deallocate(read.OwnWords);
    read.OwnWords = larger;
    read.OwnCapacity = capacity;
  }
  std::int64_t* at = read.OwnWords + read.OwnCount;
  at[0] = read.Bounds[p];
  at[1] = read.Bounds[p + 1];
  at[2] = scan.Entries;
  // The older layout's summaries hold no entries (nor a block for them).
  if (scan.Entries > 0) {
    std::memcpy(at + kSummaryHead, scan.Entry,
                static_cast<std::size_t>(scan.Entries) * 8 * kEntryWords);
  }
  read.OwnCount += words;
}

void ScanOwnPieces(const char* name, const char* secondname, int secondtype,
                   const MemoryBudget& budget, RankShare& share, RangeRead& read) {
  OpenCodebookShares(name, share.Header, read.Reader);
  const RecordLayout& layout = read.Reader.Layout;
  read.Version = layout.Version;
  read.Scanned = -1;
  share.Unranged = LongestRecordBytes(layout) > kLongestShareRecord || layout.FileEnd < 0;
  if (share.Unranged) return;
  share.Streamed = !RangeFits(layout, secondname, secondtype, budget);
  PlanPieces(layout, share.Streamed ? StreamedPieceBytes(layout, budget) : piecebytes, read);
  read.Scanned = read.Pieces - 1;
  for (int p = 0; p < read.Pieces; ++p) {
    ScanCodebookRange(read.Reader, read.Bounds[p], read.Bounds[p + 1], read.Scan);
    KeepSummary(read, p);
  }
}

// Every rank's summaries to every rank, in file order.
void GatherSummaries(RangeRead& read) {
  const std::int64_t count = read.OwnCount;
  const std::int64_t* mine = read.OwnWords;
  const int ranks = RankCount();
  auto* counts = allocatetyped<std::int64_t>(ranks, kSource, __LINE__);
  const std::int64_t total = GatherCounts(count, counts);
  read.Words = allocatetyped<std::int64_t>(std::max<std::int64_t>(total, 1), kSource, __LINE__);
  GatherRecords(mine, count, 8, counts, read.Words);
  deallocate(read.OwnWords);
  read.OwnWords = nullptr;
  // Each summary holds three words at least: a bound on their number.
  read.Summaries = allocatetyped<RangeSummary>(std::max<std::int64_t>(total / kSummaryHead, 1),
                                               kSource, __LINE__);
  read.Entries =
      allocatetyped<RangeEntry>(std::max<std::int64_t>(total / kEntryWords, 1), kSource, __LINE__);
  read.Ranges = 0;
  read.Mine = 0;
  std::int64_t at = 0;
  std::int64_t entry = 0;
  for (int r = 0; r < ranks; ++r) {
    if (r == ThisRank()) read.Mine = read.Ranges;
    for (const std::int64_t end = at + counts[r]; at < end;) {
      const std::int64_t n = read.Words[at + 2];
      std::memcpy(read.Entries + entry, read.Words + at + kSummaryHead,
                  static_cast<std::size_t>(n) * 8 * kEntryWords);
      read.Summaries[read.Ranges++] =
          RangeSummary{read.Words[at],      read.Words[at + 1],   static_cast<int>(n),
                       static_cast<int>(n), read.Entries + entry, nullptr};
      entry += n;
      at += kSummaryHead + n * kEntryWords;
    }
  }
  deallocate(counts);
}

// A share of count records, with the set's header fields and a Book for them.
void MakeShare(const Codebook& header, std::int64_t count, Codebook& records) {
  records = Codebook{};
  CopyCodebookHeader(header, records);
  records.CodebookSize = static_cast<int>(count);
  records.AllocatedSize = static_cast<int>(count);
  records.TotalFreq = 0;
  records.Book = allocatetyped<BookNode>(std::max<std::int64_t>(count, 1), kSource, __LINE__);
}

// Reads piece p (found as records says) and moves its records to the share
// from place on. The last piece scanned is still in the reader; the others
// are scanned again.
// Reads piece p into records, scanning it again unless its bytes are the
// reader's.
void ReadOnePiece(RangeRead& read, int p, Codebook& records) {
  if (p != read.Scanned) {
    ScanCodebookRange(read.Reader, read.Bounds[p], read.Bounds[p + 1], read.Scan);
    read.Scanned = p;
  }
  records = Codebook{};
  ReadCodebookRange(read.Reader, read.Records[p], records);
}

void ReadPiece(RangeRead& read, int p, std::int64_t place, Codebook& share) {
  Codebook piece{};
  ReadOnePiece(read, p, piece);
  if (piece.CodebookSize > 0) {
    std::memcpy(share.Book + place, piece.Book,
                static_cast<std::size_t>(piece.CodebookSize) * sizeof(BookNode));
  }
  share.TotalFreq = static_cast<int>(static_cast<std::uint32_t>(share.TotalFreq) +
                                     static_cast<std::uint32_t>(piece.TotalFreq));
  // The nodes now belong to the share: only the piece's Book goes.
  deallocate(piece.Book);
}

// Settles every piece's records (a malformed record of the set ends the run
// here, on every rank alike) and keeps this rank's.
void SettlePieces(RankShare& share, RangeRead& read) {
  CodebookShareReader& reader = read.Reader;
  auto* records = allocatetyped<RangeRecords>(std::max(read.Ranges, 1), kSource, __LINE__);
  const RecordFault fault =
      ResolveRanges(reader.Layout, read.Summaries, read.Ranges, reader.Layout.Start, 0, records);
  if (fault.Kind != kNoFault) ReportCodebookFault(reader, fault);
  read.Records = allocatetyped<RangeRecords>(std::max(read.Pieces, 1), kSource, __LINE__);
  std::copy(records + read.Mine, records + read.Mine + read.Pieces, read.Records);
  deallocate(records);
  share.Count = 0;
  for (int p = 0; p < read.Pieces; ++p) share.Count += read.Records[p].Records;
  // Past every record of the set where this rank has no range: the ranks
  // before hold them all.
  share.First = read.Pieces > 0 ? read.Records[0].FirstIndex : share.Header.CodebookSize;
}

// Reads this rank's records, held or (streamed) only to see their
// frequencies and widths; returns the sum of their frequencies.
std::int64_t ReadOwnRecords(RankShare& share, RangeRead& read) {
  SettlePieces(share, read);
  share.Width = 1;
  if (share.Streamed) {
    for (int p = 0; p < read.Pieces; ++p) {
      Codebook piece;
      ReadOnePiece(read, p, piece);
      share.Width = std::max(share.Width, ElementWidthOf(piece));
      FreeCodebook(piece);
    }
    return read.Reader.TotalFreq;
  }
  MakeShare(share.Header, share.Count, share.Records);
  // The last piece first: its bytes are still in the reader.
  for (int p = read.Pieces - 1; p >= 0; --p)
    ReadPiece(read, p, read.Records[p].FirstIndex - share.First, share.Records);
  share.Width = ElementWidthOf(share.Records);
  const std::int64_t total = read.Reader.TotalFreq;
  CloseCodebookShares(read.Reader, share.Header);
  return total;
}

// What the settling of the ranges needed; a streamed share keeps its pieces.
void FreeSummaries(RangeRead& read) {
  deallocateandclear(read.Entries, read.Summaries, read.Words);
}

void FreePieces(RangeRead& read) {
  FreeRangeSummary(read.Scan);
  deallocate(read.Bounds);
  deallocate(read.Records);
}

}  // namespace

MemoryBudget RankMemoryBudget() {
  MemoryBudget budget = RunMemoryBudget();
  const char* given = std::getenv("VQ_MEMORY");
  if (given == nullptr || *given == '\0') budget.Bytes /= LocalRankCount();
  return budget;
}

void ReadRankShare(const char* name, const char* secondname, int secondtype,
                   const MemoryBudget& budget, RankShare& share) {
  share = RankShare{};
  auto* read = allocatetyped<RangeRead>(1, kSource, __LINE__);
  *read = RangeRead{};
  RunStep(true, [&] { ScanOwnPieces(name, secondname, secondtype, budget, share, *read); });
  if (share.Unranged) {
    RunStep(true, [&] { CloseCodebookShares(read->Reader, share.Header); });
    deallocate(read);
    return;
  }
  GatherSummaries(*read);
  std::int64_t total = 0;
  RunStep(true, [&] { total = ReadOwnRecords(share, *read); });
  FreeSummaries(*read);
  const int version = read->Version;
  if (share.Streamed) {
    share.Read = read;
  } else {
    FreePieces(*read);
    deallocate(read);
  }
  auto sum = static_cast<std::uint64_t>(total);
  SumWords(&sum, 1);
  RunStep(true, [&] { SetTotalFreq(share.Header, static_cast<std::int64_t>(sum), version); });
}

void SetPieceBytes(std::int64_t bytes) { piecebytes = bytes == 0 ? kPieceBytes : bytes; }

int RankShareRuns(const RankShare& share) { return share.Streamed ? share.Read->Pieces : 1; }

std::int64_t RankShareRunRecords(const RankShare& share, int k) {
  return share.Streamed ? share.Read->Records[k].Records : share.Count;
}

void LoadRankShareRun(RankShare& share, int k, Codebook& records, std::int64_t& first) {
  if (!share.Streamed) {
    records = share.Records;
    first = share.First;
    return;
  }
  ReadOnePiece(*share.Read, k, records);
  first = share.Read->Records[k].FirstIndex;
}

void ReleaseRankShareRun(const RankShare& share, Codebook& records) {
  if (share.Streamed) FreeCodebook(records);
  records = Codebook{};
}

void FreeRankShare(RankShare& share) {
  if (share.Read != nullptr) {
    CloseCodebookShares(share.Read->Reader, share.Header);
    FreePieces(*share.Read);
    deallocate(share.Read);
    share.Read = nullptr;
  }
  FreeCodebook(share.Records);
  FreeCodebook(share.Header);
}
