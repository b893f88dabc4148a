/*
 * Keeps a partitioning consistent while vectors move between partitions: the index of each vector,
 * the linked lists, the sizes and the running sums change together. AllocatePartitioning builds
 * empty slots, and CreateNewPartitioning or PutAllInOwnPartition fills them. Later moves go
 * through ChangePartition and JoinPartitions, which adjust the sums by one vector's share at a
 * time, so PartitionCentroid can read a centroid straight from the accumulator. Slots from
 * NumberOfPartitions up to AllocatedPartitions are spare room that can come into use without a new
 * allocation.
 */
#include "cb/partition.h"

#include <omp.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "interfc/messages.h"
#include "memctrl/counted.h"
#include "memctrl/memctrl.h"
#include "memctrl/parallel.h"

namespace {

constexpr const char* kSource = "modules/cb";

// Resets only what belongs to the slot. PartitionIndex and NextVector of former members are left
// alone, so it suits slots that are new or out of use, not one whose vectors still count on it.
void EmptySlot(Partitioning& record, int p) {
  record.FirstVector[p] = -1;
  for (int k = 0; k < record.VectorSize; k++) record.Accumulator[p].Sum[k] = 0;
  record.Accumulator[p].Freq = 0;
  record.PartitionSize[p] = 0;
}

// Each slot has its own array, so a slot can be handed to a larger Accumulator array by copying
// one pointer.
std::int64_t* CreateSums(int vectorsize) {
  return allocatetyped<std::int64_t>(vectorsize, kSource, __LINE__);
}

// The sums are kept in two's-complement arithmetic that wraps instead of
// overflowing: for every realistic set they are the exact sums, and in any case
// a vector that leaves takes away exactly what it brought, so an emptied
// partition is back at 0.
void AddWrapping(std::int64_t& sum, std::int64_t term) {
  // Signed overflow is undefined in C++, while unsigned addition wraps, hence the detour through
  // the unsigned type.
  sum =
      static_cast<std::int64_t>(static_cast<std::uint64_t>(sum) + static_cast<std::uint64_t>(term));
}
void AddWrapping(int& sum, int term) {
  // For example, 2147483647 plus 1 becomes -2147483648, and adding -1 afterwards gives 2147483647
  // again.
  sum = static_cast<int>(static_cast<unsigned>(sum) + static_cast<unsigned>(term));
}

// Adds (sign 1) or subtracts (sign -1) the share of training vector v; a
// product of a 32-bit element and a 32-bit frequency always fits 64 bits.
void AccumulateVector(const Codebook& trainingset, Partitioning& record, int p, int v, int sign) {
  // The sign is folded into the frequency, so one loop serves both directions: a vector of Freq 3
  // with an element 5 adds 15 on entry and -15 on leaving. The list links and PartitionIndex are
  // the caller's business.
  const int* vector = Vector(trainingset, v);
  std::int64_t freq = sign * static_cast<std::int64_t>(VectorFreq(trainingset, v));
  std::int64_t* sum = record.Accumulator[p].Sum;
  for (int k = 0; k < record.VectorSize; k++) AddWrapping(sum[k], freq * vector[k]);
  AddWrapping(record.Accumulator[p].Freq, static_cast<int>(freq));
  record.PartitionSize[p] += sign;
}

// Threads for a pass over the vectors that keeps a share of VectorSize + 1
// words per thread: as many as the work is worth, and no more than one per
// 1024 vectors, so the shares stay small beside the set.
int FillThreads(int vectors, int vectorsize) {
  return ThreadsFor(vectors, vectorsize, vectors / 1024);
}

}  // namespace

void CheckAtLeastOnePartition(int n) {
  if (n < 1) {
    ErrorMessage("ERROR: Number of partitions should be at least 1 (was %d).\n", n);
    ExitProcess(-1);
  }
}

// Pointers already held by the record are overwritten without being freed, so it must own no
// blocks on entry.
void AllocatePartitioning(Partitioning& record, const Codebook& trainingset, int n) {
  CheckAtLeastOnePartition(n);
  SetVerString(record.VersionString, kFileTypePartitioning);
  record.NumberOfPartitions = n;
  record.TrainingSetSize = trainingset.CodebookSize;
  record.PartitionIndex = allocatetyped<int>(record.TrainingSetSize, kSource, __LINE__);
  record.NextVector = allocatetyped<int>(record.TrainingSetSize, kSource, __LINE__);
  record.FirstVector = allocatetyped<int>(n, kSource, __LINE__);
  record.PartitionSize = allocatetyped<int>(n, kSource, __LINE__);
  record.VectorSize = VectorSize(trainingset);
  record.AllocatedPartitions = n;
  record.Accumulator = allocatetyped<::Accumulator>(n, kSource, __LINE__);
  // The Sum arrays must exist before the EmptySlot loop below, which writes zeros through them.
  for (int p = 0; p < n; p++) record.Accumulator[p].Sum = CreateSums(record.VectorSize);
  std::snprintf(record.GenerationMethod, kTextFieldSize, "%s", trainingset.GenerationMethod);
  for (int p = 0; p < n; p++) EmptySlot(record, p);
}

