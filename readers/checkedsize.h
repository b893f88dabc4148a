// Products of sizes that files claim (counts, dimensions, pixels, element
// widths), formed without overflow: a header may claim any numbers, and their
// product must be refused, never wrapped.
#pragma once

#include <cstdint>
#include <initializer_list>

// The product of the factors (each at least 0), or -1 when it leaves the range
// of a signed 64-bit integer.
inline std::int64_t SizeProduct(std::initializer_list<std::int64_t> factors) {
  std::int64_t product = 1;
  for (std::int64_t factor : factors) {
    if (__builtin_mul_overflow(product, factor, &product)) return -1;
  }
  return product;
}
