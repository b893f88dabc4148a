/*
 * Gathers weighted distances and their squares exactly, in integer bins indexed by the distance's
 * binary exponent, and turns the finished sums into a coefficient of variation. Small weights go
 * to 128-bit bins that are carried into the wide ones before they can overflow; larger weights go
 * to the wide bins directly. Clear must come before the first addition, since the narrow bins are
 * declared without initializers. AddTo then joins both kinds of bins into moments of one common
 * scale, which CoefficientOfVariation takes.
 */
#include "cb/dissimilarity/distancemoments.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << 52;

// A distance of at least 1 as mantissa x 2^(exponent - 52), the mantissa with
// its leading bit.
struct Parts {
  int Exponent;
  std::uint64_t Mantissa;
};

Parts Split(double distance) {
  const auto bits = std::bit_cast<std::uint64_t>(distance);
  return {static_cast<int>(bits >> 52) - 1023, (bits & (kHiddenBit - 1)) | kHiddenBit};
}

// The 4-limb product of a magnitude below 2^64 and one below 2^128.
WideInt<4> Product(std::uint64_t a, UInt128 b) {
  const UInt128 low = static_cast<UInt128>(a) * static_cast<std::uint64_t>(b);
  const UInt128 high = static_cast<UInt128>(a) * static_cast<std::uint64_t>(b >> 64);
  WideInt<4> p;
  p.Limb[0] = static_cast<std::uint64_t>(low);
  // Two terms below 2^64 cannot overflow here; the carry above bit 64 moves on into limb 2.
  const UInt128 middle = (low >> 64) + static_cast<std::uint64_t>(high);
  p.Limb[1] = static_cast<std::uint64_t>(middle);
  p.Limb[2] = static_cast<std::uint64_t>((middle >> 64) + (high >> 64));
  return p;
}

// A term of a weight below 2^31 in magnitude for the narrow bins: weight x
// mantissa and weight x mantissa^2 split at its bit 64, below 2^84, 2^95 and
// 2^73 in magnitude.
struct NarrowTerm {
  Int128 First;
  Int128 Low;
  Int128 High;
};

// Both halves of the square carry the sign of the weight, so Low + High x 2^64 equals weight x
// mantissa^2 for negative weights too.
NarrowTerm NarrowTermOf(std::uint64_t mantissa, std::int64_t weight) {
  const UInt128 square = static_cast<UInt128>(mantissa) * mantissa;
  const auto w = static_cast<Int128>(weight);
  return {w * static_cast<Int128>(mantissa),
          w * static_cast<Int128>(static_cast<std::uint64_t>(square)),
          w * static_cast<Int128>(static_cast<std::uint64_t>(square >> 64))};
}

}  // namespace

void MomentAccumulator::Clear() {
  std::memset(static_cast<void*>(first_), 0, sizeof first_);
  std::memset(static_cast<void*>(second_), 0, sizeof second_);
  std::memset(static_cast<void*>(narrowfirst_), 0, sizeof narrowfirst_);
  std::memset(static_cast<void*>(narrowlow_), 0, sizeof narrowlow_);
  std::memset(static_cast<void*>(narrowhigh_), 0, sizeof narrowhigh_);
  narrowterms_ = 0;
}

void MomentAccumulator::CarryNarrowBins() {
  for (int e = 0; e < kExponents; e++) {
    first_[e] += narrowfirst_[e];
    // The low bin outgrows 64 bits and overlaps the high one, so the two are added at full width
    // instead of being joined limb by limb.
    second_[e] += WideInt<4>::Of(narrowlow_[e]) + WideInt<4>::Of(narrowhigh_[e]).ShiftedLeft(64);
    narrowfirst_[e] = 0;
    narrowlow_[e] = 0;
    narrowhigh_[e] = 0;
  }
  narrowterms_ = 0;
}

void MomentAccumulator::Add(double distance, std::int64_t weight) {
  if (distance == 0.0 || weight == 0) return;
  const Parts parts = Split(distance);
  if (weight > -kNarrowWeight && weight < kNarrowWeight) {
    // The term that triggers the carry enters the emptied bins uncounted, so they hold at most
    // 2^20 terms, below 2^95 x 2^20 = 2^115.
    if (++narrowterms_ == kNarrowTerms) CarryNarrowBins();
    const NarrowTerm term = NarrowTermOf(parts.Mantissa, weight);
    narrowfirst_[parts.Exponent] += term.First;
    narrowlow_[parts.Exponent] += term.Low;
    narrowhigh_[parts.Exponent] += term.High;
    return;
  }
  first_[parts.Exponent] += static_cast<Int128>(weight) * static_cast<Int128>(parts.Mantissa);
  const UInt128 square = static_cast<UInt128>(parts.Mantissa) * parts.Mantissa;
  // Negating as unsigned also gives the right magnitude, 2^63, for the smallest int64, where
  // -weight would overflow.
  const std::uint64_t magnitude = weight < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(weight)
                                             : static_cast<std::uint64_t>(weight);
  const WideInt<4> term = Product(magnitude, square);
  if (weight < 0) {
    second_[parts.Exponent] -= term;
  } else {
    second_[parts.Exponent] += term;
  }
}

