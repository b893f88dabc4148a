#include "cb/partitionmoves.h"

#include <omp.h>

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "memctrl/counted.h"
#include "memctrl/memctrl.h"
#include "memctrl/parallel.h"

namespace {

constexpr const char* kSource = "modules/cb";

// Unlinks the vectors that move from list q, keeping the others in order.
// Their PartitionIndex, and the sums, still name the old partition.
void UnlinkMovers(Partitioning& record, int q, const int* nearest) {
  int* link = &record.FirstVector[q];
  while (*link != -1) {
    const int v = *link;
    if (nearest[v] != q) {
      *link = record.NextVector[v];
    } else {
      link = &record.NextVector[v];
    }
  }
}

// One thread's share of the moves of its range of vectors, per partition:
// the chain of vectors that moved in (Head the last of them, Tail the first),
// the change of the size, of the frequency and of every sum.
struct Shares {
  int* Head;
  int* Tail;
  int* Size;
  std::uint64_t* Freq;  // wraps, as the partitioning's 32-bit sum does
  std::uint64_t* Sum;   // VectorSize per partition
};

void AddVector(std::uint64_t* sum, const int* vector, std::int64_t freq, int n) {
  if (freq == 1) {  // most vectors of most sets: additions alone, which vectorise
    for (int k = 0; k < n; ++k) sum[k] += static_cast<std::uint64_t>(std::int64_t{vector[k]});
    return;
  }
  for (int k = 0; k < n; ++k)
    sum[k] += static_cast<std::uint64_t>(freq * static_cast<std::int64_t>(vector[k]));
}

// The moves on the threads of the enclosing parallel region (team of them),
// with the shares in all; every index names a partition in use or none.
void ShareMoves(const Codebook& trainingset, Partitioning& record, const int* nearest,
                const Shares& all, int team) {
  const int count = trainingset.CodebookSize;
  const int partitions = record.NumberOfPartitions;
  const int vectorsize = record.VectorSize;
  // The lists first: the moves below rewrite the links of the movers.
#pragma omp for schedule(dynamic, 1)
  for (int q = 0; q < partitions; ++q) UnlinkMovers(record, q, nearest);

  const int t = omp_get_thread_num();
  const std::int64_t base = static_cast<std::int64_t>(t) * partitions;
  Shares mine{all.Head + base, all.Tail + base, all.Size + base, all.Freq + base,
              all.Sum + base * vectorsize};
  std::fill(mine.Head, mine.Head + partitions, -1);
  std::fill(mine.Size, mine.Size + partitions, 0);
  std::fill(mine.Freq, mine.Freq + partitions, 0);
  std::fill(mine.Sum, mine.Sum + static_cast<std::int64_t>(partitions) * vectorsize, 0);
  const int first = static_cast<int>(static_cast<std::int64_t>(count) * t / team);
  const int last = static_cast<int>(static_cast<std::int64_t>(count) * (t + 1) / team);
  for (int i = first; i < last; ++i) {
    const int old = record.PartitionIndex[i];
    const int target = nearest[i];
    if (target == old) continue;
    const int* vector = Vector(trainingset, i);
    const std::int64_t freq = VectorFreq(trainingset, i);
    if (old != -1) {
      --mine.Size[old];
      mine.Freq[old] -= static_cast<std::uint64_t>(freq);
      AddVector(mine.Sum + static_cast<std::int64_t>(old) * vectorsize, vector, -freq, vectorsize);
    }
    record.PartitionIndex[i] = target;
    record.NextVector[i] = -1;
    if (target == -1) continue;
    // The range's own list of movers into target, the last first.
    if (mine.Head[target] == -1) {
      mine.Tail[target] = i;
    } else {
      record.NextVector[i] = mine.Head[target];
    }
    mine.Head[target] = i;
    ++mine.Size[target];
    mine.Freq[target] += static_cast<std::uint64_t>(freq);
    AddVector(mine.Sum + static_cast<std::int64_t>(target) * vectorsize, vector, freq, vectorsize);
  }
#pragma omp barrier
  // Per partition: the ranges' movers, the highest range first, before the
  // members that stayed; the shares added to the sums.
#pragma omp for schedule(static)
  for (int p = 0; p < partitions; ++p) {
    int link = record.FirstVector[p];
    int size = 0;
    std::uint64_t freq = 0;
    std::uint64_t* sum = reinterpret_cast<std::uint64_t*>(record.Accumulator[p].Sum);
    for (int u = 0; u < team; ++u) {
      const std::int64_t cell = static_cast<std::int64_t>(u) * partitions + p;
      if (all.Head[cell] != -1) {
        record.NextVector[all.Tail[cell]] = link;
        link = all.Head[cell];
      }
      size += all.Size[cell];
      freq += all.Freq[cell];
      const std::uint64_t* share = all.Sum + cell * vectorsize;
      for (int k = 0; k < vectorsize; ++k) sum[k] += share[k];
    }
    record.FirstVector[p] = link;
    record.PartitionSize[p] += size;
    record.Accumulator[p].Freq = static_cast<int>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(record.Accumulator[p].Freq) + freq));
  }
}

