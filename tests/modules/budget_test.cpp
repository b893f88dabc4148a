/*
 * Checks that memory sizes parse as whole digits with an optional one-letter binary suffix in
 * either case, and that products of large counts stop at the 64-bit maximum.
 */
#include "cb/shares/budget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(MemoryBudget, SizesWithTheirSuffixes) {
  // The bytes column counts only where size is true. 8388607T is 2^63 - 2^40 and still fits; one
  // more T reaches 2^63, one past the maximum.
  const struct {
    const char* text;
    bool size;
    std::int64_t bytes;
  } cases[] = {
      {"0", true, 0},
      {"1000", true, 1000},
      {"4G", true, std::int64_t{4} << 30},
      {"4g", true, std::int64_t{4} << 30},
      {"1536M", true, std::int64_t{1536} << 20},
      {"64k", true, 65536},
      {"2T", true, std::int64_t{2} << 40},
      {"8388607T", true, std::int64_t{8388607} << 40},
      {"8388608T", false, 0},  // 2^63
      {"99999999999999999999", false, 0},
      {"4GB", false, 0},
      {"4 G", false, 0},
      {"-1", false, 0},
      {"1.5G", false, 0},
      {"G", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    // No case expects -1, so a parse that succeeds without storing a result fails.
    std::int64_t bytes = -1;
    EXPECT_EQ(ParseMemorySize(c.text, bytes), c.size) << c.text;
    if (c.size) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

// A header may claim 2^31 records of 2^33 bytes: the product stops at the
// largest count instead of wrapping.
TEST(MemoryBudget, ProductsOfClaimsSaturate) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(SaturatedProduct(12, 34), 408);
  EXPECT_EQ(SaturatedProduct(0, kMost), 0);
  EXPECT_EQ(SaturatedProduct(std::int64_t{1} << 31, std::int64_t{1} << 31), std::int64_t{1} << 62);
  // The true product is 2^64, which would wrap to 0.
  EXPECT_EQ(SaturatedProduct(std::int64_t{1} << 31, std::int64_t{1} << 33), kMost);
  EXPECT_EQ(SaturatedProduct(kMost, 2), kMost);
}

}  // namespace
