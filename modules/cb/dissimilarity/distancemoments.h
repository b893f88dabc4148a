// Exact weighted sums of pair distances and of their squares, for the
// dissimilarity figure. A distance is the double square root of an integer
// squared distance: 0, or at least 1 and below 2^64. Weights are integers, the
// absolute weights added between two Clear calls below 2^124 in all. Since
// nothing is rounded, sums may be gathered in any order, split over any number
// of accumulators and added up afterwards, always with the same result.
#pragma once

#include <cstdint>

#include "cb/dissimilarity/wideint.h"

struct DistanceMoments {
  WideInt<8> Weighted;         // sum of weight x distance, times 2^52
  WideInt<8> WeightedSquares;  // sum of weight x distance^2, times 2^104
};

class MomentAccumulator {
 public:
  void Clear();
  void Add(double distance, std::int64_t weight);
  void Add(double distance, Int128 weight);
  // The same sums as Add(distances[i], weights[i]) for i in 0 .. n-1, for
  // weights below 2^31. Fastest where neighbouring distances share their
  // binary exponent, as ascending ones mostly do.
  void AddCounts(const double* distances, const std::uint32_t* weights, int n);
  // Adds the sums gathered since the last Clear to moments.
  void AddTo(DistanceMoments& moments) const;

 private:
  // Terms are kept apart by the binary exponent of the distance, each bin an
  // integer of 2^(exponent - 52) units (squares: 2^(2 x exponent - 104)), so an
  // addition needs no shift; AddTo aligns the bins once.
  static constexpr int kExponents = 64;
  WideInt<3> first_[kExponents];
  WideInt<4> second_[kExponents];
  // Terms of weights below 2^31 in magnitude, the common case, go to 128-bit
  // bins first, the square's bins split at its bit 64: each bin then holds
  // 2^31 terms without overflow, and every 2^20th term carries them all into
  // the wide bins.
  static constexpr std::int64_t kNarrowWeight = std::int64_t{1} << 31;
  static constexpr std::int64_t kNarrowTerms = std::int64_t{1} << 20;
  Int128 narrowfirst_[kExponents];
  Int128 narrowlow_[kExponents];
  Int128 narrowhigh_[kExponents];
  std::int64_t narrowterms_ = 0;
  void CarryNarrowBins();
};

// The exact dissimilarity inputs of one partition gathered into a figure: the
// coefficient of variation of the distances, sqrt(weights x squares - sum^2) /
// sum, computed from the exact numerator and rounded only at the end. 0 when
// weights is 0, when the mean distance sum / weights is below 1e-9, or when
// the numerator is negative (only negative weights can make it so).
double CoefficientOfVariation(Int128 weights, const DistanceMoments& moments);