void CreateNewPartitioning(Partitioning& record, const Codebook& trainingset, int n) {
  // Every vector starts in partition 0, so there must be one.
  AllocatePartitioning(record, trainingset, n);

  // Partition 0 lists the vectors in ascending order; no vectors, no list.
  const int count = record.TrainingSetSize;
  // Without this return the last line of the function would write to NextVector[-1].
  if (count == 0) return;
  const int vectorsize = record.VectorSize;
  // Each thread sums a range of the vectors; the sums wrap, so the ranges'
  // shares add up to the same value in any order.
  const int threads = FillThreads(count, vectorsize);
  // One row per thread: vectorsize element sums, then one word for the frequency sum.
  CountedVector<std::uint64_t, "modules/cb"> shares(static_cast<std::size_t>(threads) *
                                                    (vectorsize + 1));
  // The runtime may grant fewer threads than requested, so the ranges are cut by the real team
  // size; otherwise some vectors would belong to no thread.
  int team = 1;
#pragma omp parallel num_threads(threads)
  {
#pragma omp single
    // The barrier that ends the single construct makes every thread wait until team is set, before
    // it is used for the ranges.
    team = omp_get_num_threads();
    const int t = omp_get_thread_num();
    // The ranges meet without gap or overlap, since each one ends where the next begins: 10
    // vectors on 3 threads give 0-2, 3-5 and 6-9. The product is formed in 64 bits because count *
    // t can exceed an int.
    const int first = static_cast<int>(static_cast<std::int64_t>(count) * t / team);
    const int last = static_cast<int>(static_cast<std::int64_t>(count) * (t + 1) / team);
    std::uint64_t* sum = shares.data() + static_cast<std::int64_t>(t) * (vectorsize + 1);
    for (int i = first; i < last; i++) {
      record.PartitionIndex[i] = 0;
      // The last vector gets the invalid successor count here; it is replaced by -1 after the
      // parallel region.
      record.NextVector[i] = i + 1;
      const int* vector = Vector(trainingset, i);
      const std::int64_t freq = VectorFreq(trainingset, i);
      if (freq == 1) {  // most vectors of most sets: additions alone, which vectorise
        for (int k = 0; k < vectorsize; k++) sum[k] += static_cast<std::uint64_t>(vector[k]);
      } else {
        for (int k = 0; k < vectorsize; k++)
          sum[k] += static_cast<std::uint64_t>(freq * static_cast<std::int64_t>(vector[k]));
      }
      sum[vectorsize] += static_cast<std::uint64_t>(freq);
    }
  }
  ::Accumulator& zero = record.Accumulator[0];
  for (int t = 0; t < team; t++) {
    const std::uint64_t* sum = shares.data() + static_cast<std::int64_t>(t) * (vectorsize + 1);
    for (int k = 0; k < vectorsize; k++)
      AddWrapping(zero.Sum[k], static_cast<std::int64_t>(sum[k]));
    // Cutting the 64-bit sum to its low 32 bits gives the same value as adding the frequencies one
    // by one with the wrapping int addition.
    AddWrapping(zero.Freq, static_cast<int>(static_cast<std::uint32_t>(sum[vectorsize])));
  }
  record.PartitionSize[0] = count;
  record.FirstVector[0] = 0;
  record.NextVector[count - 1] = -1;
}

// The Sum arrays go first, because they are reachable only through Accumulator. The loop runs over
// the allocated slots, not just those in use, since spare slots own arrays too.
void FreePartitioning(Partitioning& record) {
  for (int p = 0; p < record.AllocatedPartitions; p++) deallocate(record.Accumulator[p].Sum);
  deallocateandclear(record.PartitionIndex, record.FirstVector, record.NextVector,
                     record.PartitionSize, record.Accumulator);
  record.AllocatedPartitions = 0;
  record.NumberOfPartitions = 0;
  record.TrainingSetSize = 0;
}

