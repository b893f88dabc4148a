#include "cb/refill.h"

#include <cassert>
#include <cstdint>

#include "cb/distance.h"
#include "memctrl/counted.h"

namespace {

// Distance x frequency; a product beyond the 64-bit range stays at its limit.
std::int64_t WeightedDistortion(std::int64_t distance, int freq) {
  if (freq == 0) return 0;
  std::int64_t magnitude = freq < 0 ? -static_cast<std::int64_t>(freq) : freq;
  if (distance > kNoBound / magnitude) return freq < 0 ? -kNoBound : kNoBound;
  return distance * freq;
}

}  // namespace

void FillEmptyPartitions(const Codebook& trainingset, Codebook& codebook,
                         Partitioning& partitioning) {
  int empty = 0;
  for (int p = 0; p < partitioning.NumberOfPartitions; p++)
    if (partitioning.Accumulator[p].Freq == 0) empty++;
  if (empty == 0) return;
  assert(codebook.AllocatedSize >= partitioning.NumberOfPartitions);

  // The candidates with the largest distortions, in descending order; among
  // equal distortions the lower vector number stays in front, and a newcomer
  // equal to the smallest kept one does not displace it.
  CountedVector<int, "modules/cb"> candidate(empty + 1);
  CountedVector<std::int64_t, "modules/cb"> distortion(empty + 1);
  int count = 0;
  int vectorsize = VectorSize(trainingset);
  for (int i = 0; i < trainingset.CodebookSize; i++) {
    int p = partitioning.PartitionIndex[i];
    assert(p >= 0 && p < partitioning.NumberOfPartitions);
    std::int64_t w =
        WeightedDistortion(VectorDistance(codebook.Book[p].Vector, Vector(trainingset, i),
                                          vectorsize, kNoBound, kDistanceMSE),
                           VectorFreq(trainingset, i));
    int position = count;
    while (position > 0 && distortion[position - 1] < w) {
      candidate[position] = candidate[position - 1];
      distortion[position] = distortion[position - 1];
      position--;
    }
    candidate[position] = i;
    distortion[position] = w;
    if (count < empty) count++;  // else the last entry falls out
  }

  // Distortions are not revised as vectors move: a partition emptied here is
  // refilled only when its number is still ahead of p.
  for (int p = 0, q = 0; p < partitioning.NumberOfPartitions && q < count; p++) {
    if (partitioning.Accumulator[p].Freq != 0) continue;
    int t = candidate[q];
    int old = partitioning.PartitionIndex[t];
    CopyNode(trainingset.Book[t], codebook.Book[p], vectorsize);
    ChangePartition(trainingset, partitioning, p, t);
    UpdateCentroid(partitioning, old, codebook.Book[old]);
    q++;
  }
}
