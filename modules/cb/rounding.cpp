#include <cstdint>
#include <limits>

#include "cb/codebook.h"

// A mean outside the 32-bit range (reachable only through frequencies that do
// not match the divisor, e.g. negative ones) stays at the nearest limit rather
// than being converted out of range; 0 / 0 gives 0.
int RoundedMean(std::int64_t sum, int divisor) {
  double mean = static_cast<double>(sum) / static_cast<double>(divisor) + 0.5;
  if (mean != mean) return 0;
  if (mean >= 2147483648.0) return std::numeric_limits<int>::max();
  if (mean <= -2147483649.0) return std::numeric_limits<int>::min();
  return static_cast<int>(mean);  // truncation toward zero
}
