#include <cstdint>

#include "cb/codebook.h"

int RoundedMean(std::int64_t sum, int divisor) {
  double mean = static_cast<double>(sum) / static_cast<double>(divisor) + 0.5;
  return static_cast<int>(mean);  // truncation toward zero
}
