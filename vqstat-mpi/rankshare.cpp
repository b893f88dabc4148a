#include "vqstat-mpi/rankshare.h"

#include <algorithm>
#include <cstring>

#include "cb/cbfileheader.h"
#include "cb/cbfileshares.h"
#include "cb/cbfilestream.h"
#include "memctrl/memctrl.h"
#include "vqstat-mpi/transport/steps.h"
#include "vqstat-mpi/transport/transport.h"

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

struct RangeRead {
  CodebookShareReader Reader;
  int Version;
  // This rank's pieces: piece p is [Bounds[p], Bounds[p + 1]); none without
  // a range.
  int Pieces;
  std::int64_t* Bounds;
  RangeSummary* Own;
  // Every rank's pieces in file order, and where this rank's begin.
  std::int64_t* Words;
  RangeSummary* Summaries;
  RangeEntry* Entries;
  int Ranges;
  int Mine;
};

// Splits rank r's part of the records' bytes into pieces.
void PlanPieces(const RecordLayout& layout, RangeRead& read) {
  const std::int64_t size = layout.FileEnd - layout.Start;
  const int r = ThisRank();
  const int ranks = RankCount();
  const std::int64_t begin = layout.Start + size * r / ranks;
  const std::int64_t end = layout.Start + size * (r + 1) / ranks;
  read.Pieces = static_cast<int>((end - begin + piecebytes - 1) / piecebytes);
  read.Bounds = allocatetyped<std::int64_t>(read.Pieces + 1, kSource, __LINE__);
  for (int p = 0; p <= read.Pieces; ++p)
    read.Bounds[p] = begin + (end - begin) * p / std::max(read.Pieces, 1);
  read.Own = allocatetyped<RangeSummary>(std::max(read.Pieces, 1), kSource, __LINE__);
}

void ScanOwnPieces(const char* name, RankShare& share, RangeRead& read) {
  OpenCodebookShares(name, share.Header, read.Reader);
  const RecordLayout& layout = read.Reader.Layout;
  read.Version = layout.Version;
  share.Unranged = LongestRecordBytes(layout) > kLongestShareRecord || layout.FileEnd < 0;
  if (share.Unranged) return;
  PlanPieces(layout, read);
  for (int p = 0; p < read.Pieces; ++p) {
    CreateRangeSummary(layout, read.Own[p]);
    ScanCodebookRange(read.Reader, read.Bounds[p], read.Bounds[p + 1], read.Own[p]);
  }
}

// This rank's summaries as words.
std::int64_t* OwnSummaryWords(const RangeRead& read, std::int64_t& count) {
  count = 0;
  for (int p = 0; p < read.Pieces; ++p) count += kSummaryHead + read.Own[p].Entries * kEntryWords;
  auto* words = allocatetyped<std::int64_t>(std::max<std::int64_t>(count, 1), kSource, __LINE__);
  std::int64_t* at = words;
  for (int p = 0; p < read.Pieces; ++p) {
    const RangeSummary& own = read.Own[p];
    at[0] = read.Bounds[p];
    at[1] = read.Bounds[p + 1];
    at[2] = own.Entries;
    // The older layout's summaries hold no entries (nor a block for them).
    if (own.Entries > 0) {
      std::memcpy(at + kSummaryHead, own.Entry,
                  static_cast<std::size_t>(own.Entries) * 8 * kEntryWords);
    }
    at += kSummaryHead + own.Entries * kEntryWords;
  }
  return words;
}

// Every rank's summaries to every rank, in file order.
void GatherSummaries(RangeRead& read) {
  std::int64_t count = 0;
  std::int64_t* mine = OwnSummaryWords(read, count);
  const int ranks = RankCount();
  auto* counts = allocatetyped<std::int64_t>(ranks, kSource, __LINE__);
  const std::int64_t total = GatherCounts(count, counts);
  read.Words = allocatetyped<std::int64_t>(std::max<std::int64_t>(total, 1), kSource, __LINE__);
  GatherRecords(mine, count, 8, counts, read.Words);
  deallocate(mine);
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
void ReadPiece(RangeRead& read, int p, const RangeRecords& records, std::int64_t place,
               Codebook& share) {
  if (p != read.Pieces - 1) {
    ScanCodebookRange(read.Reader, read.Bounds[p], read.Bounds[p + 1], read.Own[p]);
  }
  Codebook piece{};
  ReadCodebookRange(read.Reader, records, piece);
  if (piece.CodebookSize > 0) {
    std::memcpy(share.Book + place, piece.Book,
                static_cast<std::size_t>(piece.CodebookSize) * sizeof(BookNode));
  }
  share.TotalFreq = static_cast<int>(static_cast<std::uint32_t>(share.TotalFreq) +
                                     static_cast<std::uint32_t>(piece.TotalFreq));
  // The nodes now belong to the share: only the piece's Book goes.
  deallocate(piece.Book);
}

// Settles every piece's records and reads this rank's; returns the sum of
// their frequencies. A malformed record of the set ends the run here, on every
// rank alike.
std::int64_t ReadOwnRecords(RankShare& share, RangeRead& read) {
  CodebookShareReader& reader = read.Reader;
  auto* records = allocatetyped<RangeRecords>(std::max(read.Ranges, 1), kSource, __LINE__);
  const RecordFault fault =
      ResolveRanges(reader.Layout, read.Summaries, read.Ranges, reader.Layout.Start, 0, records);
  if (fault.Kind != kNoFault) ReportCodebookFault(reader, fault);
  const RangeRecords* own = records + read.Mine;
  std::int64_t count = 0;
  for (int p = 0; p < read.Pieces; ++p) count += own[p].Records;
  MakeShare(share.Header, count, share.Records);
  // Past every record of the set where this rank has no range: the ranks
  // before hold them all.
  share.First = read.Pieces > 0 ? own[0].FirstIndex : share.Header.CodebookSize;
  // The last piece first: its bytes are still in the reader.
  for (int p = read.Pieces - 1; p >= 0; --p)
    ReadPiece(read, p, own[p], own[p].FirstIndex - share.First, share.Records);
  deallocate(records);
  const std::int64_t total = reader.TotalFreq;
  CloseCodebookShares(reader, share.Header);
  return total;
}

void FreeRangeRead(RangeRead& read) {
  for (int p = 0; p < read.Pieces; ++p) FreeRangeSummary(read.Own[p]);
  deallocate(read.Own);
  deallocate(read.Bounds);
  deallocate(read.Entries);
  deallocate(read.Summaries);
  deallocate(read.Words);
}

}  // namespace

void ReadRankShare(const char* name, RankShare& share) {
  share = RankShare{};
  RangeRead read{};
  RunStep(true, [&] { ScanOwnPieces(name, share, read); });
  if (share.Unranged) {
    RunStep(true, [&] { CloseCodebookShares(read.Reader, share.Header); });
    return;
  }
  GatherSummaries(read);
  std::int64_t total = 0;
  RunStep(true, [&] { total = ReadOwnRecords(share, read); });
  FreeRangeRead(read);
  auto sum = static_cast<std::uint64_t>(total);
  SumWords(&sum, 1);
  RunStep(true, [&] { SetTotalFreq(share.Header, static_cast<std::int64_t>(sum), read.Version); });
}

void SetPieceBytes(std::int64_t bytes) { piecebytes = bytes == 0 ? kPieceBytes : bytes; }

void FreeRankShare(RankShare& share) {
  FreeCodebook(share.Records);
  FreeCodebook(share.Header);
}
