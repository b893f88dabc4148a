#include "tablesteps.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "cb/dissimilarity/dissimilarity.h"
#include "cb/figures/pairing.h"
#include "memctrl/memctrl.h"
#include "memctrl/parallel.h"
#include "modulecall.h"

namespace {

constexpr const char* kSource = "python/tablesteps";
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
  int* list = allocatetyped<int>(std::max(count, 1), kSource, __LINE__);
  for (int first = 0; first < count;) {
    int end = first;
    std::int64_t pairs = 0;
    while (end < count) {
      const std::int64_t more = PairsOf(std::max(partitioning.PartitionSize[end], 0));
      if (end > first && pairs + more > budget) break;
      pairs += more;
      end++;
    }
    std::iota(list, list + (end - first), first);
    ListedPartitionDissimilarities(trainingset, partitioning, list, end - first, out + first);
    first = end;
    CheckSignals();
  }
  deallocate(list);
}

}  // namespace

double TableInSteps(const Codebook& trainingset, const Codebook& codebook,
                    const Partitioning& partitioning, const int* labels, PartitionRow* rows) {
  const int count = codebook.CodebookSize;
  const int vectorsize = VectorSize(codebook);
  auto* totals = allocatetyped<PartitionTotals>(std::max(count, 1), kSource, __LINE__);
  auto* dissimilarities = allocatetyped<double>(std::max(count, 1), kSource, __LINE__);
  PartitionTotalsOf(trainingset, &codebook, labels, count, totals);
  CheckSignals();
  DissimilaritiesInSteps(trainingset, partitioning, count, dissimilarities);
  // The rows and the average as the module's table forms them, in row order.
  double weighted = 0.0;
  for (int p = 0; p < count; ++p) {
    PartitionRow& row = rows[p];
    row.Freq = totals[p].Freq;
    row.Uniq = static_cast<int>(totals[p].Uniq);
    row.SquaredError = totals[p].SquaredError;
    row.MSE = row.Freq == 0 ? 0.0
                            : ToDouble(row.SquaredError) /
                                  (static_cast<double>(vectorsize) * static_cast<double>(row.Freq));
    row.Dissimilarity = dissimilarities[p];
    weighted += row.Dissimilarity * static_cast<double>(row.Freq);
  }
  deallocate(dissimilarities);
  deallocate(totals);
  return weighted / static_cast<double>(trainingset.TotalFreq);
}
