#include "cb/search.h"

#include <cassert>
#include <cstdint>
#include <limits>

#include "cb/distance.h"
#include "cb/errorfunc.h"
#include "interfc/messages.h"
#include "memctrl/memctrl.h"

namespace {

// The search: start at candidate s with its exact distance, then scan every
// code vector (s included) with the best distance so far as the bound. Only a
// strictly smaller distance replaces the best, so the start wins ties and then
// the lowest index; the first exact match after the start ends the scan. When
// the start itself is at 0 nothing can beat it and the scan runs on with bound 0.
// distance(j, bound) gives the distance of code vector j under the bound.
template <typename Distance>
int ScanFrom(int count, int start, Distance distance, std::int64_t* found) {
  assert(start >= 0 && start < count);
  int best = start;
  std::int64_t bestdistance = distance(start, kNoBound);
  for (int j = 0; j < count; ++j) {
    std::int64_t d = distance(j, bestdistance);
    if (d < bestdistance) {
      best = j;
      bestdistance = d;
      if (d == 0) break;
    }
  }
  *found = bestdistance;
  return best;
}

int SearchNearest(const int* query, const Codebook& codebook, int vectorsize, int start, int type,
                  std::int64_t* distance) {
  return ScanFrom(
      codebook.CodebookSize, start,
      [&](int j, std::int64_t bound) {
        return VectorDistance(Vector(codebook, j), query, vectorsize, bound, type);
      },
      distance);
}

// Moves vector i to partition p unless it is already there.
void MoveTo(const Codebook& trainingset, Partitioning& partitioning, int p, int i) {
  if (partitioning.PartitionIndex[i] != p) ChangePartition(trainingset, partitioning, p, i);
}

// One pass of searches over the training set that moves nothing: training vector
// i starts at Starts[i] (at code vector 0 when Starts is null), its result goes to
// Nearest[i] unless Nearest is null, and its distance is added to the pass's total
// times its Freq when Weighted, once when not.
struct SearchPass {
  const int* Starts;
  bool Weighted;
  int* Nearest;
};

int StartOf(const SearchPass& pass, int i) { return pass.Starts != nullptr ? pass.Starts[i] : 0; }

void Record(const SearchPass& pass, const Codebook& trainingset, int i, int nearest,
            std::int64_t distance, std::int64_t& total) {
  if (pass.Nearest != nullptr) pass.Nearest[i] = nearest;
  AddWeightedDistance(total, distance, pass.Weighted ? VectorFreq(trainingset, i) : 1);
}

double PartitionByReferenceSearch(const Codebook& trainingset, const Codebook& codebook,
                                  Partitioning& partitioning, int type) {
  int vectorsize = VectorSize(codebook);
  std::int64_t total = 0;
  for (int i = 0; i < trainingset.CodebookSize; ++i) {
    std::int64_t d = 0;
    int nearest = SearchNearest(Vector(trainingset, i), codebook, vectorsize,
                                partitioning.PartitionIndex[i], type, &d);
    MoveTo(trainingset, partitioning, nearest, i);
    AddWeightedDistance(total, d, VectorFreq(trainingset, i));
  }
  return MeanError(total, WeightedDivisor(trainingset));
}

// ---- Fast MSE kernel ----------------------------------------------------------
//
// The codebook is copied once per step into an element-major array (element k of
// every code vector side by side), and each query's squared distances to all code
// vectors are computed in full by a loop over the code vectors that the compiler
// vectorises. Full distances give the same choice as the bounded ones: distances
// only grow element by element, so a full distance is below the bound exactly when
// the bounded computation would not have stopped, and then the two are equal. The
// selection below is the scan of SearchNearest on these exact figures.
//
// The kernel is used only when max - min over all elements of both sets keeps
// every squared distance below the accumulator's limit, so no sum can overflow or
// would have saturated in the reference distance.

struct ElementRange {
  std::int64_t Low;
  std::int64_t High;
};

void WidenRange(ElementRange& range, const Codebook& set, int vectorsize) {
  for (int i = 0; i < set.CodebookSize; ++i) {
    const int* v = Vector(set, i);
    for (int k = 0; k < vectorsize; ++k) {
      if (v[k] < range.Low) range.Low = v[k];
      if (v[k] > range.High) range.High = v[k];
    }
  }
}

// A copy of the codebook, element-major: element k of code vector j at
// k x CodebookSize + j.
int* CopyElementMajor(const Codebook& codebook, int vectorsize) {
  const int count = codebook.CodebookSize;
  int* elementmajor =
      allocatetyped<int>(static_cast<std::int64_t>(count) * vectorsize, "modules/cb", __LINE__);
  for (int j = 0; j < count; ++j) {
    const int* v = Vector(codebook, j);
    for (int k = 0; k < vectorsize; ++k)
      elementmajor[static_cast<std::int64_t>(k) * count + j] = v[k];
  }
  return elementmajor;
}

template <typename Acc>
void AllSquaredDistances(const int* elementmajor, int count, int vectorsize, const int* query,
                         Acc* distances) {
  for (int j = 0; j < count; ++j) distances[j] = 0;
  for (int k = 0; k < vectorsize; ++k) {
    const int* row = elementmajor + static_cast<std::int64_t>(k) * count;
    const Acc q = query[k];
    for (int j = 0; j < count; ++j) {
      const Acc diff = static_cast<Acc>(row[j]) - q;
      distances[j] += diff * diff;
    }
  }
}

template <typename Acc>
std::int64_t SearchAllFast(const Codebook& trainingset, const Codebook& codebook,
                           const SearchPass& pass) {
  const int count = codebook.CodebookSize;
  const int vectorsize = VectorSize(codebook);
  int* elementmajor = CopyElementMajor(codebook, vectorsize);
  Acc* distances = allocatetyped<Acc>(count, "modules/cb", __LINE__);

  std::int64_t total = 0;
  for (int i = 0; i < trainingset.CodebookSize; ++i) {
    AllSquaredDistances(elementmajor, count, vectorsize, Vector(trainingset, i), distances);
    const int start = StartOf(pass, i);
    assert(start >= 0 && start < count);
    int best = start;
    Acc bestdistance = distances[start];
    for (int j = 0; j < count; ++j) {
      if (distances[j] < bestdistance) {
        best = j;
        bestdistance = distances[j];
        if (bestdistance == 0) break;
      }
    }
    Record(pass, trainingset, i, best, static_cast<std::int64_t>(bestdistance), total);
  }

  deallocate(distances);
  deallocate(elementmajor);
  return total;
}

std::int64_t SearchAllReference(const Codebook& trainingset, const Codebook& codebook, int type,
                                const SearchPass& pass) {
  const int vectorsize = VectorSize(codebook);
  std::int64_t total = 0;
  for (int i = 0; i < trainingset.CodebookSize; ++i) {
    std::int64_t d = 0;
    int nearest =
        SearchNearest(Vector(trainingset, i), codebook, vectorsize, StartOf(pass, i), type, &d);
    Record(pass, trainingset, i, nearest, d, total);
  }
  return total;
}

// ---- Fast SC kernel -----------------------------------------------------------
//
// The code length of one element depends only on the code element and on
// whether the training bit is set, so both possible terms of every element of
// every code vector are computed once per step by BitCodeLength, the function
// VectorDistance itself uses: entry 2k of code vector j's row holds the bits of a
// clear bit k, entry 2k + 1 those of a set one. A distance is then the sum the
// reference forms: the same doubles added in the same element order, the same
// bound test after each element and the same rounding, so every distance, and
// with the scan of SearchNearest every choice, is the reference's to the bit.
//
// Only the order of the element checks differs. The whole codebook is checked
// while the tables are built, before any training vector is read, so a code
// element outside 0..1000000 ends the run even where the reference's bound would
// have stopped before reaching it, and ahead of a bad training element; each
// training vector is then checked in element order before its search, which
// names the same first bad element as the reference (whose first, unbounded,
// distance reads the whole vector).

double* BuildCodeLengthTables(const Codebook& codebook, int vectorsize) {
  const int count = codebook.CodebookSize;
  const std::int64_t rowlength = 2 * static_cast<std::int64_t>(vectorsize);
  double* tables = allocatetyped<double>(count * rowlength, "modules/cb", __LINE__);
  for (int j = 0; j < count; ++j) {
    const int* v = Vector(codebook, j);
    double* row = tables + j * rowlength;
    for (int k = 0; k < vectorsize; ++k) {
      if (v[k] < 0 || v[k] > kBinaryOne) CodeElementOutOfRange(v[k]);
      row[2 * k] = BitCodeLength(v[k], false);
      row[2 * k + 1] = BitCodeLength(v[k], true);
    }
  }
  return tables;
}

// The code length of the training vector whose row offsets are given, under the
// bound, as VectorDistance computes it.
std::int64_t TableCodeLength(const double* row, const int* offsets, int vectorsize,
                             std::int64_t bound) {
  const double limit = CodeLengthLimit(bound);
  double total = 0.0;
  for (int k = 0; k < vectorsize; ++k) {
    total += row[offsets[k]];
    if (!(total < limit)) break;  // reached the bound, or not a number
  }
  return RoundedCodeLength(total);
}

std::int64_t SearchAllCodeLength(const Codebook& trainingset, const Codebook& codebook,
                                 const SearchPass& pass) {
  const int count = codebook.CodebookSize;
  const int vectorsize = VectorSize(codebook);
  const std::int64_t rowlength = 2 * static_cast<std::int64_t>(vectorsize);
  double* tables = BuildCodeLengthTables(codebook, vectorsize);
  int* offsets = allocatetyped<int>(vectorsize, "modules/cb", __LINE__);

  std::int64_t total = 0;
  for (int i = 0; i < trainingset.CodebookSize; ++i) {
    const int* query = Vector(trainingset, i);
    for (int k = 0; k < vectorsize; ++k) {
      if (query[k] != 0 && query[k] != kBinaryOne) NonBinaryTrainingElement(query[k]);
      offsets[k] = 2 * k + (query[k] == kBinaryOne ? 1 : 0);
    }
    std::int64_t d = 0;
    int nearest = ScanFrom(
        count, StartOf(pass, i),
        [&](int j, std::int64_t bound) {
          return TableCodeLength(tables + j * rowlength, offsets, vectorsize, bound);
        },
        &d);
    Record(pass, trainingset, i, nearest, d, total);
  }

  deallocate(offsets);
  deallocate(tables);
  return total;
}

// ---- Fast Jaccard and Dice kernel -----------------------------------------------
//
// Types 11 and 12 ignore the bound and read every element, so a distance depends
// only on the two counts VectorDistance forms: d, the positions where the two
// elements differ, and s, those where they are equal and not 0. For each query
// both counts against every code vector are formed at once, over an element-major
// copy of the codebook made once per pass, by a loop the compiler vectorises. The
// loop keeps one sum per code vector, e + (n + 1) x s for vectors of n elements,
// where e counts the equal positions (so d = n - e): every equal position adds 1,
// and n + 2 where the query's element is not 0. Each candidate's distance comes
// from its two counts through SetDistanceOfCounts, the arithmetic of
// VectorDistance itself, and the choice is ScanFrom, the scan of the reference
// search, so every distance and every choice is the reference's to the bit.

// Sizes up to this one keep the sum within 32 unsigned bits: at most
// n + (n + 1) x n = (n + 1)^2 - 1.
constexpr int kMaxSetCountsSize = 65535;
// Up to this size the distance of every sum below (n + 1)^2 is tabled once per
// pass (pairs that cannot occur included, at no harm).
constexpr int kMaxTabledSize = 255;

void CountEqualElements(const int* elementmajor, int count, int vectorsize, const int* query,
                        std::uint32_t* counts) {
  const std::uint32_t stride = static_cast<std::uint32_t>(vectorsize) + 1;
  auto weight = [&](int k) { return query[k] != 0 ? 1 + stride : 1; };
  auto row = [&](int k) { return elementmajor + static_cast<std::int64_t>(k) * count; };
  for (int j = 0; j < count; ++j) counts[j] = 0;
  int k = 0;
  // Four elements per pass over the sums, for fewer loads and stores of them.
  for (; k + 4 <= vectorsize; k += 4) {
    const int* r0 = row(k);
    const int* r1 = row(k + 1);
    const int* r2 = row(k + 2);
    const int* r3 = row(k + 3);
    const int q0 = query[k], q1 = query[k + 1], q2 = query[k + 2], q3 = query[k + 3];
    const std::uint32_t w0 = weight(k), w1 = weight(k + 1), w2 = weight(k + 2), w3 = weight(k + 3);
    for (int j = 0; j < count; ++j) {
      counts[j] += (r0[j] == q0 ? w0 : 0) + (r1[j] == q1 ? w1 : 0) + (r2[j] == q2 ? w2 : 0) +
                   (r3[j] == q3 ? w3 : 0);
    }
  }
  for (; k < vectorsize; ++k) {
    const int* r = row(k);
    const int q = query[k];
    const std::uint32_t w = weight(k);
    for (int j = 0; j < count; ++j) counts[j] += r[j] == q ? w : 0;
  }
}

std::int64_t SearchAllSetCounts(const Codebook& trainingset, const Codebook& codebook, int type,
                                const SearchPass& pass) {
  const int count = codebook.CodebookSize;
  const int vectorsize = VectorSize(codebook);
  assert(vectorsize <= kMaxSetCountsSize);
  const std::uint32_t stride = static_cast<std::uint32_t>(vectorsize) + 1;
  auto distance = [&](std::uint32_t sum) {
    const std::int64_t common = sum / stride;
    const std::int64_t equal = sum % stride;
    return SetDistanceOfCounts(vectorsize - equal, common, type);
  };
  int* elementmajor = CopyElementMajor(codebook, vectorsize);
  auto* counts = allocatetyped<std::uint32_t>(count, "modules/cb", __LINE__);
  std::int64_t* table = nullptr;
  if (vectorsize <= kMaxTabledSize) {
    table = allocatetyped<std::int64_t>(static_cast<std::int64_t>(stride) * stride, "modules/cb",
                                        __LINE__);
    for (std::uint32_t sum = 0; sum < stride * stride; ++sum) table[sum] = distance(sum);
  }

  std::int64_t total = 0;
  for (int i = 0; i < trainingset.CodebookSize; ++i) {
    CountEqualElements(elementmajor, count, vectorsize, Vector(trainingset, i), counts);
    std::int64_t d = 0;
    int nearest = table != nullptr
                      ? ScanFrom(
                            count, StartOf(pass, i),
                            [&](int j, std::int64_t /*bound*/) { return table[counts[j]]; }, &d)
                      : ScanFrom(
                            count, StartOf(pass, i),
                            [&](int j, std::int64_t /*bound*/) { return distance(counts[j]); },
                            &d);
    Record(pass, trainingset, i, nearest, d, total);
  }

  if (table != nullptr) deallocate(table);
  deallocate(counts);
  deallocate(elementmajor);
  return total;
}

// ---- The step ------------------------------------------------------------------

// The kernel of a pass of searches: the reference search, the MSE kernel with
// 32-bit or 64-bit sums, the SC tables, or the Jaccard and Dice counts.
enum class Kernel { kReference, kSquared32, kSquared64, kCodeLength, kSetCounts };

Kernel ChooseKernel(const Codebook& trainingset, const Codebook& codebook, int type) {
  int vectorsize = VectorSize(codebook);
  if (codebook.CodebookSize < 1 || vectorsize < 1) return Kernel::kReference;
  if (VectorSize(trainingset) != vectorsize) return Kernel::kReference;
  // Without training vectors the reference reads no element, so nothing is
  // checked either.
  if (type == kDistanceSC) {
    return trainingset.CodebookSize > 0 ? Kernel::kCodeLength : Kernel::kReference;
  }
  if (type == kDistanceJaccard || type == kDistanceDice) {
    return vectorsize <= kMaxSetCountsSize ? Kernel::kSetCounts : Kernel::kReference;
  }
  if (type != kDistanceMSE) return Kernel::kReference;
  ElementRange range{std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
  WidenRange(range, codebook, vectorsize);
  WidenRange(range, trainingset, vectorsize);
  auto span = static_cast<std::uint64_t>(range.High - range.Low);  // below 2^32
  std::uint64_t square = span * span;                              // below 2^64
  auto n = static_cast<std::uint64_t>(vectorsize);
  if (square <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) / n) {
    return Kernel::kSquared32;
  }
  if (square <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / n) {
    return Kernel::kSquared64;
  }
  return Kernel::kReference;
}

std::int64_t SearchAll(const Codebook& trainingset, const Codebook& codebook, int type, int kernel,
                       const SearchPass& pass) {
  Kernel chosen =
      kernel == kSearchFast ? ChooseKernel(trainingset, codebook, type) : Kernel::kReference;
  switch (chosen) {
    case Kernel::kSquared32:
      return SearchAllFast<std::int32_t>(trainingset, codebook, pass);
    case Kernel::kSquared64:
      return SearchAllFast<std::int64_t>(trainingset, codebook, pass);
    case Kernel::kCodeLength:
      return SearchAllCodeLength(trainingset, codebook, pass);
    case Kernel::kSetCounts:
      return SearchAllSetCounts(trainingset, codebook, type, pass);
    case Kernel::kReference:
      break;
  }
  return SearchAllReference(trainingset, codebook, type, pass);
}

// The step with every search done first (the codebook does not change during a
// step, so the searches do not depend on each other) and all moves after.
double PartitionInBulk(const Codebook& trainingset, const Codebook& codebook,
                       Partitioning& partitioning, int type) {
  int* nearest = allocatetyped<int>(trainingset.CodebookSize, "modules/cb", __LINE__);
  std::int64_t total = SearchAll(trainingset, codebook, type, kSearchFast,
                                 SearchPass{partitioning.PartitionIndex, true, nearest});
  ChangePartitions(trainingset, partitioning, nearest);
  deallocate(nearest);
  return MeanError(total, WeightedDivisor(trainingset));
}

}  // namespace

