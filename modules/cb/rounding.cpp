#include <cstdint>

#include "cb/codebook.h"

int RoundedMean(std::int64_t sum, int divisor) {
  double mean = static_cast<double>(sum) / static_cast<double>(divisor) + 0.5;
  // A mean outside the 32-bit range (only reachable through frequencies that do
  // not match TotalFreq) is clamped instead of being an undefined conversion.
  if (!(mean == mean)) return 0;  // 0 / 0
  if (mean >= 2147483648.0) return 2147483647;
  if (mean <= -2147483649.0) return -2147483647 - 1;
  return static_cast<int>(mean);  // truncation toward zero
}
