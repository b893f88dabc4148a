#include "cb/partitionmoves.h"

#include <omp.h>

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "memctrl/counted.h"
#include "memctrl/parallel.h"

namespace {

// One thread's share of the changes to the partitions, per partition: the
// chain of the vectors it puts there (Head to Tail), the change of the size,
// of the frequency and of every sum.
struct Shares {
  int* Head;
  int* Tail;
  int* Size;
  std::uint64_t* Freq;  // wraps, as the partitioning's 32-bit sum does
  std::uint64_t* Sum;   // VectorSize per partition
};

// The shares of every thread, owned: thread t's cells of partition p at
// t x partitions + p. The threads clear their own (ClearedShares).
struct OwnedShares {
  OwnedShares(int threads, int partitions, int vectorsize)
      : Cells(static_cast<std::size_t>(std::max(threads, 1)) *
              static_cast<std::size_t>(partitions)),
        Head(Cells),
        Tail(Cells),
        Size(Cells),
        Freq(Cells),
        Sum(Cells * vectorsize) {}
  Shares All() { return Shares{Head.data(), Tail.data(), Size.data(), Freq.data(), Sum.data()}; }
  std::size_t Cells;
  UnclearedVector<int, "modules/cb"> Head, Tail, Size;
  UnclearedVector<std::uint64_t, "modules/cb"> Freq, Sum;
};

// Thread t's cells of the shares of all, for partitions partitions, cleared:
// no chain (every Head -1) and no change.
Shares ClearedShares(const Shares& all, int t, int partitions, int vectorsize) {
  const std::int64_t base = static_cast<std::int64_t>(t) * partitions;
  const Shares mine{all.Head + base, all.Tail + base, all.Size + base, all.Freq + base,
                    all.Sum + base * vectorsize};
  std::fill(mine.Head, mine.Head + partitions, -1);
  std::fill(mine.Size, mine.Size + partitions, 0);
  std::fill(mine.Freq, mine.Freq + partitions, 0);
  std::fill(mine.Sum, mine.Sum + static_cast<std::int64_t>(partitions) * vectorsize, 0);
  return mine;
}

// The first of count vectors in range t of team ranges (t = team: count).
int RangeStart(int count, int t, int team) {
  return static_cast<int>(static_cast<std::int64_t>(count) * t / team);
}

// The wrapping sums plus freq x vector, n of them: additions alone for a
// frequency of 1, which vectorise.
void AddVector(std::uint64_t* sum, const int* vector, std::int64_t freq, int n) {
  if (freq == 1) {  // most vectors of most sets
    for (int k = 0; k < n; ++k) sum[k] += static_cast<std::uint64_t>(std::int64_t{vector[k]});
    return;
  }
  for (int k = 0; k < n; ++k)
    sum[k] += static_cast<std::uint64_t>(freq * static_cast<std::int64_t>(vector[k]));
}

// Adds partition p's shares of team threads to the record: each range's chain
// goes before the list the record has and before the chains of the ranges
// joined earlier, the ranges in ascending order (the highest range's chain
// first) or, lowestfirst, in descending order; the sizes, frequencies and sums
// are added.
void JoinShares(Partitioning& record, const Shares& all, int team, int p, bool lowestfirst) {
  const int partitions = record.NumberOfPartitions;
  const int vectorsize = record.VectorSize;
  auto* sum = reinterpret_cast<std::uint64_t*>(record.Accumulator[p].Sum);
  int link = record.FirstVector[p];
  int size = 0;
  std::uint64_t freq = 0;
  for (int step = 0; step < team; ++step) {
    const int u = lowestfirst ? team - 1 - step : step;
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

// ---- The moves of a partitioning step ------------------------------------------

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

// The moves of vectors first..last - 1 into mine: out of the old partition's
// sums, and into a chain of the movers of each target from Head, the last of
// them, to Tail, the first.
void ShareRangeMoves(const Codebook& trainingset, Partitioning& record, const int* nearest,
                     const Shares& mine, int first, int last) {
  const int vectorsize = record.VectorSize;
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
}

// The moves on the threads of the enclosing parallel region (team of them),
// with the shares in all; every index names a partition in use or none. In
// every list the ranges' movers come, the highest range first, before the
// members that stayed.
void ShareMoves(const Codebook& trainingset, Partitioning& record, const int* nearest,
                const Shares& all, int team) {
  const int count = trainingset.CodebookSize;
  const int partitions = record.NumberOfPartitions;
  // The lists first: the moves below rewrite the links of the movers.
#pragma omp for schedule(dynamic, 1)
  for (int q = 0; q < partitions; ++q) UnlinkMovers(record, q, nearest);
  const int t = omp_get_thread_num();
  ShareRangeMoves(trainingset, record, nearest,
                  ClearedShares(all, t, partitions, record.VectorSize), RangeStart(count, t, team),
                  RangeStart(count, t + 1, team));
#pragma omp barrier
#pragma omp for schedule(static)
  for (int p = 0; p < partitions; ++p) JoinShares(record, all, team, p, false);
}

// ---- A new partitioning of the search results ---------------------------------
//
// What CreateNewPartitioning and then the moves leave, made in one pass: the
// vectors that stay in partition 0 keep the ascending order of its first list,
// every other list holds its members the last first, as moves into it leave
// them, and every sum is the sum of the members.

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
  OwnedShares shares(threads, partitions, record.VectorSize);
  const Shares all = shares.All();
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
  threads = std::max(threads, 1);
  OwnedShares shares(threads, n, record.VectorSize);
  const Shares all = shares.All();
  int team = 1;
#pragma omp parallel num_threads(threads)
  {
#pragma omp single
    team = omp_get_num_threads();
    const int t = omp_get_thread_num();
    ShareMembers(trainingset, record, nearest, ClearedShares(all, t, n, record.VectorSize),
                 RangeStart(count, t, team), RangeStart(count, t + 1, team));
#pragma omp barrier
    // List 0 keeps the ascending order: its ranges' chains the lowest first.
#pragma omp for schedule(static)
    for (int p = 0; p < n; ++p) JoinShares(record, all, team, p, p == 0);
  }
}

void CreatePartitioningByNearest(Partitioning& record, const Codebook& trainingset, int n,
                                 const int* nearest) {
  CreatePartitioningByNearestOnThreads(
      record, trainingset, n, nearest,
      MoveThreads(trainingset.CodebookSize, n, VectorSize(trainingset)));
}
