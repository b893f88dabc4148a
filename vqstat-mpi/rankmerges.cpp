/*
 * Adds up or compares the totals each rank computed on its own share, so that all ranks end with
 * the same values. A merge packs fields into arrays of 64-bit words, hands them to the transport
 * and unpacks the result over its input. Signed counts travel as two's complement words, wide
 * integers low word first, and a missing record as a key of all ones, which loses to a real one.
 * The calls are collective, so every rank must make them in the same order and with the same
 * sizes.
 */
#include "vqstat-mpi/rankmerges.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "cb/errorsum.h"
#include "memctrl/memctrl.h"
#include "vqstat-mpi/transport/transport.h"

namespace {

constexpr const char* kSource = "vqstat-mpi";
constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

std::uint64_t Word(std::int64_t value) { return static_cast<std::uint64_t>(value); }
std::int64_t Signed(std::uint64_t word) { return static_cast<std::int64_t>(word); }

// Low word first, as JoinWide reads them back. The unsigned cast keeps the bits of a negative
// value: -1 becomes two words of all ones.
void SplitWide(Int128 value, std::uint64_t* words) {
  const auto bits = static_cast<UInt128>(value);
  words[0] = static_cast<std::uint64_t>(bits);
  words[1] = static_cast<std::uint64_t>(bits >> 64);
}

Int128 JoinWide(const std::uint64_t* words) {
  return static_cast<Int128>((static_cast<UInt128>(words[1]) << 64) | words[0]);
}

// The error totals of all ranks added in rank order, as one rank's records
// merge after another's.
ErrorSum ErrorInRankOrder(ErrorSum mine) {
  const int ranks = RankCount();
  std::uint64_t words[2];
  SplitWide(mine, words);
  auto* counts = allocatetyped<std::int64_t>(ranks, kSource, __LINE__);
  // Each rank gives two 8-byte words, so the total of rank r lands at all + 2 * r.
  std::fill(counts, counts + ranks, 2);
  auto* all = allocatetyped<std::uint64_t>(2 * ranks, kSource, __LINE__);
  GatherRecords(words, 2, 8, counts, all);
  // The sum starts from rank 0's total and goes upward; since it saturates, another order could
  // end on another value.
  ErrorSum total = JoinWide(all);
  for (int r = 1; r < ranks; ++r) AddErrorSum(total, JoinWide(all + 2 * r));
  deallocate(all);
  deallocate(counts);
  return total;
}

void MergeForward(PairingTotals& totals) {
  totals.Error = ErrorInRankOrder(totals.Error);
  std::uint64_t words[6] = {Word(totals.Entries), Word(totals.TotalFreq), Word(totals.Divisor),
                            Word(totals.Equal)};
  SumWords(words, 4);
  SplitWide(totals.AbsoluteError, words + 4);
  // One integer of two words, so a carry crosses between them: low words 2^64 - 1 and 1 give a low
  // word of 0 and add 1 to the high one. SumWords would drop that carry.
  SumWideIntegers(words + 4, 1, 2);
  totals.Entries = Signed(words[0]);
  totals.TotalFreq = Signed(words[1]);
  totals.Divisor = Signed(words[2]);
  totals.Equal = Signed(words[3]);
  totals.AbsoluteError = JoinWide(words + 4);
}

// Freq and Uniq of every row as one array of words, the squared errors as
// another of three-word integers.
void MergeRows(PartitionTotals* rows, int count) {
  // Row p takes words 2p and 2p + 1 here and 3p to 3p + 2 in squares; the copy back below relies
  // on the same places.
  auto* counts = allocatetyped<std::uint64_t>(2 * std::max(count, 1), kSource, __LINE__);
  auto* squares = allocatetyped<std::uint64_t>(3 * std::max(count, 1), kSource, __LINE__);
  for (int p = 0; p < count; ++p) {
    counts[2 * p] = Word(rows[p].Freq);
    counts[2 * p + 1] = Word(rows[p].Uniq);
    std::copy(rows[p].SquaredError.Limb, rows[p].SquaredError.Limb + 3, squares + 3 * p);
  }
  SumWords(counts, 2 * static_cast<std::int64_t>(count));
  SumWideIntegers(squares, count, 3);
  for (int p = 0; p < count; ++p) {
    rows[p].Freq = Signed(counts[2 * p]);
    rows[p].Uniq = Signed(counts[2 * p + 1]);
    std::copy(squares + 3 * p, squares + 3 * p + 3, rows[p].SquaredError.Limb);
  }
  deallocate(squares);
  deallocate(counts);
}

// The lowest index of a record of negative frequency over the ranks, with its
// frequency.
void MergeFirstNegative(ShareFigures& figures) {
  const bool none = figures.FirstNegative < 0;
  // Without a negative record the key is the largest word, so a real index from another rank wins:
  // 7, none and 3 merge to 3. The frequency is no part of the key and only rides along.
  std::uint64_t record[2] = {none ? kNone : Word(figures.FirstNegative),
                             none ? 0 : Word(figures.NegativeFreq)};
  LeastRecords(record, 1, 2, 1);
  figures.FirstNegative = record[0] == kNone ? -1 : static_cast<int>(record[0]);
  figures.NegativeFreq = record[0] == kNone ? 0 : static_cast<int>(Signed(record[1]));
}

}  // namespace

