#include "cb/search.h"

#include <omp.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>

#include "cb/distance.h"
#include "cb/errorsum.h"
#include "cb/kernels/nearest.h"
#include "cb/kernels/searchkernels.h"
#include "cb/kernels/searchtarget.h"
#include "cb/measure.h"
#include "cb/partitionmoves.h"
#include "cb/scmeasure.h"
#include "interfc/messages.h"
#include "interfc/progress.h"
#include "memctrl/counted.h"
#include "memctrl/parallel.h"

namespace {

// Scratch of a search, written before it is read.
template <typename T>
using Scratch = UnclearedVector<T, "modules/cb">;

// The blocks of `size` vectors that cover count vectors, and where block b
// begins and ends: formed in 64 bits, as count may lie a block short of 2^31.
int BlockCount(int count, int size) {
  return static_cast<int>((static_cast<std::int64_t>(count) + size - 1) / size);
}
int BlockBegin(int b, int size) { return static_cast<int>(static_cast<std::int64_t>(b) * size); }
int BlockEnd(int b, int size, int count) {
  return static_cast<int>(std::min<std::int64_t>(count, (static_cast<std::int64_t>(b) + 1) * size));
}

// ---- The reference search ------------------------------------------------------

Nearest SearchNearest(const int* query, const Codebook& codebook, int vectorsize, int start,
                      int type) {
  return ScanFrom(codebook.CodebookSize, start, [&](int j, std::int64_t bound) {
    return VectorDistance(Vector(codebook, j), query, vectorsize, bound, type);
  });
}

// Moves vector i to partition p unless it is already there.
void MoveTo(const Codebook& trainingset, Partitioning& partitioning, int p, int i) {
  if (partitioning.PartitionIndex[i] != p) ChangePartition(trainingset, partitioning, p, i);
}

// One pass of searches over the training set that moves nothing: training vector
// i starts at Starts[i] (at code vector 0 when Starts is null), its result goes to
// Nearest[i] unless Nearest is null, and its exact distance is added to the
// pass's total times its Freq when Weighted, once when not.
struct SearchPass {
  const int* Starts;
  bool Weighted;
  int* Nearest;
  std::int64_t* Distances = nullptr;  // unless null, the distance of every result
};

int StartOf(const SearchPass& pass, int i) { return pass.Starts != nullptr ? pass.Starts[i] : 0; }

int WeightOf(const SearchPass& pass, const Codebook& trainingset, int i) {
  return pass.Weighted ? VectorFreq(trainingset, i) : 1;
}

double PartitionByReferenceSearch(const Codebook& trainingset, const Codebook& codebook,
                                  Partitioning& partitioning, int type) {
  const int vectorsize = VectorSize(codebook);
  ErrorSum total = 0;
  for (int i = 0; i < trainingset.CodebookSize; ++i) {
    const int* query = Vector(trainingset, i);
    Nearest found =
        SearchNearest(query, codebook, vectorsize, partitioning.PartitionIndex[i], type);
    MoveTo(trainingset, partitioning, found.Index, i);
    AddWeightedPairDistance(total, Vector(codebook, found.Index), query, vectorsize, found.Distance,
                            type, VectorFreq(trainingset, i));
  }
  return MeanError(total, WeightedDivisor(trainingset));
}

ErrorSum SearchAllReference(const Codebook& trainingset, const Codebook& codebook, int type,
                            const SearchPass& pass) {
  const int vectorsize = VectorSize(codebook);
  ErrorSum total = 0;
  for (int i = 0; i < trainingset.CodebookSize; ++i) {
    const int* query = Vector(trainingset, i);
    Nearest found = SearchNearest(query, codebook, vectorsize, StartOf(pass, i), type);
    if (pass.Nearest != nullptr) pass.Nearest[i] = found.Index;
    if (pass.Distances != nullptr) pass.Distances[i] = found.Distance;
    AddWeightedPairDistance(total, Vector(codebook, found.Index), query, vectorsize, found.Distance,
                            type, WeightOf(pass, trainingset, i));
  }
  return total;
}

// ---- The fast pass ---------------------------------------------------------------
//
// The training vectors are searched in blocks of kQueryBlock, on all threads at
// once; each search writes only its own slots and each block its own share of
// the total, which is exact, so the results are the same for any number of
// threads and any order. Everything is allocated before the threads start and
// released after they end; a training vector that the reference search would
// have refused is reported after them, the first in the training set's order.

constexpr int kQueryBlock = 256;

// The kernel of a pass: a kernel of searchkernels.h, the reference search on
// all threads (for distances that cannot end the process: types 0, 11 and 12),
// or the reference search alone.
enum class Kernel { kSquared16, kSquared64, kCodeLength, kSetCounts, kThreads, kAlone };

struct ElementSpan {
  std::int64_t Low;
  std::int64_t High;
};

// The smallest and largest element of both sets, over all threads.
ElementSpan RangeOf(const Codebook& trainingset, const Codebook& codebook, int vectorsize) {
  constexpr int kVectorsAtOnce = 16384;
  int low = std::numeric_limits<int>::max();
  int high = std::numeric_limits<int>::min();
  for (const Codebook* set : {&codebook, &trainingset}) {
    const int count = set->CodebookSize;
    const int parts = BlockCount(count, kVectorsAtOnce);
    const int threads = ThreadsFor(count, vectorsize);
#pragma omp parallel for reduction(min                  \
                                   : low) reduction(max \
                                                    : high) schedule(static) num_threads(threads)
    for (int part = 0; part < parts; ++part) {
      int partlow = 0, parthigh = 0;
      ElementRange(*set, BlockBegin(part, kVectorsAtOnce), BlockEnd(part, kVectorsAtOnce, count),
                   &partlow, &parthigh);
      low = std::min(low, partlow);
      high = std::max(high, parthigh);
    }
  }
  return ElementSpan{low, high};
}