void MomentAccumulator::AddCounts(const double* distances, const std::uint32_t* weights, int n) {
  // A run of terms of one exponent is summed in registers and added to that
  // exponent's narrow bins once; the run's sums stay below 2^127 in magnitude
  // (at most 2^20 narrow terms).
  int exponent = -1;
  Int128 first = 0;
  Int128 low = 0;
  Int128 high = 0;
  auto settle = [&] {
    if (exponent < 0) return;
    narrowfirst_[exponent] += first;
    narrowlow_[exponent] += low;
    narrowhigh_[exponent] += high;
    first = low = high = 0;
  };
  for (int i = 0; i < n; i++) {
    if (distances[i] == 0.0 || weights[i] == 0) continue;
    // Add puts such a weight straight into the wide bins, so the pending run and the term count
    // stay as they are.
    if (weights[i] >= static_cast<std::uint64_t>(kNarrowWeight)) {
      Add(distances[i], static_cast<std::int64_t>(weights[i]));
      continue;
    }
    if (narrowterms_ + 1 == kNarrowTerms) {
      // Settling first lets the carry take the run along; otherwise its terms would enter the
      // fresh bins uncounted.
      settle();
      CarryNarrowBins();
    }
    narrowterms_++;
    const Parts parts = Split(distances[i]);
    if (parts.Exponent != exponent) {
      // Must precede the new exponent, as settle files the sums under the old one. Distances 2, 3,
      // 4 have exponents 1, 1, 2, so the first two share a run.
      settle();
      exponent = parts.Exponent;
    }
    const NarrowTerm term = NarrowTermOf(parts.Mantissa, static_cast<std::int64_t>(weights[i]));
    first += term.First;
    low += term.Low;
    high += term.High;
  }
  settle();
}

void MomentAccumulator::Add(double distance, Int128 weight) {
  if (distance == 0.0 || weight == 0) return;
  const Parts parts = Split(distance);
  // Weights below 2^124 keep this product below 2^177 and the squared one below 2^230, within 192
  // and 256 bits.
  first_[parts.Exponent] +=
      WideInt<3>::Of(weight) * WideInt<3>::Of(static_cast<Int128>(parts.Mantissa));
  const UInt128 square = static_cast<UInt128>(parts.Mantissa) * parts.Mantissa;
  WideInt<4> squarewide;
  squarewide.Limb[0] = static_cast<std::uint64_t>(square);
  squarewide.Limb[1] = static_cast<std::uint64_t>(square >> 64);
  second_[parts.Exponent] += WideInt<4>::Of(weight) * squarewide;
}

// Reads the narrow bins without emptying them, so a second call would add the same sums again.
// Distance 2 with weight 3 lies in bin 1 as 3 x 2^52; shifted by 1 it is 6 x 2^52, and its square
// term, shifted by 2, is 12 x 2^104.
void MomentAccumulator::AddTo(DistanceMoments& moments) const {
  for (int e = 0; e < kExponents; e++) {
    const WideInt<3> first = first_[e] + WideInt<3>::Of(narrowfirst_[e]);
    const WideInt<4> second =
        second_[e] + WideInt<4>::Of(narrowlow_[e]) + WideInt<4>::Of(narrowhigh_[e]).ShiftedLeft(64);
    if (!first.IsZero()) moments.Weighted += first.As<8>().ShiftedLeft(e);
    if (!second.IsZero()) moments.WeightedSquares += second.As<8>().ShiftedLeft(2 * e);
  }
}

double CoefficientOfVariation(Int128 weights, const DistanceMoments& moments) {
  if (weights == 0) return 0.0;
  const double mean = std::ldexp(ToDouble(moments.Weighted), -52) / static_cast<double>(weights);
  // weights x sum of squares - sum^2, in units of 2^-104: the variance times
  // weights^2, exactly.
  const WideInt<8> numerator =
      WideInt<8>::Of(weights) * moments.WeightedSquares - moments.Weighted * moments.Weighted;
  // A sum of 0 also returns here, which keeps the division below from dividing by zero.
  if (mean < 1e-9 || numerator.IsNegative()) return 0.0;
  // sd / mean = (sqrt(numerator) / weights) / (sum / weights), the scales cancelling.
  return std::sqrt(ToDouble(numerator)) / ToDouble(moments.Weighted);
}
