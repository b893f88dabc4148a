/*
 * Finds each code vector's nearest training vector while the training set arrives in shares, then
 * turns the merged pairs into the totals of the second direction. Pairs start as unknown, each
 * share's search is folded into them, and pairs gathered apart are folded together in the same
 * way. One comparison, Replaces, decides every fold, so the same starts must be passed for a run
 * throughout. The totals come last, once every share has been folded in.
 */
#include "cb/shares/nearestpairs.h"

#include <algorithm>

#include "cb/errorsum.h"
#include "cb/measure.h"
#include "cb/search.h"
#include "memctrl/counted.h"

namespace {

std::uint64_t AbsoluteDifference(const int* a, const int* b, int n) {
  std::uint64_t sum = 0;
  for (int j = 0; j < n; j++) {
    // Widened before subtracting: the difference of two ints, such as 2^31 - 1 and -2^31, does not
    // fit in an int.
    const std::int64_t difference = static_cast<std::int64_t>(a[j]) - b[j];
    sum += static_cast<std::uint64_t>(difference < 0 ? -difference : difference);
  }
  return sum;
}

// True when candidate replaces best for a search that starts at start.
bool Replaces(const NearestPair& candidate, const NearestPair& best, int start) {
  if (candidate.Index < 0) return false;
  if (best.Index < 0 || candidate.Distance < best.Distance) return true;
  // With start 7 and equal distances, a candidate at 7 replaces a best at 3, a best at 7 stays,
  // and between 3 and 5 the lower index 3 wins.
  if (candidate.Distance > best.Distance || best.Index == start) return false;
  return candidate.Index == start || candidate.Index < best.Index;
}

}  // namespace

void ClearNearestPairs(NearestPair* pairs, int count) {
  std::fill(pairs, pairs + count, NearestPair{-1, 0, 0, 0});
}

void AddShareNearestPairs(const Share& share, const Codebook& codebook, const int* starts,
                          NearestPair* pairs) {
  const Codebook& records = *share.Records;
  const int count = codebook.CodebookSize;
  if (records.CodebookSize == 0 || count == 0) return;
  UnclearedVector<int, "modules/cb"> local(count), nearest(count);
  UnclearedVector<std::int64_t, "modules/cb"> distances(count);
  for (int j = 0; j < count; ++j) {
    // For a share with First 100 and 50 records, start 130 becomes local 30, while start 40
    // becomes -60 and falls back to 0. Record 0 as the start keeps the tie rule intact, being also
    // the lowest index of the share.
    const int start = starts[j] - share.First;
    local[j] = start >= 0 && start < records.CodebookSize ? start : 0;
  }
  // The roles are swapped here: the code vectors are the ones searched for, and the share's
  // records are the candidates.
  SearchTrainingSet(codebook, records, local.data(), true, *MeasureOfType(kDistanceMSE),
                    nearest.data(), distances.data());
  const int vectorsize = VectorSize(codebook);
  for (int j = 0; j < count; ++j) {
    const int* code = Vector(codebook, j);
    const int* training = Vector(records, nearest[j]);
    // The search counts from the share's first record, so First is added back; indices of
    // different shares could not be compared otherwise.
    const NearestPair found{share.First + nearest[j], distances[j],
                            ExactSquaredDistance(training, code, vectorsize),
                            AbsoluteDifference(code, training, vectorsize)};
    if (Replaces(found, pairs[j], starts[j])) pairs[j] = found;
  }
}

void MergeNearestPairs(NearestPair* into, const NearestPair* from, const int* starts, int count) {
  for (int j = 0; j < count; ++j) {
    if (Replaces(from[j], into[j], starts[j])) into[j] = from[j];
  }
}

// FinishRunFigures must have filled figures before this call: it resets the whole record, and the
// mean figures set here cover the forward totals too.
void AddBackwardFigures(const NearestPair* pairs, const Codebook& codebook, RunFigures& figures) {
  PairingTotals& totals = figures.Totals[kBackward];
  totals = PairingTotals{};
  totals.Entries = codebook.CodebookSize;
  totals.TotalFreq = codebook.TotalFreq;
  totals.Divisor = WeightedDivisor(codebook);
  for (int j = 0; j < codebook.CodebookSize; ++j) {
    const int freq = VectorFreq(codebook, j);
    AddWeightedDistance(totals.Error, pairs[j].Squared, freq);
    // The product of a 64-bit sum and a frequency can pass 64 bits. A code vector of frequency 0
    // gives 0 and so counts as equal.
    const Int128 absolute = static_cast<Int128>(pairs[j].Absolute) * freq;
    if (absolute == 0) totals.Equal++;
    totals.AbsoluteError += absolute;
  }
  figures.Directions = 2;
  SetMeanFigures(figures, VectorSize(codebook));
}
