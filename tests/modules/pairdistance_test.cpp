#include "cb/dissimilarity/pairdistance.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// vectors[v][j] packed as the kernel reads them.
std::vector<std::uint32_t> Pack(const std::vector<std::vector<std::uint32_t>>& vectors, int size) {
  const int pairs = (size + 1) / 2;
  const int blocks = (static_cast<int>(vectors.size()) + kBlockVectors - 1) / kBlockVectors;
  std::vector<std::uint32_t> packed(static_cast<std::size_t>(blocks * PackedBlockWords(pairs)));
  for (std::size_t v = 0; v < vectors.size(); v++) {
    for (int k = 0; k < pairs; k++) {
      const std::uint32_t high = 2 * k + 1 < size ? vectors[v][2 * k + 1] : 0;
      packed[(v / kBlockVectors) * PackedBlockWords(pairs) + k * kBlockVectors +
             v % kBlockVectors] = vectors[v][2 * k] | (high << 16);
    }
  }
  return packed;
}

// Every compiled SIMD target against the plain loop, on vector sizes around
// the lane and pair boundaries, with elements up to the largest range whose
// squared distances stay below 2^32 and vectors at both ends of it.
TEST(BlockSquaredDistances, EveryTargetEqualsTheReference) {
  std::mt19937 random(11);
  for (int size : {1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 33, 64}) {
    const auto limit =
        static_cast<std::uint32_t>(std::min(32767.0, std::floor(std::sqrt(4294967295.0 / size))));
    for (int count : {2, 16, 17, 45}) {
      std::vector<std::vector<std::uint32_t>> vectors(count, std::vector<std::uint32_t>(size));
      for (int v = 0; v < count; v++) {
        for (int j = 0; j < size; j++) {
          vectors[v][j] = v == 0 ? 0 : v == 1 ? limit : random() % (limit + 1);
        }
      }
      const int pairs = (size + 1) / 2;
      const std::vector<std::uint32_t> packed = Pack(vectors, size);
      const int blocks = (count + kBlockVectors - 1) / kBlockVectors;
      for (int block = 0; block < blocks; block++) {
        std::vector<std::uint32_t> expected(count * kBlockVectors);
        BlockSquaredDistancesReference(packed.data(), pairs, block, 0, count, expected.data());
        if (block == 0) {
          EXPECT_EQ(expected[1], static_cast<std::uint32_t>(size) * limit * limit) << size;
        }
        for (std::uint32_t target : hwy::SupportedAndGeneratedTargets()) {
          hwy::SetSupportedTargetsForTest(target);
          // All rows at once, and a run from the middle.
          std::vector<std::uint32_t> all(count * kBlockVectors, 1);
          BlockSquaredDistances(packed.data(), pairs, block, 0, count, all.data());
          EXPECT_EQ(all, expected) << hwy::TargetName(target) << " size " << size;
          std::vector<std::uint32_t> some((count - 1) * kBlockVectors, 1);
          BlockSquaredDistances(packed.data(), pairs, block, 1, count - 1, some.data());
          EXPECT_TRUE(std::equal(some.begin(), some.end(), expected.begin() + kBlockVectors))
              << hwy::TargetName(target) << " size " << size;
        }
        hwy::SetSupportedTargetsForTest(0);
      }
    }
  }
}

}  // namespace
