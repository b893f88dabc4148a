#include "cb/dissimilarity/dissimilarity.h"

#include <omp.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <utility>

#include "cb/dissimilarity/pairjobs.h"
#include "cb/distance.h"
#include "interfc/progress.h"
#include "memctrl/parallel.h"

// The figures are formed in five phases: the vectors of every partition are
// gathered into jobs, each job is planned (its sides sorted, equal vectors
// merged, the kernel chosen) and packed, its pairs are split into items, the
// items run on all threads, and the items' exact sums are merged per
// partition.

namespace pairfigures {
namespace {

// Element operations of a pair's distance and count, of an element gathered
// from the set or from a partition's list (a cache miss), and of an element
// sorted and packed, for the threads each phase is worth (memctrl/parallel.h).
// An item has kMinItemPairs pairs or more, since each ends with a scan of its
// counts.
constexpr std::int64_t kPairCost = 2;
constexpr std::int64_t kGatherCost = 4;
constexpr std::int64_t kListCost = 16;
constexpr std::int64_t kPlanCost = 64;
constexpr std::int64_t kMinItemPairs = std::int64_t{1} << 19;

std::int64_t PairsBelow(std::int64_t v) { return v * (v - 1) / 2; }

std::int64_t JobPairs(const PairJob& job) {
  if (job.Kind == Kernel::kNone) return 0;
  return job.Cross ? static_cast<std::int64_t>(job.Groups[0]) * job.Groups[1]
                   : PairsBelow(job.Groups[0]);
}

// The vectors [begin, end) of chunk c of a group taken in chunks.
std::pair<int, int> ChunkOf(const VectorGroup& group, int c, int chunks) {
  const std::int64_t n = group.Count;
  return {group.First + static_cast<int>(n * c / chunks),
          group.First + static_cast<int>(n * (c + 1) / chunks)};
}

// One side's members counted per chunk and partition (counts[c x count + p]),
// then turned into the entries' places and
// gathered. Every chunk keeps a count per partition, so there are no more
// chunks than the vectors are worth beside them.
struct SideGather {
  const VectorGroup* Group;
  int Chunks;
  Scratch<std::int64_t> Counts;
};

void CountMembers(SideGather& side, int count) {
  const VectorGroup& group = *side.Group;
  side.Chunks = ThreadsFor(group.Count, kGatherCost, group.Count / (8 * std::int64_t{count}));
  side.Counts.assign(static_cast<std::size_t>(side.Chunks) * count, 0);
#pragma omp parallel for num_threads(side.Chunks)
  for (int c = 0; c < side.Chunks; c++) {
    std::int64_t* own = side.Counts.data() + static_cast<std::int64_t>(c) * count;
    const auto [begin, end] = ChunkOf(group, c, side.Chunks);
    for (int i = begin; i < end; i++) {
      const int p = group.PartitionOf[i];
      if (p >= 0 && p < count) own[p]++;
    }
  }
}

void PlaceMembers(SideGather& side, int s, PairScratch& scratch) {
  const int count = static_cast<int>(scratch.Jobs.size());
  for (int p = 0; p < count; p++) {
    const PairJob& job = scratch.Jobs[p];
    std::int64_t place = job.Offset;
    if (s == 1) place += (job.Members[0] + kBlockVectors - 1) / kBlockVectors * kBlockVectors;
    for (int c = 0; c < side.Chunks; c++) {
      std::int64_t& n = side.Counts[static_cast<std::size_t>(c) * count + p];
      const std::int64_t members = n;
      n = place;
      place += members;
    }
  }
  const VectorGroup& group = *side.Group;
#pragma omp parallel for num_threads(side.Chunks)
  for (int c = 0; c < side.Chunks; c++) {
    std::int64_t* next = side.Counts.data() + static_cast<std::int64_t>(c) * count;
    const auto [begin, end] = ChunkOf(group, c, side.Chunks);
    for (int i = begin; i < end; i++) {
      const int p = group.PartitionOf[i];
      if (p < 0 || p >= count) continue;
      scratch.Entries[next[p]++] = {Vector(*group.Set, i), VectorFreq(*group.Set, i)};
    }
  }
}

// Jobs 0 .. count-1 of partitions 0 .. count-1, their entries one after the
// other, each job's members set by members(job) (job.Partition its index).
template <typename MembersOf>
void LayOutJobs(int count, bool cross, PairScratch& scratch, MembersOf members) {
  scratch.Jobs.resize(count);
  std::int64_t positions = 0;
  for (int p = 0; p < count; p++) {
    PairJob& job = scratch.Jobs[p];
    job = PairJob{};
    job.Partition = p;
    job.Cross = cross;
    job.Offset = positions;
    members(job);
    positions += GatheredPositions(job);
  }
  scratch.Entries.resize(positions);
}

// Phase 1 for pieces of a set: a job per partition 0 .. count-1, with the
// vectors of its sides gathered.
void GatherJobs(const VectorGroup* groups, bool cross, int count, PairScratch& scratch) {
  SideGather sides[2] = {{&groups[0], 0, {}}, {cross ? &groups[1] : nullptr, 0, {}}};
  const int sidecount = cross ? 2 : 1;
  for (int s = 0; s < sidecount; s++) CountMembers(sides[s], count);
  LayOutJobs(count, cross, scratch, [&](PairJob& job) {
    for (int s = 0; s < sidecount; s++) {
      std::int64_t members = 0;
      for (int c = 0; c < sides[s].Chunks; c++) {
        members += sides[s].Counts[static_cast<std::size_t>(c) * count + job.Partition];
      }
      job.Members[s] = static_cast<int>(members);
    }
  });
  for (int s = 0; s < sidecount; s++) PlaceMembers(sides[s], s, scratch);
}

// Phase 1 for the table: a job per listed partition, its figures at its place
// in the list, with the members taken from the partitioning's lists.
void GatherListed(const Codebook& trainingset, const Partitioning& partitioning, const int* list,
                  int count, PairScratch& scratch) {
  LayOutJobs(count, false, scratch, [&](PairJob& job) {
    job.Members[0] = std::max(0, partitioning.PartitionSize[list[job.Partition]]);
  });
  const std::int64_t positions = static_cast<std::int64_t>(scratch.Entries.size());
  const int threads = ThreadsFor(positions, kListCost, count);
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
  for (int i = 0; i < count; i++) {
    PairJob& job = scratch.Jobs[i];
    PairEntry* entries = scratch.Entries.data() + job.Offset;
    int n = 0;
    for (int v = partitioning.FirstVector[list[i]]; v != -1 && n < job.Members[0];
         v = partitioning.NextVector[v]) {
      entries[n++] = {Vector(trainingset, v), VectorFreq(trainingset, v)};
    }
    job.Members[0] = n;
  }
}

// Phase 2: every job planned; returns the threads that planned them.
int PlanJobs(int vectorsize, PairScratch& scratch) {
  const int jobs = static_cast<int>(scratch.Jobs.size());
  const auto entries = static_cast<std::int64_t>(scratch.Entries.size());
  const int planners = ThreadsFor(entries, kPlanCost * vectorsize, jobs);
  scratch.Bounds.resize(2 * static_cast<std::size_t>(vectorsize) * planners);
#pragma omp parallel for schedule(dynamic, 1) num_threads(planners)
  for (int j = 0; j < jobs; j++) {
    PairJob& job = scratch.Jobs[j];
    PlanJob(
        vectorsize, job, scratch.Entries.data() + job.Offset,
        scratch.Bounds.data() + 2 * static_cast<std::int64_t>(vectorsize) * omp_get_thread_num());
  }
  return planners;
}

// Phase 3: the packed jobs' blocks; returns the pairs of all jobs.
std::int64_t PackJobs(int vectorsize, int planners, PairScratch& scratch) {
  std::int64_t words = 0;
  std::int64_t allpairs = 0;
  for (PairJob& job : scratch.Jobs) {
    allpairs += JobPairs(job);
    if (job.Kind != Kernel::kPacked) continue;
    job.PackedOffset = words;
    words += (UsedPositions(job) + kBlockVectors - 1) / kBlockVectors *
             PackedBlockWords(job.ElementPairs);
  }
  scratch.Packed.resize(words);
  const int jobs = static_cast<int>(scratch.Jobs.size());
#pragma omp parallel for schedule(dynamic, 1) num_threads(planners)
  for (int j = 0; j < jobs; j++) {
    const PairJob& job = scratch.Jobs[j];
    if (job.Kind != Kernel::kPacked) continue;
    PackJob(
        vectorsize, job, scratch.Entries.data() + job.Offset, scratch.Packed.data(),
        scratch.Bounds.data() + 2 * static_cast<std::int64_t>(vectorsize) * omp_get_thread_num());
  }
  return allpairs;
}

// Where piece k of pieces of a job's columns ends: about k / pieces of the
// pairs lie before it (below v = Groups x sqrt(k / pieces) within one group).
int PieceEnd(const PairJob& job, std::int64_t k, std::int64_t pieces) {
  if (job.Cross) {
    return job.Second +
           static_cast<int>(job.Groups[1] * k / pieces) / kBlockVectors * kBlockVectors;
  }
  const double share = std::sqrt(static_cast<double>(k) / static_cast<double>(pieces));
  return static_cast<int>(share * job.Groups[0]) / kBlockVectors * kBlockVectors;
}

// A job's pairs as items of about target pairs, at block boundaries. Without
// counting, no item uses a histogram.
void SplitJob(int j, const PairJob& job, std::int64_t target, bool counting,
              Scratch<WorkItem>& items) {
  const std::int64_t pieces = std::max<std::int64_t>(1, JobPairs(job) / target);
  int begin = job.Cross ? job.Second : 0;
  for (std::int64_t k = 1; k <= pieces; k++) {
    const int end = k < pieces ? PieceEnd(job, k, pieces) : UsedPositions(job);
    if (end <= begin) continue;
    WorkItem& item = items.emplace_back();
    item.Job = j;
    item.Begin = begin;
    item.End = end;
    item.Pairs = job.Cross ? static_cast<std::int64_t>(job.Groups[0]) * (end - begin)
                           : PairsBelow(end) - PairsBelow(begin);
    item.Dense = counting && CountsInHistogram(job, item.Pairs);
    begin = end;
  }
}

// Phase 4: the items, largest first, and the histograms of their threads;
// returns the threads that run them.
int MakeItems(std::int64_t allpairs, bool counting, PairScratch& scratch) {
  const int threads = ThreadsFor(allpairs, kPairCost);
  // Items of about an eighth of a thread's share, so that the large ones,
  // started first, leave the small ones to even out the threads' ends.
  const std::int64_t target = std::max(kMinItemPairs, allpairs / (8 * threads));
  const int jobs = static_cast<int>(scratch.Jobs.size());
  for (int j = 0; j < jobs; j++) {
    if (scratch.Jobs[j].Kind != Kernel::kNone) {
      SplitJob(j, scratch.Jobs[j], target, counting, scratch.Items);
    }
  }
  const auto& items = scratch.Items;
  scratch.Order.resize(items.size());
  std::iota(scratch.Order.begin(), scratch.Order.end(), std::int64_t{0});
  std::stable_sort(scratch.Order.begin(), scratch.Order.end(),
                   [&](std::int64_t a, std::int64_t b) { return items[a].Pairs > items[b].Pairs; });
  std::int64_t histogrambytes = 0;
  for (const WorkItem& item : items) {
    if (item.Dense)
      histogrambytes = std::max(histogrambytes, HistogramBytes(scratch.Jobs[item.Job]));
  }
  scratch.HistogramWords = (histogrambytes + 7) / 8;
  scratch.Histograms.resize(static_cast<std::size_t>(scratch.HistogramWords) * threads);
  scratch.Threads.resize(threads);
  return threads;
}

void RunItems(int vectorsize, int threads, PairScratch& scratch) {
  const auto count = static_cast<std::int64_t>(scratch.Items.size());
#pragma omp parallel num_threads(threads)
  {
    const int t = omp_get_thread_num();
    std::uint64_t* histogram = scratch.Histograms.data() + scratch.HistogramWords * t;
    bool cleared = false;  // a histogram is left clear after every item
#pragma omp for schedule(dynamic, 1)
    for (std::int64_t k = 0; k < count; k++) {
      WorkItem& item = scratch.Items[scratch.Order[k]];
      const PairJob& job = scratch.Jobs[item.Job];
      if (item.Dense && !cleared) {
        std::memset(histogram, 0, static_cast<std::size_t>(scratch.HistogramWords) * 8);
        cleared = true;
      }
      RunItem(vectorsize, job, scratch.Entries.data() + job.Offset, scratch.Packed.data(), item,
              scratch.Threads[t], histogram);
      AdvanceProgress(item.Pairs, scratch.AllPairs);
    }
  }
}

// Phase 5: the jobs' weights and the items' moments added to their figures.
void MergeItems(const PairScratch& scratch, PairFigures* figures) {
  for (const PairJob& job : scratch.Jobs) figures[job.Partition].PairWeights += job.PairWeights;
  for (const WorkItem& item : scratch.Items) {
    DistanceMoments& moments = figures[scratch.Jobs[item.Job].Partition].Moments;
    moments.Weighted += item.Moments.Weighted;
    moments.WeightedSquares += item.Moments.WeightedSquares;
  }
}

// Phases 2 to 5 on the gathered jobs: their figures added to figures.
void ComputeJobs(int vectorsize, bool counting, PairScratch& scratch, PairFigures* figures) {
  const int planners = PlanJobs(vectorsize, scratch);
  scratch.AllPairs = PackJobs(vectorsize, planners, scratch);
  const int threads = MakeItems(scratch.AllPairs, counting, scratch);
  RunItems(vectorsize, threads, scratch);
  MergeItems(scratch, figures);
}

// Adds to figures[p] those of partition p, for p in 0 .. count-1, of the
// pairs within groups[0], or between groups[0] and groups[1].
void GroupFigures(const VectorGroup* groups, bool cross, int count, PairFigures* figures) {
  if (count <= 0) return;
  const int vectorsize = VectorSize(*groups[0].Set);
  assert(!cross || VectorSize(*groups[1].Set) == vectorsize);
  PairScratch scratch;
  GatherJobs(groups, cross, count, scratch);
  ComputeJobs(vectorsize, true, scratch, figures);
}

// The figures of the listed partitions into out.
void ListedFigures(const Codebook& trainingset, const Partitioning& partitioning, const int* list,
                   int count, bool counting, double* out) {
  if (count <= 0) return;
  Scratch<PairFigures> figures(count);
  PairScratch scratch;
  GatherListed(trainingset, partitioning, list, count, scratch);
  ComputeJobs(VectorSize(trainingset), counting, scratch, figures.data());
  for (int i = 0; i < count; i++) out[i] = DissimilarityOf(figures[i]);
}

// The same for partitions 0 .. count-1.
void AllFigures(const Codebook& trainingset, const Partitioning& partitioning, int count,
                bool counting, double* out) {
  Scratch<int> list(std::max(count, 0));
  std::iota(list.begin(), list.end(), 0);
  ListedFigures(trainingset, partitioning, list.data(), count, counting, out);
}

}  // namespace
}  // namespace pairfigures