// ---- A new partitioning of the search results ---------------------------------
//
// What CreateNewPartitioning and then the moves leave, made in one pass: the
// vectors that stay in partition 0 keep the ascending order of its first list,
// every other list holds its members the last first, as moves into it leave
// them, and every sum is the sum of the members.

// Thread t's cells of the shares of all, for partitions partitions.
Shares SharesOf(const Shares& all, int t, int partitions, int vectorsize) {
  const std::int64_t base = static_cast<std::int64_t>(t) * partitions;
  return Shares{all.Head + base, all.Tail + base, all.Size + base, all.Freq + base,
                all.Sum + base * vectorsize};
}

// The members among vectors first..last - 1 of every partition, chained: in
// partition 0 from Head, the first, to Tail, the last; elsewhere from Head, the
// last, to Tail, the first. Every Head of mine starts at -1.
void ShareMembers(const Codebook& trainingset, Partitioning& record, const int* nearest,
                  const Shares& mine, int first, int last) {
  const int vectorsize = record.VectorSize;
  for (int i = first; i < last; ++i) {
    const int p = nearest[i];
    assert(p >= -1 && p < record.NumberOfPartitions);
    record.PartitionIndex[i] = p;
    record.NextVector[i] = -1;
    if (p == -1) continue;
    if (mine.Head[p] == -1) {
      mine.Head[p] = i;
      mine.Tail[p] = i;
    } else if (p == 0) {
      record.NextVector[mine.Tail[0]] = i;
      mine.Tail[0] = i;
    } else {
      record.NextVector[i] = mine.Head[p];
      mine.Head[p] = i;
    }
    const std::int64_t freq = VectorFreq(trainingset, i);
    ++mine.Size[p];
    mine.Freq[p] += static_cast<std::uint64_t>(freq);
    AddVector(mine.Sum + static_cast<std::int64_t>(p) * vectorsize, Vector(trainingset, i), freq,
              vectorsize);
  }
}

// Partition p of the record from the shares of team threads: list 0 joins the
// ranges' chains in ascending order of the ranges, every other list in
// descending order. The record's slot is empty before.
void JoinMembers(Partitioning& record, const Shares& all, int team, int p) {
  const int partitions = record.NumberOfPartitions;
  const int vectorsize = record.VectorSize;
  auto* sum = reinterpret_cast<std::uint64_t*>(record.Accumulator[p].Sum);
  int link = -1;
  int size = 0;
  std::uint64_t freq = 0;
  for (int step = 0; step < team; ++step) {
    const int u = p == 0 ? team - 1 - step : step;  // each range goes before those joined
    const std::int64_t cell = static_cast<std::int64_t>(u) * partitions + p;
    if (all.Head[cell] != -1) {
      record.NextVector[all.Tail[cell]] = link;
      link = all.Head[cell];
    }
    size += all.Size[cell];
    freq += all.Freq[cell];
    const std::uint64_t* share = all.Sum + cell * vectorsize;
    for (int k = 0; k < vectorsize; ++k) sum[k] += share[k];
  }
  record.FirstVector[p] = link;
  record.PartitionSize[p] = size;
  record.Accumulator[p].Freq = static_cast<int>(static_cast<std::uint32_t>(freq));
}

}  // namespace

void ChangePartitionsInOrder(const Codebook& trainingset, Partitioning& record,
                             const int* nearest) {
  // Calling ChangePartition for each moving vector in turn would walk the old
  // list to each vector's predecessor, which costs the square of the set size
  // when most vectors leave one long list (a first partitioning step starts
  // with all of them in partition 0); here every list is walked once.
  for (int q = 0; q < record.NumberOfPartitions; ++q) UnlinkMovers(record, q, nearest);
  // Put each moving vector back at the head of its old list just before
  // ChangePartition takes it out from there, with its share of the sums.
  for (int i = 0; i < trainingset.CodebookSize; ++i) {
    const int old = record.PartitionIndex[i];
    if (nearest[i] == old) continue;
    if (old != -1) {  // a vector in no partition is in no list
      record.NextVector[i] = record.FirstVector[old];
      record.FirstVector[old] = i;
    }
    ChangePartition(trainingset, record, nearest[i], i);
  }
}

