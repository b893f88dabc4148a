/*
 * Accumulates weighted distances in signed 128-bit totals that stop at the type's limits instead
 * of wrapping, then converts to double only for the final division.
 */
#include "cb/errorsum.h"

#include <cstdint>

#include "interfc/messages.h"

namespace {

constexpr ErrorSum kLargest = static_cast<ErrorSum>(~static_cast<WideDistance>(0) >> 1);
constexpr ErrorSum kSmallest = -kLargest - 1;

void AddSaturating(ErrorSum& total, ErrorSum term) {
  // The builtin stores the wrapped sum even on overflow, so the total is replaced. Overflow needs
  // two operands of equal sign, hence the term's sign picks the limit.
  if (__builtin_add_overflow(total, term, &total)) total = term > 0 ? kLargest : kSmallest;
}

}  // namespace

void AddWeightedDistance(ErrorSum& total, std::int64_t distance, int freq) {
  // Below 2^63 x 2^31 in magnitude: the product cannot overflow.
  AddSaturating(total, static_cast<ErrorSum>(distance) * freq);
}

void AddWeightedDistance(ErrorSum& total, WideDistance distance, int freq) {
  // Must come first: a distance above kLargest would otherwise saturate despite its zero weight.
  if (freq == 0) return;
  ErrorSum product = 0;
  if (distance > static_cast<WideDistance>(kLargest) ||
      __builtin_mul_overflow(static_cast<ErrorSum>(distance), static_cast<ErrorSum>(freq),
                             &product)) {
    product = freq < 0 ? kSmallest : kLargest;
  }
  AddSaturating(total, product);
}

void AddWeightedPairDistance(ErrorSum& total, const int* code, const int* training, int length,
                             std::int64_t distance, int type, int freq) {
  // An exact total equal to kNoBound is recomputed too, with the same result.
  if (type == kDistanceMSE && distance == kNoBound) {
    AddWeightedDistance(total, ExactSquaredDistance(code, training, length), freq);
  } else {
    AddWeightedDistance(total, distance, freq);
  }
}

void AddErrorSum(ErrorSum& total, ErrorSum share) { AddSaturating(total, share); }

double MeanError(ErrorSum total, std::int64_t divisor) {
  if (divisor == 0) return 0.0;
  return static_cast<double>(total) / static_cast<double>(divisor);
}

std::int64_t WeightedDivisor(const Codebook& set) {
  // Widened before multiplying: 16 x 200000000 already exceeds 32 bits.
  return static_cast<std::int64_t>(VectorSize(set)) * set.TotalFreq;
}