bool FastSearchApplies(const Codebook& trainingset, const Codebook& codebook, int type) {
  return ChooseKernel(trainingset, codebook, type) != Kernel::kReference;
}

double GenerateOptimalPartitioningMeanErrorWith(const Codebook& trainingset,
                                                const Codebook& codebook,
                                                Partitioning& partitioning, int type, int kernel) {
  if (kernel == kSearchFast) return PartitionInBulk(trainingset, codebook, partitioning, type);
  return PartitionByReferenceSearch(trainingset, codebook, partitioning, type);
}

std::int64_t SearchTrainingSet(const Codebook& trainingset, const Codebook& codebook,
                               const int* starts, bool weighted, int type, int kernel,
                               int* nearest) {
  return SearchAll(trainingset, codebook, type, kernel, SearchPass{starts, weighted, nearest});
}

int FindNearestVector(const BookNode& node, const Codebook& codebook, std::int64_t* distance,
                      int start, int type) {
  return SearchNearest(node.Vector, codebook, VectorSize(codebook), start, type, distance);
}

double GenerateOptimalPartitioningMeanError(const Codebook& trainingset, const Codebook& codebook,
                                            Partitioning& partitioning, int type) {
  return GenerateOptimalPartitioningMeanErrorWith(trainingset, codebook, partitioning, type,
                                                  kSearchFast);
}

