#include "tablesteps.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "cb/dissimilarity/dissimilarity.h"
#include "cb/figures/pairing.h"
#include "memctrl/counted.h"
#include "memctrl/parallel.h"
#include "modulecall.h"

namespace {

template <typename T>
using Scratch = CountedVector<T, "python/tablesteps">;

// Pairs per thread in a batch: about a tenth of a second at a nanosecond or
// two a pair.
constexpr std::int64_t kPairsPerThreadStep = std::int64_t{1} << 26;

std::int64_t PairsOf(std::int64_t entries) { return entries * (entries - 1) / 2; }

// The dissimilarities of partitions 0 .. count - 1 into out, a batch of
// consecutive partitions at a time (at least one, else as many as the pair
// budget takes), signals checked after each.
void DissimilaritiesInSteps(const Codebook& trainingset, const Partitioning& partitioning,
                            int count, double* out) {
  const std::int64_t budget = kPairsPerThreadStep * MaxThreads();
  Scratch<int> list(std::max(count, 1));
  for (int first = 0; first < count;) {
    int end = first;
    std::int64_t pairs = 0;
    while (end < count) {
      const std::int64_t more = PairsOf(std::max(partitioning.PartitionSize[end], 0));
      if (end > first && pairs + more > budget) break;
      pairs += more;
      end++;
    }
    std::iota(list.begin(), list.begin() + (end - first), first);
    ListedPartitionDissimilarities(trainingset, partitioning, list.data(), end - first,
                                   out + first);
    first = end;
    CheckSignals();
  }
}

}  // namespace

void TableInSteps(const Codebook& trainingset, const Codebook& codebook,
                  const Partitioning& partitioning, const int* labels, RunFigures& figures) {
  const int count = codebook.CodebookSize;
  Scratch<PartitionTotals> totals(std::max(count, 1));
  Scratch<double> dissimilarities(std::max(count, 1));
  PartitionTotalsOf(trainingset, &codebook, labels, count, totals.data());
  CheckSignals();
  DissimilaritiesInSteps(trainingset, partitioning, count, dissimilarities.data());
  // The rows and the average as the module's table forms them.
  SetTableRows(figures, totals.data(), count, VectorSize(codebook));
  SetDissimilarities(figures, dissimilarities.data(), trainingset.TotalFreq);
}