// A deep copy into blocks the destination already owns; nothing is allocated, so the destination
// needs enough slots and the same training set size and vector size. Equal sizes are all that is
// compared, not the vectors themselves.
void CopyPartitioning(const Partitioning& source, Partitioning& destination) {
  if (destination.AllocatedPartitions < source.NumberOfPartitions) {
    ErrorMessage("ERROR: Destination partitioning is too small (%d -> %d).\n",
                 source.NumberOfPartitions, destination.AllocatedPartitions);
    ExitProcess(-1);
  }
  if (source.TrainingSetSize != destination.TrainingSetSize ||
      source.VectorSize != destination.VectorSize) {
    ErrorMessage("ERROR: Partitionings are not for same training set.\n");
    ExitProcess(-1);
  }
  // Besides saving work, this keeps memcpy from being called with overlapping source and
  // destination.
  if (&source == &destination) return;
  std::memcpy(destination.VersionString, source.VersionString, kTextFieldSize);
  destination.NumberOfPartitions = source.NumberOfPartitions;
  std::memcpy(destination.GenerationMethod, source.GenerationMethod, kTextFieldSize);
  for (int i = 0; i < source.TrainingSetSize; i++) {
    destination.PartitionIndex[i] = source.PartitionIndex[i];
    destination.NextVector[i] = source.NextVector[i];
  }
  for (int p = 0; p < source.NumberOfPartitions; p++) {
    destination.FirstVector[p] = source.FirstVector[p];
    for (int k = 0; k < source.VectorSize; k++)
      destination.Accumulator[p].Sum[k] = source.Accumulator[p].Sum[k];
    destination.Accumulator[p].Freq = source.Accumulator[p].Freq;
    destination.PartitionSize[p] = source.PartitionSize[p];
  }
  // Leftovers of the destination's former partitions are cleared, because
  // IncreaseNumberOfPartitions brings spare slots into use without emptying them.
  for (int p = source.NumberOfPartitions; p < destination.AllocatedPartitions; p++)
    EmptySlot(destination, p);
}

// Sets the number in use to n, which may also be lower than before. New blocks are made only when
// n exceeds the allocated slots; PartitionIndex and NextVector are sized by the training set and
// stay as they are.
void IncreaseNumberOfPartitions(Partitioning& record, int n) {
  if (record.AllocatedPartitions >= n) {
    // Slots coming into use are empty already; slots falling out are kept as they are.
    record.NumberOfPartitions = n;
    return;
  }
  int* first = allocatetyped<int>(n, kSource, __LINE__);
  int* size = allocatetyped<int>(n, kSource, __LINE__);
  ::Accumulator* accumulator = allocatetyped<::Accumulator>(n, kSource, __LINE__);
  // Two limits apply: allocated slots pass on their Sum array, but only slots in use keep their
  // contents. With 4 allocated, 3 in use and n = 6, slots 0 to 3 keep their arrays, 4 and 5 get
  // new ones, and 3 to 5 are emptied.
  for (int p = 0; p < n; p++) {
    if (p < record.AllocatedPartitions) {
      accumulator[p] = record.Accumulator[p];  // takes over the Sum array
    } else {
      accumulator[p].Sum = CreateSums(record.VectorSize);
    }
    if (p < record.NumberOfPartitions) {
      first[p] = record.FirstVector[p];
      size[p] = record.PartitionSize[p];
    } else {
      first[p] = -1;
      size[p] = 0;
      accumulator[p].Freq = 0;
      for (int k = 0; k < record.VectorSize; k++) accumulator[p].Sum[k] = 0;
    }
  }
  deallocate(record.FirstVector);
  deallocate(record.PartitionSize);
  // Frees the array of accumulators alone; the Sum arrays it pointed to now belong to the new one.
  deallocate(record.Accumulator);
  record.FirstVector = first;
  record.PartitionSize = size;
  record.Accumulator = accumulator;
  record.AllocatedPartitions = n;
  record.NumberOfPartitions = n;
}

// Vector i becomes the sole member of partition i. Lists and sums are overwritten rather than
// updated, so the earlier assignment of the vectors does not matter.
void PutAllInOwnPartition(const Codebook& trainingset, Partitioning& record) {
  IncreaseNumberOfPartitions(record, trainingset.CodebookSize);
  for (int i = 0; i < trainingset.CodebookSize; i++) {
    record.PartitionIndex[i] = i;
    record.FirstVector[i] = i;
    record.NextVector[i] = -1;
    const int* vector = Vector(trainingset, i);
    std::int64_t freq = VectorFreq(trainingset, i);
    for (int k = 0; k < record.VectorSize; k++) record.Accumulator[i].Sum[k] = freq * vector[k];
    record.Accumulator[i].Freq = VectorFreq(trainingset, i);
    record.PartitionSize[i] = 1;
  }
}