Kernel ChooseKernel(const Codebook& trainingset, const Codebook& codebook, int type,
                    ElementSpan* range) {
  const int vectorsize = VectorSize(codebook);
  if (codebook.CodebookSize < 1 || vectorsize < 1 || trainingset.CodebookSize < 1) {
    return Kernel::kAlone;
  }
  if (VectorSize(trainingset) != vectorsize) return Kernel::kAlone;
  const Measure* measure = MeasureOfType(type);
  if (measure == nullptr) return Kernel::kAlone;  // VectorDistance refuses the type
  switch (measure->Search) {
    case SearchFamily::kCodeLengths:
      return CodeLengthApplies(vectorsize) ? Kernel::kCodeLength : Kernel::kAlone;
    case SearchFamily::kSetCounts:
      return SetCountsApply(vectorsize) ? Kernel::kSetCounts : Kernel::kThreads;
    case SearchFamily::kSquaredDistances:
      break;
  }
  *range = RangeOf(trainingset, codebook, vectorsize);
  if (Squared16Applies(range->Low, range->High, vectorsize)) return Kernel::kSquared16;
  if (Squared64Applies(range->Low, range->High, vectorsize)) return Kernel::kSquared64;
  return Kernel::kThreads;
}

// The prepared codebook of whichever kernel runs.
struct Prepared {
  Kernel Chosen;
  SquaredCodes16 Squared16;
  SquaredCodes64 Squared64;
  CodeLengthTables CodeLengths;
  SetCountCodes SetCounts;
  std::int64_t ScratchWords;  // 64-bit words of scratch per thread
};

std::int64_t WordsOf(std::int64_t bytes) { return (bytes + 7) / 8; }

void Prepare(const Codebook& codebook, int type, ElementSpan range, Prepared& p) {
  switch (p.Chosen) {
    case Kernel::kSquared16:
      PrepareSquared16(codebook, range.Low, range.High, p.Squared16);
      p.ScratchWords = WordsOf(4 * Squared16Scratch(p.Squared16, kQueryBlock));
      break;
    case Kernel::kSquared64:
      PrepareSquared64(codebook, range.Low, p.Squared64);
      p.ScratchWords = Squared64Scratch(p.Squared64);
      break;
    case Kernel::kCodeLength:
      PrepareCodeLengths(codebook, p.CodeLengths);
      p.ScratchWords = CodeLengthScratch(p.CodeLengths);
      break;
    case Kernel::kSetCounts:
      PrepareSetCounts(codebook, type, p.SetCounts);
      p.ScratchWords = WordsOf(4 * SetCountScratch(p.SetCounts));
      break;
    case Kernel::kThreads:
    case Kernel::kAlone:
      p.ScratchWords = 0;
      break;
  }
}

void Release(Prepared& p) {
  switch (p.Chosen) {
    case Kernel::kSquared16:
      FreeSquared16(p.Squared16);
      break;
    case Kernel::kSquared64:
      FreeSquared64(p.Squared64);
      break;
    case Kernel::kCodeLength:
      FreeCodeLengths(p.CodeLengths);
      break;
    case Kernel::kSetCounts:
      FreeSetCounts(p.SetCounts);
      break;
    case Kernel::kThreads:
    case Kernel::kAlone:
      break;
  }
}