void AddPairFiguresWithin(const VectorGroup& group, int partitions, PairFigures* figures) {
  pairfigures::GroupFigures(&group, false, partitions, figures);
}

void AddPairFiguresBetween(const VectorGroup& a, const VectorGroup& b, int partitions,
                           PairFigures* figures) {
  const VectorGroup groups[2] = {a, b};
  pairfigures::GroupFigures(groups, true, partitions, figures);
}

void AddPairFigures(PairFigures& sum, const PairFigures& part) {
  sum.PairWeights += part.PairWeights;
  sum.Moments.Weighted += part.Moments.Weighted;
  sum.Moments.WeightedSquares += part.Moments.WeightedSquares;
}

double DissimilarityOf(const PairFigures& figures) {
  return CoefficientOfVariation(figures.PairWeights, figures.Moments);
}

double Dissimilarity(const Codebook& trainingset, const Partitioning& partitioning, int p) {
  double figure = 0.0;
  pairfigures::ListedFigures(trainingset, partitioning, &p, 1, true, &figure);
  return figure;
}

void PartitionDissimilarities(const Codebook& trainingset, const Partitioning& partitioning,
                              int count, double* out) {
  pairfigures::AllFigures(trainingset, partitioning, count, true, out);
}

void ListedPartitionDissimilarities(const Codebook& trainingset, const Partitioning& partitioning,
                                    const int* list, int count, double* out) {
  pairfigures::ListedFigures(trainingset, partitioning, list, count, true, out);
}