// Unlinks v from its partition, if it has one, and puts it at the head of the new one; -1 as the
// new partition leaves it in none. Moving a vector to the partition it is already in brings it to
// the head of that list.
void ChangePartition(const Codebook& trainingset, Partitioning& record, int newpartition, int v) {
  assert(v >= 0 && v < record.TrainingSetSize);
  assert(newpartition >= -1 && newpartition < record.AllocatedPartitions);
  int old = record.PartitionIndex[v];
  if (old != -1) {
    if (record.FirstVector[old] == v) {
      record.FirstVector[old] = record.NextVector[v];
    } else {
      // The list is singly linked, so the predecessor must be found by walking from the head.
      // Removal therefore costs time in proportion to the position of v, and is immediate for the
      // head.
      int member = record.FirstVector[old];
      while (record.NextVector[member] != v) {
        member = record.NextVector[member];
        assert(member != -1 && "vector missing from the list of its partition");
      }
      record.NextVector[member] = record.NextVector[v];
    }
    record.PartitionIndex[v] = -1;
    record.NextVector[v] = -1;
    AccumulateVector(trainingset, record, old, v, -1);
  }
  if (newpartition != -1) {
    record.PartitionIndex[v] = newpartition;
    // With the list 7, 2 and v = 5 the result is 5, 7, 2.
    record.NextVector[v] = record.FirstVector[newpartition];
    record.FirstVector[newpartition] = v;
    AccumulateVector(trainingset, record, newpartition, v, 1);
  }
}

// Merges source into target and closes the gap in the numbering. When target is the last partition
// and source is not, the merged partition ends up under the number source: joining source 1 into
// target 4 of 5 partitions leaves the result in partition 1.
void JoinPartitions(const Codebook& trainingset, Partitioning& record, int target, int source) {
  assert(target != source);
  // The source's list goes to the end of the target's, in its own order.
  if (record.FirstVector[target] == -1) {
    record.FirstVector[target] = record.FirstVector[source];
  } else {
    int last = record.FirstVector[target];
    while (record.NextVector[last] != -1) last = record.NextVector[last];
    record.NextVector[last] = record.FirstVector[source];
  }
  // The spliced part still ends with -1, so walking from the source's head visits just its own
  // members. Their links are already right; only index, sums and sizes remain to be moved.
  for (int v = record.FirstVector[source]; v != -1; v = record.NextVector[v]) {
    record.PartitionIndex[v] = target;
    AccumulateVector(trainingset, record, source, v, -1);
    AccumulateVector(trainingset, record, target, v, 1);
  }
  // Must come before the renumbering below: ChangePartition links in front of this head, and a
  // stale one would tie the moved vectors to the target's list.
  record.FirstVector[source] = -1;

  // The last partition takes the freed number; its members arrive in reversed order.
  int last = record.NumberOfPartitions - 1;
  if (source != last) {
    // Taking the head each time spares the walk for a predecessor, and the loop ends because every
    // call shortens the list by one.
    while (record.FirstVector[last] != -1)
      ChangePartition(trainingset, record, source, record.FirstVector[last]);
  }
  record.NumberOfPartitions--;
}

void PartitionCentroid(const Partitioning& record, int p, BookNode& node) {
  int freq = record.Accumulator[p].Freq;
  // Freq is the divisor of every mean below, so an empty partition has no centroid and ends the
  // process.
  if (freq <= 0) {
    ErrorMessage("ERROR: PartitionCentroid Pindex=%i CCFreq=%i\n", p, freq);
    ExitProcess(-1);
  }
  std::int64_t total = 0;
  for (int k = 0; k < record.VectorSize; k++) {
    node.Vector[k] = RoundedMean(record.Accumulator[p].Sum[k], freq);
    // The mean of the vector is taken from the rounded elements, so it agrees with the stored
    // vector and not with the raw sums.
    total += node.Vector[k];
  }
  node.Freq = freq;
  node.VectorMean = RoundedMean(total, record.VectorSize);
}

// Tests Freq first because PartitionCentroid would end the process for an empty partition; here
// the node keeps its old vector and mean.
void UpdateCentroid(const Partitioning& record, int p, BookNode& node) {
  if (record.Accumulator[p].Freq > 0)
    PartitionCentroid(record, p, node);
  else
    node.Freq = 0;
}
