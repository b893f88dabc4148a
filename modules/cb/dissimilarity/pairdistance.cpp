// Compiled once per SIMD target (the file includes itself through
// foreach_target.h); the best target of the machine is chosen at run time.
#undef HWY_TARGET_INCLUDE
// Computes the squared distances from a run of consecutive vectors to all vectors of one packed
// block. BlockSquaredDistances hands the call to the version of BlockSquaredDistancesSimd chosen
// for the machine, which takes the rows four at a time through FourRows and the remainder through
// OneRow. The scalar target uses the plain reference loop instead. The functions keep no state
// between calls and write one output row of kBlockVectors distances per input vector.
#define HWY_TARGET_INCLUDE "cb/dissimilarity/pairdistance.cpp"
#include "cb/dissimilarity/pairdistance.h"

#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

// Code from here to HWY_AFTER_NAMESPACE is compiled again for each enabled target, in a namespace
// of its own so that the versions do not collide. Anything that must exist once belongs under
// HWY_ONCE.
HWY_BEFORE_NAMESPACE();
namespace vqstat {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
using D32 = hn::CappedTag<std::int32_t, kBlockVectors>;

// The words of vector v of a packed set.
const std::int32_t* VectorWords(const std::int32_t* words, int pairs, int v) {
  // The result points at word 0 of the vector; word k follows k x kBlockVectors further on. With 3
  // pairs, vector 18 is lane 2 of block 1 and starts at word 48 + 2 = 50.
  return words + (v / kBlockVectors) * PackedBlockWords(pairs) + v % kBlockVectors;
}

// Element differences lie in -32767..32767, so each pairwise sum of two
// squares fits 31 bits; the 32-bit lane sums wrap, and read as unsigned they
// are exact below 2^32. Four rows at a time share each load of the block.
void FourRows(const std::int32_t* words, const std::int32_t* others, int pairs, int row,
              std::uint32_t* out) {
  const D32 d32;
  const hn::Repartition<std::int16_t, D32> d16;
  const hn::RebindToUnsigned<D32> du32;
  const std::int32_t* own0 = VectorWords(words, pairs, row);
  const std::int32_t* own1 = VectorWords(words, pairs, row + 1);
  const std::int32_t* own2 = VectorWords(words, pairs, row + 2);
  const std::int32_t* own3 = VectorWords(words, pairs, row + 3);
  const int lanes = static_cast<int>(hn::Lanes(d32));
  // The tag is capped at kBlockVectors lanes and lane counts are powers of two, so the steps cover
  // the block exactly: 4 lanes take 4 passes.
  for (int lane = 0; lane < kBlockVectors; lane += lanes) {
    // ReorderWidenMulAccumulate may spread the products over both accumulators in a
    // target-dependent way. Neither is a usable sum alone; only RearrangeToOddPlusEven at the end
    // gives the total of each lane.
    auto sum0 = hn::Zero(d32), odd0 = hn::Zero(d32);
    auto sum1 = hn::Zero(d32), odd1 = hn::Zero(d32);
    auto sum2 = hn::Zero(d32), odd2 = hn::Zero(d32);
    auto sum3 = hn::Zero(d32), odd3 = hn::Zero(d32);
    for (int k = 0; k < pairs; k++) {
      const int at = k * kBlockVectors;
      const auto theirs = hn::BitCast(d16, hn::LoadU(d32, others + at + lane));
      // Broadcasting the whole 32-bit word repeats the row's element pair in every lane, so the
      // 16-bit subtraction matches element 2k with 2k and 2k+1 with 2k+1.
      const auto diff0 = hn::Sub(theirs, hn::BitCast(d16, hn::Set(d32, own0[at])));
      const auto diff1 = hn::Sub(theirs, hn::BitCast(d16, hn::Set(d32, own1[at])));
      const auto diff2 = hn::Sub(theirs, hn::BitCast(d16, hn::Set(d32, own2[at])));
      const auto diff3 = hn::Sub(theirs, hn::BitCast(d16, hn::Set(d32, own3[at])));
      sum0 = hn::ReorderWidenMulAccumulate(d32, diff0, diff0, sum0, odd0);
      sum1 = hn::ReorderWidenMulAccumulate(d32, diff1, diff1, sum1, odd1);
      sum2 = hn::ReorderWidenMulAccumulate(d32, diff2, diff2, sum2, odd2);
      sum3 = hn::ReorderWidenMulAccumulate(d32, diff3, diff3, sum3, odd3);
    }
    // From here on, at is the output position; the four rows lie kBlockVectors entries apart.
    std::uint32_t* at = out + lane;
    hn::StoreU(hn::BitCast(du32, hn::RearrangeToOddPlusEven(sum0, odd0)), du32, at);
    hn::StoreU(hn::BitCast(du32, hn::RearrangeToOddPlusEven(sum1, odd1)), du32, at + kBlockVectors);
    hn::StoreU(hn::BitCast(du32, hn::RearrangeToOddPlusEven(sum2, odd2)), du32,
               at + 2 * kBlockVectors);
    hn::StoreU(hn::BitCast(du32, hn::RearrangeToOddPlusEven(sum3, odd3)), du32,
               at + 3 * kBlockVectors);
  }
}

// The same computation as FourRows for a single row, used for the up to three rows left over; both
// must give identical sums.
void OneRow(const std::int32_t* words, const std::int32_t* others, int pairs, int row,
            std::uint32_t* out) {
  const D32 d32;
  const hn::Repartition<std::int16_t, D32> d16;
  const hn::RebindToUnsigned<D32> du32;
  const std::int32_t* own = VectorWords(words, pairs, row);
  const int lanes = static_cast<int>(hn::Lanes(d32));
  for (int lane = 0; lane < kBlockVectors; lane += lanes) {
    auto sum0 = hn::Zero(d32);
    auto sum1 = hn::Zero(d32);
    for (int k = 0; k < pairs; k++) {
      const auto theirs = hn::BitCast(d16, hn::LoadU(d32, others + k * kBlockVectors + lane));
      const auto mine = hn::BitCast(d16, hn::Set(d32, own[k * kBlockVectors]));
      const auto difference = hn::Sub(theirs, mine);
      sum0 = hn::ReorderWidenMulAccumulate(d32, difference, difference, sum0, sum1);
    }
    const auto sum = hn::RearrangeToOddPlusEven(sum0, sum1);
    hn::StoreU(hn::BitCast(du32, sum), du32, out + lane);
  }
}
#endif

void BlockSquaredDistancesSimd(const std::uint32_t* packed, int pairs, int block, int first,
                               int count, std::uint32_t* out) {
#if HWY_TARGET == HWY_SCALAR
  // One lane cannot hold an element pair.
  BlockSquaredDistancesReference(packed, pairs, block, first, count, out);
#else
  const auto* words = reinterpret_cast<const std::int32_t*>(packed);
  const std::int32_t* others = words + block * PackedBlockWords(pairs);
  int r = 0;
  // Seven rows go as one group of four and three single ones. A group may straddle two blocks,
  // because each row's words are located separately.
  for (; r + 4 <= count; r += 4) FourRows(words, others, pairs, first + r, out + r * kBlockVectors);
  for (; r < count; r++) OneRow(words, others, pairs, first + r, out + r * kBlockVectors);
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace vqstat
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vqstat {
// Builds the table of per-target versions, so it stands in the namespace enclosing them and in the
// single HWY_ONCE pass.
HWY_EXPORT(BlockSquaredDistancesSimd);
}  // namespace vqstat

void BlockSquaredDistances(const std::uint32_t* packed, int pairs, int block, int first, int count,
                           std::uint32_t* out) {
  HWY_DYNAMIC_DISPATCH(vqstat::BlockSquaredDistancesSimd)(packed, pairs, block, first, count, out);
}

// Also serves as the scalar target's implementation, so its results must stay equal to those of
// the SIMD versions.
void BlockSquaredDistancesReference(const std::uint32_t* packed, int pairs, int block, int first,
                                    int count, std::uint32_t* out) {
  for (int r = 0; r < count; r++) {
    for (int lane = 0; lane < kBlockVectors; lane++) {
      std::uint32_t sum = 0;
      for (int k = 0; k < pairs; k++) {
        const std::uint32_t a = PackedWord(packed, pairs, first + r, k);
        const std::uint32_t b = PackedWord(packed, pairs, block * kBlockVectors + lane, k);
        for (int half = 0; half < 32; half += 16) {
          // Elements up to 32767 keep the squared difference at or below 1073676289, within a
          // signed 32-bit int; full 16-bit values could overflow it. The word 0x00070003 holds
          // elements 3 and 7, which against a zero vector add 9 + 49 = 58.
          const std::int32_t difference = static_cast<std::int32_t>((a >> half) & 0xFFFF) -
                                          static_cast<std::int32_t>((b >> half) & 0xFFFF);
          sum += static_cast<std::uint32_t>(difference * difference);
        }
      }
      out[r * kBlockVectors + lane] = sum;
    }
  }
}
#endif  // HWY_ONCE
