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

// Words of a summary as it travels: Begin, End, Entries, then every entry's
// seven words.
constexpr int kSummaryHead = 3;
constexpr int kEntryWords = static_cast<int>(sizeof(RangeEntry) / 8);
static_assert(sizeof(RangeEntry) == 7 * 8, "a range entry is seven words");

struct RangeRead {
  CodebookShareReader Reader;
  RangeSummary Summary;
  std::int64_t Begin;
  std::int64_t End;  // Begin == End: no range for this rank
  // Every rank's summary, in rank order (ranks without a range left out).
  std::int64_t* Words;
  RangeSummary* Summaries;
  RangeEntry* Entries;
  int Ranges;
  int Mine;  // this rank's place among them; -1 without a range
};

// The byte range of rank r among `ranks` of the records' bytes.
void RangeOfRank(const RecordLayout& layout, int r, int ranks, RangeRead& read) {
  const std::int64_t size = layout.FileEnd - layout.Start;
  read.Begin = layout.Start + size * r / ranks;
  read.End = layout.Start + size * (r + 1) / ranks;
}

void ScanOwnRange(const char* name, RankShare& share, RangeRead& read) {
  OpenCodebookShares(name, share.Header, read.Reader);
  const RecordLayout& layout = read.Reader.Layout;
  share.Unranged = LongestRecordBytes(layout) > kLongestShareRecord || layout.FileEnd < 0;
  if (share.Unranged) return;
  RangeOfRank(layout, ThisRank(), RankCount(), read);
  if (read.Begin == read.End) return;
  CreateRangeSummary(layout, read.Summary);
  ScanCodebookRange(read.Reader, read.Begin, read.End, read.Summary);
}

// Every rank's summary to every rank.
void GatherSummaries(RangeRead& read) {
  const bool ranged = read.Begin < read.End;
  const std::int64_t entries = ranged ? read.Summary.Entries : 0;
  const std::int64_t count = ranged ? kSummaryHead + entries * kEntryWords : 0;
  auto* mine = allocatetyped<std::int64_t>(std::max<std::int64_t>(count, 1), kSource, __LINE__);
  if (ranged) {
    mine[0] = read.Summary.Begin;
    mine[1] = read.Summary.End;
    mine[2] = entries;
    std::memcpy(mine + kSummaryHead, read.Summary.Entry, static_cast<std::size_t>(entries) * 8 *
                                                             kEntryWords);
  }
  const int ranks = RankCount();
  auto* counts = allocatetyped<std::int64_t>(ranks, kSource, __LINE__);
  const std::int64_t total = GatherCounts(count, counts);
  read.Words = allocatetyped<std::int64_t>(std::max<std::int64_t>(total, 1), kSource, __LINE__);
  GatherRecords(mine, count, 8, counts, read.Words);
  read.Summaries = allocatetyped<RangeSummary>(ranks, kSource, __LINE__);
  read.Entries = allocatetyped<RangeEntry>(std::max<std::int64_t>(total / kEntryWords, 1), kSource,
                                           __LINE__);
  read.Ranges = 0;
  read.Mine = -1;
  std::int64_t at = 0;
  std::int64_t entry = 0;
  for (int r = 0; r < ranks; at += counts[r], ++r) {
    if (counts[r] == 0) continue;
    if (r == ThisRank()) read.Mine = read.Ranges;
    const std::int64_t n = read.Words[at + 2];
    std::memcpy(read.Entries + entry, read.Words + at + kSummaryHead,
                static_cast<std::size_t>(n) * 8 * kEntryWords);
    read.Summaries[read.Ranges++] =
        RangeSummary{read.Words[at], read.Words[at + 1], static_cast<int>(n), static_cast<int>(n),
                     read.Entries + entry, nullptr};
    entry += n;
  }
  deallocate(counts);
  deallocate(mine);
}

// A share of no records, with the set's header fields.
void EmptyShare(const Codebook& header, Codebook& records) {
  records = Codebook{};
  CopyCodebookHeader(header, records);
  records.CodebookSize = 0;
  records.TotalFreq = 0;
}

// Settles every range's records and reads this rank's; returns the sum of
// their frequencies. A malformed record of the set ends the run here, on every
// rank alike.
std::int64_t ReadOwnRecords(RankShare& share, RangeRead& read) {
  CodebookShareReader& reader = read.Reader;
  auto* records = allocatetyped<RangeRecords>(std::max(read.Ranges, 1), kSource, __LINE__);
  const RecordFault fault = ResolveRanges(reader.Layout, read.Summaries, read.Ranges,
                                          reader.Layout.Start, 0, records);
  if (fault.Kind != kNoFault) ReportCodebookFault(reader, fault);
  std::int64_t total = 0;
  if (read.Mine >= 0) {
    share.Records = Codebook{};
    ReadCodebookRange(reader, records[read.Mine], share.Records);
    share.First = records[read.Mine].FirstIndex;
    total = reader.TotalFreq;
  } else {
    EmptyShare(share.Header, share.Records);
    // Past every record of the set: the ranks before hold them all.
    share.First = share.Header.CodebookSize;
  }
  deallocate(records);
  if (read.Begin < read.End) FreeRangeSummary(read.Summary);
  CloseCodebookShares(reader, share.Header);
  return total;
}

void FreeRangeRead(RangeRead& read) {
  deallocate(read.Entries);
  deallocate(read.Summaries);
  deallocate(read.Words);
}

}  // namespace

void ReadRankShare(const char* name, RankShare& share) {
  share = RankShare{};
  RangeRead read{};
  RunStep(true, [&] { ScanOwnRange(name, share, read); });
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
  RunStep(true, [&] {
    SetTotalFreq(share.Header, static_cast<std::int64_t>(sum), VersionNumber(share.Header.VersionString));
  });
}

void FreeRankShare(RankShare& share) {
  FreeCodebook(share.Records);
  FreeCodebook(share.Header);
}
