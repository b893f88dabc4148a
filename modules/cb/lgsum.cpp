// Sums of lg terms added in turn; the grid sums compiled once per SIMD target.

#include <cmath>
#include <cstdint>

#include "cb/lgsum.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "cb/lgsum.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace vq_lgsum {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The sum of terms[k] x scale, each rounded to the nearest integer (ties to
// even), and whether any of them was a tie. Every scaled term must lie below
// 2^51 and their sum below 2^53, so every figure here is an exact integer.
double GridSumTarget(const double* terms, std::int64_t count, double scale, bool* tie) {
  const hn::ScalableTag<double> d;
  const auto lanes = static_cast<std::int64_t>(hn::Lanes(d));
  // Adding and taking away 1.5 x 2^52 rounds a value below 2^51 to an integer.
  const auto magic = hn::Set(d, 6755399441055744.0);
  const auto half = hn::Set(d, 0.5);
  const auto factor = hn::Set(d, scale);
  auto total = hn::Zero(d);
  auto ties = hn::Zero(d);
  std::int64_t k = 0;
  for (; k + lanes <= count; k += lanes) {
    const auto y = hn::Mul(hn::LoadU(d, terms + k), factor);
    const auto r = hn::Sub(hn::Add(y, magic), magic);
    ties = hn::Or(ties, hn::VecFromMask(d, hn::Eq(hn::Abs(hn::Sub(y, r)), half)));
    total = hn::Add(total, r);
  }
  double rest = 0.0;
  bool resttie = false;
  for (; k < count; ++k) {
    const double y = terms[k] * scale;
    const double r = (y + 6755399441055744.0) - 6755399441055744.0;
    resttie = resttie || std::fabs(y - r) == 0.5;
    rest += r;
  }
  *tie = resttie || !hn::AllFalse(d, hn::MaskFromVec(ties));
  return hn::GetLane(hn::SumOfLanes(d, total)) + rest;
}

}  // namespace HWY_NAMESPACE
}  // namespace vq_lgsum
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include <omp.h>

#include <algorithm>

#include "cb/parallel.h"
#include "memctrl/memctrl.h"

namespace vq_lgsum {
HWY_EXPORT(GridSumTarget);
}  // namespace vq_lgsum

// One kept block sum: the terms from the start of a block, Length of them,
// rounded to the unit of binade Exponent (that of frexp) and added up.
struct LgCacheSlot {
  std::int32_t Exponent;  // 0: empty
  std::int32_t Length;
  double Units;
  bool Tie;
};

namespace {

constexpr std::int64_t kLgBlock = std::int64_t{1} << 15;
// Slots per block, chosen by the exponent: the four around the one in use.
constexpr int kSlots = 4;
// Sums at least this large are moved a block of terms at a time.
constexpr double kGridFloor = 0x1p11;
constexpr double kCacheFloor = 0x1p20;
constexpr std::int64_t kLongestChunk = 4096;

double GridSum(const double* terms, std::int64_t count, double scale, bool* tie) {
  return HWY_DYNAMIC_DISPATCH(vq_lgsum::GridSumTarget)(terms, count, scale, tie);
}

double PlainlyInTurn(double sum, const double* terms, std::int64_t count, bool subtract) {
  for (std::int64_t k = 0; k < count; ++k) sum = subtract ? sum - terms[k] : sum + terms[k];
  return sum;
}

// The sum moved by `units` units of binade `exponent` when every rounded
// addition of the terms they come from stays within that binade; otherwise
// false. Every partial sum then lies between the old sum and the new one, and
// every exact intermediate within half a unit of them, so inside the binade.
bool MoveWithinBinade(double& sum, double units, int exponent, bool subtract) {
  const double unit = std::ldexp(1.0, exponent - 53);
  const double moved = (sum < 0) == subtract ? sum + units * unit : sum - units * unit;
  const double low = std::ldexp(1.0, exponent - 1);
  const double high = std::ldexp(1.0, exponent);
  const bool grows = (sum > 0) != subtract;
  const double magnitude = std::fabs(moved);
  if (grows ? !(magnitude < high) : !(magnitude > low)) return false;
  if ((moved < 0) != (sum < 0)) return false;
  sum = moved;
  return true;
}

LgCacheSlot* SlotOf(LgSums& sums, std::int64_t block, int exponent) {
  return sums.Cache + block * kSlots + (exponent & (kSlots - 1));
}

}  // namespace

double Lg(std::int64_t x) {
  static const double kLn2 = std::log(2.0);
  return std::log(static_cast<double>(x)) / kLn2;
}

double AddInTurn(double sum, const double* terms, std::int64_t count, bool subtract) {
  std::int64_t k = 0;
  while (k < count) {
    if (!(std::fabs(sum) >= kGridFloor) || !std::isfinite(sum)) {
      sum = subtract ? sum - terms[k] : sum + terms[k];
      ++k;
      continue;
    }
    int exponent = 0;
    std::frexp(sum, &exponent);  // |sum| in [2^(exponent-1), 2^exponent), exponent >= 12
    // Terms below 2^5 scaled to the unit stay below 2^(58 - exponent); a chunk
    // of 2^(exponent - 5) of them below 2^53.
    const std::int64_t chunk =
        std::min({count - k, kLongestChunk, std::int64_t{1} << (exponent - 5)});
    bool tie = false;
    const double units = GridSum(terms + k, chunk, std::ldexp(1.0, 53 - exponent), &tie);
    if (tie || !MoveWithinBinade(sum, units, exponent, subtract)) {
      sum = PlainlyInTurn(sum, terms + k, chunk, subtract);
    }
    k += chunk;
  }
  return sum;
}