void MergeShareFiguresOverRanks(ShareFigures& figures) {
  MergeForward(figures.Forward);
  if (figures.PartitionRows != nullptr) MergeRows(figures.PartitionRows, figures.Partitions);
  if (figures.SetBits != nullptr) {
    // Counts in two's complement: they add as words.
    static_assert(sizeof(std::int64_t) == sizeof(std::uint64_t));
    auto* words = reinterpret_cast<std::uint64_t*>(figures.SetBits);
    SumWords(words, static_cast<std::int64_t>(figures.Partitions) * figures.VectorSize);
  }
  MergeFirstNegative(figures);
}

void MergeCentroidSumsOverRanks(CentroidSums& sums) {
  const std::int64_t count = static_cast<std::int64_t>(sums.Partitions) * sums.VectorSize;
  SumWords(reinterpret_cast<std::uint64_t*>(sums.Storage), count);
  // The frequencies wrap at 32 bits as a partitioning's do: their low words add.
  auto* freqs = allocatetyped<std::uint64_t>(std::max(sums.Partitions, 1), kSource, __LINE__);
  // Widened without sign, so only the low 32 bits matter after the sum: -1 and 2 travel as 2^32 -
  // 1 and 2, add to 2^32 + 1, and come back as 1.
  for (int p = 0; p < sums.Partitions; ++p)
    freqs[p] = static_cast<std::uint32_t>(sums.Sums[p].Freq);
  SumWords(freqs, sums.Partitions);
  for (int p = 0; p < sums.Partitions; ++p)
    sums.Sums[p].Freq = static_cast<int>(static_cast<std::uint32_t>(freqs[p]));
  deallocate(freqs);
}

void MergeNearestPairsOverRanks(NearestPair* pairs, const int* starts, int count) {
  // Key: the distance, then 0 for the start candidate and 1 for any other,
  // then the index; a code vector without a pair yet has the largest key.
  constexpr int kWords = 6;
  auto* records =
      allocatetyped<std::uint64_t>(kWords * std::max<std::int64_t>(count, 1), kSource, __LINE__);
  // With distance 5 on two ranks, index 9 being the start candidate and index 2 not, the keys are
  // (5, 0, 9) and (5, 1, 2): the start candidate wins despite its higher index.
  for (int j = 0; j < count; ++j) {
    std::uint64_t* r = records + static_cast<std::int64_t>(kWords) * j;
    const NearestPair& pair = pairs[j];
    const bool none = pair.Index < 0;
    r[0] = none ? kNone : Word(pair.Distance);
    r[1] = none ? kNone : (pair.Index == starts[j] ? 0 : 1);
    r[2] = none ? kNone : Word(pair.Index);
    r[3] = none ? 0 : static_cast<std::uint64_t>(pair.Squared);
    r[4] = none ? 0 : static_cast<std::uint64_t>(pair.Squared >> 64);
    r[5] = none ? 0 : pair.Absolute;
  }
  LeastRecords(records, count, kWords, 3);
  for (int j = 0; j < count; ++j) {
    const std::uint64_t* r = records + static_cast<std::int64_t>(kWords) * j;
    // A real index comes from a non-negative int and is never all ones, so this holds only where
    // no rank had a pair.
    if (r[0] == kNone && r[2] == kNone) {
      pairs[j] = NearestPair{-1, 0, 0, 0};
      continue;
    }
    pairs[j] = NearestPair{static_cast<int>(r[2]), Signed(r[0]),
                           (static_cast<WideDistance>(r[4]) << 64) | r[3], r[5]};
  }
  deallocate(records);
}
