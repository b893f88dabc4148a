#include "cb/shares/pairmoments.h"

#include <omp.h>

#include <cmath>
#include <new>

#include "memctrl/memctrl.h"
#include "memctrl/parallel.h"

namespace {

constexpr const char* kSource = "modules/cb";

// The pair distance as the figure takes it: the double square root of the
// exact squared distance.
double PairDistance(const int* a, const int* b, int n) {
  UInt128 sum = 0;
  for (int j = 0; j < n; j++) {
    const std::int64_t difference = static_cast<std::int64_t>(a[j]) - b[j];
    const auto magnitude = static_cast<std::uint64_t>(difference < 0 ? -difference : difference);
    sum += static_cast<UInt128>(magnitude) * magnitude;
  }
  return std::sqrt(static_cast<double>(sum));
}

// Adds the pairs (u, v) of rows u of a and columns v of b, v below limit(u),
// on threads that gather into accumulators of their own.
template <typename Limit>
void AddPairs(const Codebook& a, const Codebook& b, Limit limit, DistanceMoments& moments) {
  const int vectorsize = VectorSize(a);
  const int threads =
      ThreadsFor(a.CodebookSize, static_cast<std::int64_t>(b.CodebookSize) * vectorsize);
  auto* accumulators = allocatetyped<MomentAccumulator>(threads, kSource, __LINE__);
#pragma omp parallel num_threads(threads)
  {
    MomentAccumulator& own = *new (accumulators + omp_get_thread_num()) MomentAccumulator;
    own.Clear();
#pragma omp for schedule(dynamic, 16)
    for (int u = 0; u < a.CodebookSize; u++) {
      const int* x = Vector(a, u);
      const std::int64_t fu = VectorFreq(a, u);
      for (int v = 0; v < limit(u); v++) {
        own.Add(PairDistance(x, Vector(b, v), vectorsize), fu * VectorFreq(b, v));
      }
    }
  }
  for (int t = 0; t < threads; t++) accumulators[t].AddTo(moments);
  deallocate(accumulators);
}

}  // namespace

void AddPairsWithin(const Codebook& block, DistanceMoments& moments) {
  AddPairs(
      block, block, [](int u) { return u; }, moments);
}

void AddPairsBetween(const Codebook& a, const Codebook& b, DistanceMoments& moments) {
  AddPairs(
      a, b, [&](int) { return b.CodebookSize; }, moments);
}

double DissimilarityOfMoments(std::int64_t uniq, std::int64_t freq,
                              const DistanceMoments& moments) {
  if (uniq <= 1) return 0.0;
  const Int128 weights = static_cast<Int128>(freq) * (freq - 1) / 2;
  return CoefficientOfVariation(weights, moments);
}