void PartitionDissimilaritiesPairByPair(const Codebook& trainingset,
                                        const Partitioning& partitioning, int count, double* out) {
  pairfigures::AllFigures(trainingset, partitioning, count, false, out);
}

double DissimilarityInPairOrder(const Codebook& trainingset, const Partitioning& partitioning,
                                int p) {
  if (partitioning.PartitionSize[p] <= 1) return 0.0;
  const int vectorsize = VectorSize(trainingset);
  const int first = partitioning.FirstVector[p];

  auto forEachPair = [&](auto&& visit) {
    for (int v = first; v != -1; v = partitioning.NextVector[v]) {
      const std::int64_t fv = VectorFreq(trainingset, v);
      visit(0.0, fv * (fv - 1) / 2);
      for (int u = first; u != v; u = partitioning.NextVector[u]) {
        const std::int64_t distance = VectorDistance(Vector(trainingset, v), Vector(trainingset, u),
                                                     vectorsize, kNoBound, kDistanceMSE);
        visit(std::sqrt(static_cast<double>(distance)), fv * VectorFreq(trainingset, u));
      }
    }
  };

  Int128 weights = 0;
  double weighteddistances = 0.0;
  forEachPair([&](double distance, std::int64_t weight) {
    weights += weight;
    weighteddistances += distance * static_cast<double>(weight);
  });
  if (weights == 0) return 0.0;
  const double mean = weighteddistances / static_cast<double>(weights);

  double weightedsquares = 0.0;
  forEachPair([&](double distance, std::int64_t weight) {
    weightedsquares += (distance - mean) * (distance - mean) * static_cast<double>(weight);
  });
  const double variance = weightedsquares / static_cast<double>(weights);
  if (mean < 1e-9 || variance < 0.0) return 0.0;
  return std::sqrt(variance) / mean;
}
