// Sums of lg terms added in turn; the grid sums compiled once per SIMD target.

#include <bit>
#include <cmath>
#include <cstdint>

#include "cb/lgsum.h"

#include "cb/simdtargets.h"  // before any Highway header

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
double GridSum(const double* terms, std::int64_t count, double scale, bool* tie) {
  return HWY_DYNAMIC_DISPATCH(GridSumTarget)(terms, count, scale, tie);
}
}  // namespace vq_lgsum

// The sums of one block of terms beyond the table, rounded to the unit of
// binades [2^(e-1), 2^e) for e from kFirstExponent to kLastExponent (that of
// frexp): those of the bits in Filled, with a bit in Ties where some term is a
// tie.
constexpr int kFirstExponent = 21;
constexpr int kLastExponent = 52;
struct LgBlockSums {
  double Units[kLastExponent - kFirstExponent + 1];
  std::uint32_t Ties;
  std::uint32_t Filled;
};

namespace {

constexpr std::int64_t kLgBlock = std::int64_t{1} << 15;
// Sums at least this large are moved a chunk of terms at a time.
constexpr double kGridFloor = 0x1p11;
constexpr std::int64_t kLongestChunk = 4096;

double GridSum(const double* terms, std::int64_t count, double scale, bool* tie) {
  return vq_lgsum::GridSum(terms, count, scale, tie);
}

// 2^e for the exponents met here (normal doubles), and the exponent of a
// finite nonzero double as frexp gives it: |x| in [2^(e-1), 2^e).
double PowerOfTwo(int e) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
}
int ExponentOf(double x) {
  const auto biased = static_cast<int>((std::bit_cast<std::uint64_t>(x) >> 52) & 0x7ff);
  if (biased == 0) {  // zero or subnormal
    int exponent = 0;
    std::frexp(x, &exponent);
    return exponent;
  }
  return biased - 1022;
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
  const double unit = PowerOfTwo(exponent - 53);
  const double moved = subtract ? sum - units * unit : sum + units * unit;
  const double low = PowerOfTwo(exponent - 1);
  const double high = PowerOfTwo(exponent);
  const bool grows = (sum > 0) != subtract;
  const double magnitude = std::fabs(moved);
  if (grows ? !(magnitude < high) : !(magnitude > low)) return false;
  if ((moved < 0) != (sum < 0)) return false;
  sum = moved;
  return true;
}

// The binade of a sum that kept block sums can move, or 0.
int KeptExponent(double sum) {
  if (!std::isfinite(sum) || sum == 0.0) return 0;
  const int exponent = ExponentOf(sum);
  return exponent >= kFirstExponent && exponent <= kLastExponent ? exponent : 0;
}

// Moves the sum over the whole block by its kept sums; false where it cannot.
bool MoveByKept(const LgBlockSums& kept, double& sum, bool subtract) {
  const int exponent = KeptExponent(sum);
  if (exponent == 0) return false;
  const std::uint32_t bit = 1u << (exponent - kFirstExponent);
  if ((kept.Filled & bit) == 0 || (kept.Ties & bit) != 0) return false;
  return MoveWithinBinade(sum, kept.Units[exponent - kFirstExponent], exponent, subtract);
}

// Keeps the block's sums for the binades low..high not kept yet.
void FillKept(LgBlockSums& kept, const double* values, int low, int high) {
  for (int exponent = std::max(low, kFirstExponent); exponent <= std::min(high, kLastExponent);
       ++exponent) {
    const std::uint32_t bit = 1u << (exponent - kFirstExponent);
    if ((kept.Filled & bit) != 0) continue;
    bool tie = false;
    // 2^15 terms below 2^5, scaled to a unit of at least 2^-32: below 2^52.
    kept.Units[exponent - kFirstExponent] =
        GridSum(values, kLgBlock, PowerOfTwo(53 - exponent), &tie);
    kept.Filled |= bit;
    if (tie) kept.Ties |= bit;
  }
}