int MoveThreads(int vectors, int partitions, int vectorsize) {
  return ThreadsFor(vectors, vectorsize,
                    vectors / (4 * static_cast<std::int64_t>(std::max(partitions, 1))));
}

void ChangePartitionsOnThreads(const Codebook& trainingset, Partitioning& record,
                               const int* nearest, int threads) {
  const int count = trainingset.CodebookSize;
  const int partitions = record.NumberOfPartitions;
  if (threads <= 1 || count < 2 || partitions < 1) {
    ChangePartitionsInOrder(trainingset, record, nearest);
    return;
  }
  const int vectorsize = record.VectorSize;
  const std::int64_t cells = static_cast<std::int64_t>(threads) * partitions;
  Shares all{allocatetyped<int>(cells, kSource, __LINE__),
             allocatetyped<int>(cells, kSource, __LINE__),
             allocatetyped<int>(cells, kSource, __LINE__),
             allocatetyped<std::uint64_t>(cells, kSource, __LINE__),
             allocatetyped<std::uint64_t>(cells * vectorsize, kSource, __LINE__)};
  int team = 1;
  // The shares are kept for the partitions in use: a vector in, or sent to, a
  // slot beyond them (left by fewer partitions than slots) leaves the moves to
  // the plain form, which changes exactly what it changes anywhere.
  bool outside = false;

#pragma omp parallel num_threads(threads)
  {
#pragma omp single
    team = omp_get_num_threads();
#pragma omp for schedule(static) reduction(|| : outside)
    for (int i = 0; i < count; ++i) {
      outside = outside || record.PartitionIndex[i] < -1 ||
                record.PartitionIndex[i] >= partitions || nearest[i] < -1 ||
                nearest[i] >= partitions;
    }
    if (!outside) ShareMoves(trainingset, record, nearest, all, team);
  }
  if (outside) ChangePartitionsInOrder(trainingset, record, nearest);

  deallocate(all.Sum);
  deallocate(all.Freq);
  deallocate(all.Size);
  deallocate(all.Tail);
  deallocate(all.Head);
}

void ChangePartitions(const Codebook& trainingset, Partitioning& record, const int* nearest) {
  ChangePartitionsOnThreads(
      trainingset, record, nearest,
      MoveThreads(trainingset.CodebookSize, record.NumberOfPartitions, record.VectorSize));
}

void CreatePartitioningByNearestOnThreads(Partitioning& record, const Codebook& trainingset, int n,
                                          const int* nearest, int threads) {
  AllocatePartitioning(record, trainingset, n);
  const int count = record.TrainingSetSize;
  const int vectorsize = record.VectorSize;
  threads = std::max(threads, 1);
  const auto cells = static_cast<std::size_t>(threads) * static_cast<std::size_t>(n);
  CountedVector<int, "modules/cb"> head(cells, -1), tail(cells), size(cells);
  CountedVector<std::uint64_t, "modules/cb"> freq(cells), sum(cells * vectorsize);
  const Shares all{head.data(), tail.data(), size.data(), freq.data(), sum.data()};
  int team = 1;
#pragma omp parallel num_threads(threads)
  {
#pragma omp single
    team = omp_get_num_threads();
    const int t = omp_get_thread_num();
    const int first = static_cast<int>(static_cast<std::int64_t>(count) * t / team);
    const int last = static_cast<int>(static_cast<std::int64_t>(count) * (t + 1) / team);
    ShareMembers(trainingset, record, nearest, SharesOf(all, t, n, vectorsize), first, last);
#pragma omp barrier
#pragma omp for schedule(static)
    for (int p = 0; p < n; ++p) JoinMembers(record, all, team, p);
  }
}

void CreatePartitioningByNearest(Partitioning& record, const Codebook& trainingset, int n,
                                 const int* nearest) {
  CreatePartitioningByNearestOnThreads(
      record, trainingset, n, nearest,
      MoveThreads(trainingset.CodebookSize, n, VectorSize(trainingset)));
}