double GenerateOptimalPartitioningGeneral(const Codebook& trainingset, const Codebook& codebook,
                                          Partitioning& partitioning, int code) {
  switch (code) {
    case kDistanceMSE:
    case kDistanceJaccard:
    case kDistanceDice:
      return GenerateOptimalPartitioningMeanError(trainingset, codebook, partitioning, code);
    case kDistanceSC:
      // The SC figure is the code length of the new partitioning, not the mean
      // of the SC distances that chose it.
      GenerateOptimalPartitioningMeanError(trainingset, codebook, partitioning, code);
      return AverageErrorForSolution(trainingset, codebook, partitioning, code);
    default:
      ErrorMessage("ERROR: Unknown error function.\n");
      ExitProcess(-1);
  }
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
    std::int64_t d = 0;
    int nearest = SearchNearest(Vector(trainingset, v), codebook, vectorsize, partition, type, &d);
    MoveTo(trainingset, partitioning, nearest, v);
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
    // listed code vector at the same distance does not take the vector.
    std::int64_t bestdistance = VectorDistance(Vector(codebook, partitioning.PartitionIndex[i]),
                                               query, vectorsize, kNoBound, type);
    int chosen = -1;
    for (int j = 0; j < count; ++j) {
      std::int64_t d =
          VectorDistance(Vector(codebook, list[j]), query, vectorsize, bestdistance, type);
      if (d < bestdistance) {
        chosen = list[j];
        bestdistance = d;
      }
    }
    if (chosen != -1) ChangePartition(trainingset, partitioning, chosen, i);
  }
}

void RepartitionDueToNewVectorGeneral(const Codebook& trainingset, const Codebook& codebook,
                                      Partitioning& partitioning, int codevector, int type) {
  RepartitionDueToNewVectorsGeneral(trainingset, codebook, partitioning, &codevector, 1, type);
}