// The binade of lg 2 + ... + lg x, near x (lg x - lg e): the least a sum that
// runs up to term x reaches. The binades a sum meets a block in lie mostly
// between this one and ten above.
int LeastExponent(std::int64_t x) {
  const double approximate = static_cast<double>(x) * (std::log2(static_cast<double>(x)) - 1.4427);
  int exponent = 0;
  std::frexp(approximate, &exponent);
  return exponent;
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
    const int exponent = ExponentOf(sum);  // |sum| in [2^(exponent-1), 2^exponent), at least 12
    // Terms below 2^5 scaled to the unit stay below 2^(58 - exponent); a chunk
    // of 2^(exponent - 5) of them below 2^53.
    const std::int64_t chunk =
        std::min({count - k, kLongestChunk, std::int64_t{1} << (exponent - 5)});
    bool tie = false;
    const double units = GridSum(terms + k, chunk, PowerOfTwo(53 - exponent), &tie);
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
  sums.Kept = nullptr;
  sums.Buffer = nullptr;
  sums.Blocks = 0;
  sums.BatchBlocks = 0;
  if (sums.Largest >= sums.TableSize) {
    sums.Blocks = sums.Largest / kLgBlock + 1;
    sums.Kept = allocatetyped<LgBlockSums>(sums.Blocks, "modules/cb", __LINE__);
    for (std::int64_t b = 0; b < sums.Blocks; ++b) sums.Kept[b].Filled = sums.Kept[b].Ties = 0;
    sums.BatchBlocks = 4 * std::max(1, omp_get_max_threads());
    sums.Buffer = allocatetyped<double>(sums.BatchBlocks * kLgBlock, "modules/cb", __LINE__);
  }
}

void FreeLgSums(LgSums& sums) {
  deallocate(sums.Buffer);
  deallocate(sums.Kept);
  deallocate(sums.Table);
  sums.Buffer = nullptr;
  sums.Kept = nullptr;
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
  // Beyond the table: whole blocks by their kept sums where they can; blocks met
  // for the first time, a batch at once, from lg values computed on all threads,
  // keeping the sums of the whole ones.
  auto whole = [&](std::int64_t from) {
    return from % kLgBlock == 0 && from + kLgBlock - 1 <= last;
  };
  while (i <= last) {
    const std::int64_t block = i / kLgBlock;
    if (whole(i) && sums.Kept[block].Filled != 0) {
      if (!MoveByKept(sums.Kept[block], sum, subtract)) {
        // A block the sum meets in another binade, leaves its binade in, or
        // meets a tie in: its terms in turn, its sums kept around this binade.
        double* values = sums.Buffer;
        for (std::int64_t t = 0; t < kLgBlock; ++t) values[t] = Lg(i + t);
        const int exponent = KeptExponent(sum);
        if (exponent != 0) FillKept(sums.Kept[block], values, exponent - 1, exponent + 3);
        sum = AddInTurn(sum, values, kLgBlock, subtract);
      }
      i += kLgBlock;
      continue;
    }
    // This block and the next ones met for the first time.
    std::int64_t batch = 1;
    while (batch < sums.BatchBlocks && (block + batch) * kLgBlock <= last &&
           sums.Kept[block + batch].Filled == 0) {
      ++batch;
    }
    double* buffer = sums.Buffer;
    LgBlockSums* kept = sums.Kept;
    const std::int64_t from = i;
    const int present = KeptExponent(sum);
#pragma omp parallel for schedule(dynamic, 1) num_threads(ThreadsFor(batch * kLgBlock * 16))
    for (std::int64_t b = 0; b < batch; ++b) {
      const std::int64_t begin = b == 0 ? from : (block + b) * kLgBlock;
      const std::int64_t end = std::min(last, (block + b + 1) * kLgBlock - 1);
      double* values = buffer + b * kLgBlock;
      for (std::int64_t t = begin; t <= end; ++t) values[t - begin] = Lg(t);
      if (whole(begin)) {
        const int least = LeastExponent(begin);
        FillKept(kept[block + b], values, least - 2, least + 10);
        if (present != 0) FillKept(kept[block + b], values, present - 1, present + 1);
      }
    }
    for (std::int64_t b = 0; b < batch; ++b) {
      const std::int64_t begin = b == 0 ? from : (block + b) * kLgBlock;
      const std::int64_t end = std::min(last, (block + b + 1) * kLgBlock - 1);
      if (whole(begin) && MoveByKept(kept[block + b], sum, subtract)) continue;
      sum = AddInTurn(sum, buffer + b * kLgBlock, end - begin + 1, subtract);
    }
    i = std::min(last, (block + batch) * kLgBlock - 1) + 1;
  }
  return sum;
}

#endif  // HWY_ONCE