void SearchBlock(const Prepared& p, const Codebook& codebook, int type, const QueryBlock& block,
                 std::int64_t* scratch) {
  switch (p.Chosen) {
    case Kernel::kSquared16:
      SearchSquared16(p.Squared16, codebook, block, reinterpret_cast<std::int32_t*>(scratch));
      return;
    case Kernel::kSquared64:
      SearchSquared64(p.Squared64, codebook, block, scratch);
      return;
    case Kernel::kCodeLength:
      SearchCodeLengths(p.CodeLengths, block, reinterpret_cast<double*>(scratch));
      return;
    case Kernel::kSetCounts:
      SearchSetCounts(p.SetCounts, block, reinterpret_cast<std::uint32_t*>(scratch));
      return;
    case Kernel::kThreads:
    case Kernel::kAlone:
      break;
  }
  const int vectorsize = VectorSize(codebook);
  for (int i = block.Begin; i < block.End; ++i) {
    const int start = block.Starts != nullptr ? block.Starts[i] : 0;
    const Nearest found =
        SearchNearest(Vector(*block.TrainingSet, i), codebook, vectorsize, start, type);
    block.Nearest[i] = found.Index;
    block.Distance[i] = found.Distance;
  }
}

// The search that the reference would have ended the run in: its first
// element that is not binary ends it.
void ReportRefusedVector(const int* vector, int vectorsize) {
  for (int k = 0; k < vectorsize; ++k) {
    if (vector[k] != 0 && vector[k] != kBinaryOne) NonBinaryTrainingElement(vector[k]);
  }
}

ErrorSum SearchAllFast(const Codebook& trainingset, const Codebook& codebook, int type,
                       const SearchPass& pass) {
  ApplySearchEnvironment();  // the target the kernels run on
  Prepared p{};
  ElementSpan range{0, 0};
  p.Chosen = ChooseKernel(trainingset, codebook, type, &range);
  if (p.Chosen == Kernel::kAlone) return SearchAllReference(trainingset, codebook, type, pass);

  const int count = trainingset.CodebookSize;
  const int blocks = BlockCount(count, kQueryBlock);
  const int threads =
      ThreadsFor(count, static_cast<std::int64_t>(codebook.CodebookSize) * VectorSize(codebook));
  Prepare(codebook, type, range, p);
  // The pass's own slots where it brings none; every slot is written before
  // it is read.
  Scratch<int> ownnearest(pass.Nearest != nullptr ? 0 : count);
  Scratch<std::int64_t> owndistance(pass.Distances != nullptr ? 0 : count);
  int* nearest = pass.Nearest != nullptr ? pass.Nearest : ownnearest.data();
  std::int64_t* distance = pass.Distances != nullptr ? pass.Distances : owndistance.data();
  Scratch<int> failed(blocks);
  Scratch<ErrorSum> shares(blocks);
  Scratch<std::int64_t> scratchwords(p.ScratchWords * threads);
  std::int64_t* scratch = p.ScratchWords > 0 ? scratchwords.data() : nullptr;
  const int vectorsize = VectorSize(codebook);

#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
  for (int b = 0; b < blocks; ++b) {
    failed[b] = -1;
    const QueryBlock block{&trainingset, BlockBegin(b, kQueryBlock), BlockEnd(b, kQueryBlock, count),
                           pass.Starts,  nearest,         distance,
                           &failed[b]};
    SearchBlock(p, codebook, type, block,
                scratch != nullptr ? scratch + p.ScratchWords * omp_get_thread_num() : nullptr);
    ErrorSum share = 0;
    if (failed[b] < 0) {
      for (int i = block.Begin; i < block.End; ++i) {
        AddWeightedPairDistance(share, Vector(codebook, nearest[i]), Vector(trainingset, i),
                                vectorsize, distance[i], type, WeightOf(pass, trainingset, i));
      }
    }
    shares[b] = share;
    AdvanceProgress(block.End - block.Begin, count);
  }

  int refused = -1;
  ErrorSum total = 0;
  for (int b = 0; b < blocks && refused < 0; ++b) {
    refused = failed[b];
    AddErrorSum(total, shares[b]);
  }
  Release(p);
  if (refused >= 0) ReportRefusedVector(Vector(trainingset, refused), vectorsize);
  return total;
}

ErrorSum SearchAll(const Codebook& trainingset, const Codebook& codebook, int type, int kernel,
                   const SearchPass& pass) {
  if (kernel == kSearchFast) return SearchAllFast(trainingset, codebook, type, pass);
  return SearchAllReference(trainingset, codebook, type, pass);
}

// The step with every search done first (the codebook does not change during a
// step, so the searches do not depend on each other) and all moves after.
double PartitionInBulk(const Codebook& trainingset, const Codebook& codebook,
                       Partitioning& partitioning, int type) {
  Scratch<int> nearest(trainingset.CodebookSize);
  const ErrorSum total = SearchAllFast(trainingset, codebook, type,
                                       SearchPass{partitioning.PartitionIndex, true, nearest.data()});
  ChangePartitions(trainingset, partitioning, nearest.data());
  return MeanError(total, WeightedDivisor(trainingset));
}

}  // namespace