double AddLgRangePlainly(double sum, std::int64_t first, std::int64_t last, bool subtract) {
  for (std::int64_t i = first; i <= last; ++i) sum = subtract ? sum - Lg(i) : sum + Lg(i);
  return sum;
}

void CreateLgSums(LgSums& sums, std::int64_t largest) {
  sums.Largest = largest < 1 ? 1 : largest;
  sums.TableSize = std::min(sums.Largest + 1, kLgTableSize);
  sums.Table = allocatetyped<double>(sums.TableSize, "modules/cb", __LINE__);
  double* table = sums.Table;
  const std::int64_t size = sums.TableSize;
#pragma omp parallel for schedule(static) num_threads(ThreadsFor(size * 16))
  for (std::int64_t i = 0; i < size; ++i) table[i] = i < 2 ? 0.0 : Lg(i);
  sums.Cache = nullptr;
  sums.Buffer = nullptr;
  sums.Blocks = 0;
  sums.BatchBlocks = 0;
  if (sums.Largest >= sums.TableSize) {
    sums.Blocks = sums.Largest / kLgBlock + 1;
    sums.Cache = allocatetyped<LgCacheSlot>(sums.Blocks * kSlots, "modules/cb", __LINE__);
    for (std::int64_t s = 0; s < sums.Blocks * kSlots; ++s) sums.Cache[s] = LgCacheSlot{0, 0, 0.0, false};
    sums.BatchBlocks = std::max(1, omp_get_max_threads());
    sums.Buffer = allocatetyped<double>(sums.BatchBlocks * kLgBlock, "modules/cb", __LINE__);
  }
}

void FreeLgSums(LgSums& sums) {
  deallocate(sums.Buffer);
  deallocate(sums.Cache);
  deallocate(sums.Table);
  sums.Buffer = nullptr;
  sums.Cache = nullptr;
  sums.Table = nullptr;
}

double AddLgRange(LgSums& sums, double sum, std::int64_t first, std::int64_t last, bool subtract) {
  if (last < first) return sum;
  std::int64_t i = first;
  if (i < sums.TableSize) {
    const std::int64_t end = std::min(last, sums.TableSize - 1);
    sum = AddInTurn(sum, sums.Table + i, end - i + 1, subtract);
    i = end + 1;
  }
  while (i <= last) {
    // A block of terms from the start of its block, kept from an earlier run
    // over the same terms at the same unit.
    const std::int64_t block = i / kLgBlock;
    const std::int64_t blockend = std::min(last, (block + 1) * kLgBlock - 1);
    auto length = static_cast<std::int32_t>(blockend - i + 1);
    const bool cacheable = i == block * kLgBlock;
    int exponent = 0;
    std::frexp(sum, &exponent);
    const bool large = std::fabs(sum) >= kCacheFloor && std::isfinite(sum);
    if (cacheable && large) {
      const LgCacheSlot* slot = SlotOf(sums, block, exponent);
      if (slot->Exponent == exponent && slot->Length == length && !slot->Tie &&
          MoveWithinBinade(sum, slot->Units, exponent, subtract)) {
        i = blockend + 1;
        continue;
      }
    }
    // Compute the lg values of this block and of the next ones of the range, on
    // all threads, keeping their sums at the units around the present one.
    const std::int64_t batch =
        std::min<std::int64_t>(sums.BatchBlocks, (last - block * kLgBlock) / kLgBlock + 1);
    double* buffer = sums.Buffer;
    const std::int64_t from = i;
#pragma omp parallel for schedule(static)
    for (std::int64_t b = 0; b < batch; ++b) {
      const std::int64_t begin = b == 0 ? from : (block + b) * kLgBlock;
      const std::int64_t end = std::min(last, (block + b + 1) * kLgBlock - 1);
      double* values = buffer + b * kLgBlock;
      for (std::int64_t t = begin; t <= end; ++t) values[t - begin] = Lg(t);
      if (begin != (block + b) * kLgBlock || !large) continue;
      for (int e = exponent - 1; e <= exponent + 2; ++e) {
        if (e < 21) continue;  // 2^15 terms of the unit of a smaller binade may pass 2^53
        LgCacheSlot* slot = SlotOf(sums, block + b, e);
        bool tie = false;
        const double units = GridSum(values, end - begin + 1, std::ldexp(1.0, 53 - e), &tie);
        *slot = LgCacheSlot{e, static_cast<std::int32_t>(end - begin + 1), units, tie};
      }
    }
    for (std::int64_t b = 0; b < batch; ++b) {
      const std::int64_t begin = b == 0 ? from : (block + b) * kLgBlock;
      const std::int64_t end = std::min(last, (block + b + 1) * kLgBlock - 1);
      const auto count = static_cast<std::int32_t>(end - begin + 1);
      int e = 0;
      std::frexp(sum, &e);
      if (begin == (block + b) * kLgBlock && std::fabs(sum) >= kCacheFloor && std::isfinite(sum)) {
        const LgCacheSlot* slot = SlotOf(sums, block + b, e);
        if (slot->Exponent == e && slot->Length == count && !slot->Tie &&
            MoveWithinBinade(sum, slot->Units, e, subtract)) {
          continue;
        }
      }
      sum = AddInTurn(sum, buffer + b * kLgBlock, count, subtract);
    }
    i = std::min(last, (block + batch) * kLgBlock - 1) + 1;
  }
  return sum;
}

#endif  // HWY_ONCE
