#include "cb/shares/partitionpairs.h"

#include <algorithm>

#include "cb/dissimilarity/dissimilarity.h"
#include "cb/partition.h"
#include "cb/partitionmoves.h"
#include "memctrl/memctrl.h"

namespace {

constexpr const char* kSource = "modules/cb";

}  // namespace

void GatheredDissimilarities(const Codebook& records, const int* labels, int first, int count,
                             double* out) {
  if (count <= 0) return;
  const int n = records.CodebookSize;
  auto* local = allocatetyped<int>(std::max(n, 1), kSource, __LINE__);
  for (int i = 0; i < n; ++i) local[i] = labels[i] - first;
  Partitioning partitioning;
  CreateNewPartitioning(partitioning, records, count);
  ChangePartitions(records, partitioning, local);
  PartitionDissimilarities(records, partitioning, count, out);
  FreePartitioning(partitioning);
  deallocate(local);
}