int DefaultSearchKernel() {
  ApplySearchEnvironment();
  return ReferenceSearchForced() ? kSearchReference : kSearchFast;
}

bool FastSearchApplies(const Codebook& trainingset, const Codebook& codebook, int type) {
  ElementSpan range{0, 0};
  const Kernel k = ChooseKernel(trainingset, codebook, type, &range);
  return k != Kernel::kAlone && k != Kernel::kThreads;
}

double GenerateOptimalPartitioningMeanErrorWith(const Codebook& trainingset,
                                                const Codebook& codebook,
                                                Partitioning& partitioning, int type, int kernel) {
  if (kernel == kSearchFast) return PartitionInBulk(trainingset, codebook, partitioning, type);
  return PartitionByReferenceSearch(trainingset, codebook, partitioning, type);
}

ErrorSum SearchTrainingSet(const Codebook& trainingset, const Codebook& codebook, const int* starts,
                           bool weighted, int type, int kernel, int* nearest) {
  return SearchAll(trainingset, codebook, type, kernel, SearchPass{starts, weighted, nearest});
}

ErrorSum SearchTrainingSet(const Codebook& trainingset, const Codebook& codebook, const int* starts,
                           bool weighted, const Measure& measure, int* nearest,
                           std::int64_t* distances) {
  return SearchAll(trainingset, codebook, measure.Type, DefaultSearchKernel(),
                   SearchPass{starts, weighted, nearest, distances});
}

int FindNearestVector(const BookNode& node, const Codebook& codebook, std::int64_t* distance,
                      int start, int type) {
  const Nearest found = SearchNearest(node.Vector, codebook, VectorSize(codebook), start, type);
  *distance = found.Distance;
  return found.Index;
}

double GenerateOptimalPartitioningMeanError(const Codebook& trainingset, const Codebook& codebook,
                                            Partitioning& partitioning, int type) {
  return GenerateOptimalPartitioningMeanErrorWith(trainingset, codebook, partitioning, type,
                                                  DefaultSearchKernel());
}

double GenerateOptimalPartitioningGeneral(const Codebook& trainingset, const Codebook& codebook,
                                          Partitioning& partitioning, int code) {
  const Measure& measure = MeasureOfErrorFunction(code);
  const double mean =
      GenerateOptimalPartitioningMeanError(trainingset, codebook, partitioning, measure.Type);
  // The SC figure is the code length of the new partitioning, not the mean of
  // the SC distances that chose it.
  if (measure.Figure == MeasureFigure::kCodeLength) {
    return AverageErrorForSolutionSC(trainingset, codebook, partitioning);
  }
  return mean;
}

void GenerateOptimalCodebook(const Codebook& /*trainingset*/, Codebook& codebook,
                             const Partitioning& partitioning) {
  // The partitioning's sums hold everything needed; the training set is not read.
  assert(codebook.CodebookSize <= partitioning.NumberOfPartitions);
  for (int j = 0; j < codebook.CodebookSize; ++j) UpdateCentroid(partitioning, j, codebook.Book[j]);
}

void LocalRepartitioningGeneral(const Codebook& trainingset, const Codebook& codebook,
                                Partitioning& partitioning, int partition, int type) {
  int vectorsize = VectorSize(codebook);
  // The successor is noted before a move, which puts v at the head of another list.
  for (int v = partitioning.FirstVector[partition]; v != -1;) {
    int next = partitioning.NextVector[v];
    const Nearest found =
        SearchNearest(Vector(trainingset, v), codebook, vectorsize, partition, type);
    MoveTo(trainingset, partitioning, found.Index, v);
    v = next;
  }
}

void RepartitionDueToNewVectorsGeneral(const Codebook& trainingset, const Codebook& codebook,
                                       Partitioning& partitioning, const int* list, int count,
                                       int type) {
  int vectorsize = VectorSize(trainingset);
  for (int i = 0; i < trainingset.CodebookSize; ++i) {
    const int* query = Vector(trainingset, i);
    // The present code vector is the bound to beat but is never chosen, so a
    // listed code vector at the same distance does not take the vector; among
    // listed ones at the same distance the first in the list wins.
    Nearest best{-1, VectorDistance(Vector(codebook, partitioning.PartitionIndex[i]), query,
                                    vectorsize, kNoBound, type)};
    for (int j = 0; j < count; ++j) {
      Offer(best, list[j],
            VectorDistance(Vector(codebook, list[j]), query, vectorsize, best.Distance, type));
    }
    if (best.Index != -1) ChangePartition(trainingset, partitioning, best.Index, i);
  }
}

void RepartitionDueToNewVectorGeneral(const Codebook& trainingset, const Codebook& codebook,
                                      Partitioning& partitioning, int codevector, int type) {
  RepartitionDueToNewVectorsGeneral(trainingset, codebook, partitioning, &codevector, 1, type);
}
