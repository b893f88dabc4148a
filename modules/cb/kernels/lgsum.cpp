// Sums of lg terms added in turn; the grid sums compiled once per SIMD target.

#include "cb/kernels/lgsum.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "cb/kernels/simdtargets.h"  // before any Highway header

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "cb/kernels/lgsum.cpp"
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

#include "memctrl/memctrl.h"
#include "memctrl/parallel.h"

namespace {
constexpr const char* kSource = "modules/cb";
}  // namespace

namespace vq_lgsum {
HWY_EXPORT(GridSumTarget);
double GridSum(const double* terms, std::int64_t count, double scale, bool* tie) {
  return HWY_DYNAMIC_DISPATCH(GridSumTarget)(terms, count, scale, tie);
}
}  // namespace vq_lgsum

// The kept sums of blocks of terms after the first are rounded to the unit of
// binades [2^(e-1), 2^e) for e from kFirstExponent to kLastExponent (that of
// frexp), one place per binade and block, so that threads can fill different
// blocks at once and a run through the blocks in one binade reads one array.
constexpr int kFirstExponent = 21;
constexpr int kLastExponent = 52;
constexpr int kExponents = kLastExponent - kFirstExponent + 1;
constexpr std::uint8_t kKept = 1;
constexpr std::uint8_t kTie = 2;

constexpr int kParts = 32;
constexpr int kPartSize = (1 << 15) / kParts;
// The sums of the parts of one block, for the three binades around Centre;
// Next: the block's entry for other binades, or -1.
struct LgPartSums {
  int Centre;
  int Next;
  double Units[3][kParts];
  bool Tie[3][kParts];
};

namespace {

constexpr std::int64_t kLgBlock = std::int64_t{1} << 15;
// Entries of parts' sums kept at most (each below 1 KB).
constexpr int kMaxParts = 16384;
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

std::int64_t KeptPlace(const LgSums& sums, std::int64_t block, int exponent) {
  return (exponent - kFirstExponent) * sums.Blocks + block;
}

bool IsKept(const LgSums& sums, std::int64_t block, int exponent) {
  return (sums.KeptFlags[KeptPlace(sums, block, exponent)] & kKept) != 0;
}

// Moves the sum over the whole block by its kept sums; false where it cannot.
bool MoveByKept(const LgSums& sums, std::int64_t block, double& sum, bool subtract) {
  const int exponent = KeptExponent(sum);
  if (exponent == 0) return false;
  const std::int64_t place = KeptPlace(sums, block, exponent);
  if (sums.KeptFlags[place] != kKept) return false;  // not kept, or a tie
  return MoveWithinBinade(sum, sums.KeptUnits[place], exponent, subtract);
}

// Keeps the block's sum for one binade (if not kept yet).
void FillKept(LgSums& sums, std::int64_t block, const double* values, int exponent) {
  if (exponent < kFirstExponent || exponent > kLastExponent) return;
  const std::int64_t place = KeptPlace(sums, block, exponent);
  if ((sums.KeptFlags[place] & kKept) != 0) return;
  bool tie = false;
  // 2^15 terms below 2^5, scaled to a unit of at least 2^-32: below 2^52.
  sums.KeptUnits[place] = GridSum(values, kLgBlock, PowerOfTwo(53 - exponent), &tie);
  sums.KeptFlags[place] = tie ? kKept | kTie : kKept;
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

namespace {

// The lg values of terms begin..begin + count - 1: in the table when it holds
// them, otherwise computed into the buffer.
const double* ValuesOf(const LgSums& sums, std::int64_t begin, std::int64_t count, double* buffer) {
  if (begin + count <= sums.TableSize) return sums.Table + begin;
  for (std::int64_t t = 0; t < count; ++t) buffer[t] = Lg(begin + t);
  return buffer;
}

// The sum moved over a whole block that it leaves its binade in or meets a tie
// in: part by part by the parts' kept sums where it can, the other parts term
// by term; the parts' sums are kept the first time, around the present binade.
double CrossBlock(LgSums& sums, std::int64_t block, double sum, bool subtract) {
  const std::int64_t begin = block * kLgBlock;
  const int present = KeptExponent(sum);
  int index = sums.PartIndex[block];
  while (index >= 0 && std::abs(present - sums.Parts[index].Centre) > 1) {
    index = sums.Parts[index].Next;
  }
  if (index >= 0) {
    const LgPartSums& parts = sums.Parts[index];
    for (int part = 0; part < kParts; ++part) {
      const int exponent = KeptExponent(sum);
      const int e = exponent - parts.Centre + 1;
      if (exponent != 0 && e >= 0 && e <= 2 && !parts.Tie[e][part] &&
          MoveWithinBinade(sum, parts.Units[e][part], exponent, subtract)) {
        continue;
      }
      const std::int64_t first = begin + static_cast<std::int64_t>(part) * kPartSize;
      sum = AddInTurn(sum, ValuesOf(sums, first, kPartSize, sums.Buffer), kPartSize, subtract);
    }
    return sum;
  }
  const double* values = ValuesOf(sums, begin, kLgBlock, sums.Buffer);
  if (present != 0 && sums.PartCount < sums.PartCapacity) {
    index = sums.PartCount++;
    LgPartSums& parts = sums.Parts[index];
    parts.Centre = present;
    parts.Next = sums.PartIndex[block];
    sums.PartIndex[block] = index;
    for (int e = 0; e < 3; ++e) {
      const int exponent = std::clamp(present - 1 + e, kFirstExponent, kLastExponent);
      for (int part = 0; part < kParts; ++part) {
        bool tie = false;
        // 2^10 terms below 2^5, scaled to a unit of at least 2^-32: below 2^47.
        parts.Units[e][part] =
            GridSum(values + part * kPartSize, kPartSize, PowerOfTwo(53 - exponent), &tie);
        // A binade clamped into range is not the one named: never moved by.
        parts.Tie[e][part] = tie || exponent != present - 1 + e;
      }
    }
  }
  return AddInTurn(sum, values, kLgBlock, subtract);
}

// Whether the terms from `from` to last hold the whole block that starts at
// from.
bool WholeBlock(std::int64_t from, std::int64_t last) {
  return from % kLgBlock == 0 && from + kLgBlock - 1 <= last;
}

// The sum moved over a whole block met before, by its kept sums, or part by
// part where it is kept for the present binade (the sum leaves the binade in
// the block, or a term is a tie); false, the sum as it was, where the block
// lacks its sums for the present binade.
bool MoveOverBlock(LgSums& sums, std::int64_t block, double& sum, bool subtract) {
  if (MoveByKept(sums, block, sum, subtract)) return true;
  const int present = KeptExponent(sum);
  if (present == 0 || !IsKept(sums, block, present)) return false;
  sum = CrossBlock(sums, block, sum, subtract);
  return true;
}

// The blocks from block on that are prepared together, at most BatchBlocks
// within the range: block and the next ones met for the first time (met
// false), or the next ones met that lack their sums for the present binade.
std::int64_t BatchFrom(const LgSums& sums, std::int64_t block, std::int64_t last, bool met,
                       int present) {
  auto alike = [&](std::int64_t b) {
    return met ? sums.Met[b] && present != 0 && !IsKept(sums, b, present) : !sums.Met[b];
  };
  std::int64_t batch = 1;
  while (batch < sums.BatchBlocks && (block + batch) * kLgBlock <= last && alike(block + batch)) {
    ++batch;
  }
  return batch;
}

// The kept sums of the batch's whole blocks, on all threads: each block's lg
// values (from the table, or computed in the thread's own buffer, which its
// cache holds), then its sums for the binades around the present one, and for
// a block met for the first time around the least a run through it reaches.
void PrepareBatch(LgSums& sums, std::int64_t block, std::int64_t batch, std::int64_t last, bool met,
                  int present) {
  double* buffers = sums.Buffer;
#pragma omp parallel for schedule(dynamic, 1) num_threads(ThreadsFor(batch, kLgBlock * 16))
  for (std::int64_t b = 0; b < batch; ++b) {
    const std::int64_t begin = (block + b) * kLgBlock;
    if (!WholeBlock(begin, last)) continue;
    const double* values =
        ValuesOf(sums, begin, kLgBlock, buffers + omp_get_thread_num() * kLgBlock);
    if (!met) {
      const int least = LeastExponent(begin);
      for (int e = least - 2; e <= least + 10; ++e) FillKept(sums, block + b, values, e);
    }
    if (present != 0) {
      for (int e = present - 3; e <= present + 3; ++e) FillKept(sums, block + b, values, e);
    }
    sums.Met[block + b] = 1;
  }
}

// The terms first..last of the batch's blocks added in turn, the first block's
// from first: a whole block by its kept sums where they move the sum, the
// others term by term.
double AddBatch(const LgSums& sums, double sum, std::int64_t first, std::int64_t last,
                std::int64_t block, std::int64_t batch, bool subtract) {
  for (std::int64_t b = 0; b < batch; ++b) {
    const std::int64_t begin = b == 0 ? first : (block + b) * kLgBlock;
    const std::int64_t end = std::min(last, (block + b + 1) * kLgBlock - 1);
    if (WholeBlock(begin, last) && MoveByKept(sums, block + b, sum, subtract)) continue;
    sum = AddInTurn(sum, ValuesOf(sums, begin, end - begin + 1, sums.Buffer), end - begin + 1,
                    subtract);
  }
  return sum;
}

}  // namespace

double AddLgRangePlainly(double sum, std::int64_t first, std::int64_t last, bool subtract) {
  for (std::int64_t i = first; i <= last; ++i) sum = subtract ? sum - Lg(i) : sum + Lg(i);
  return sum;
}

void CreateLgSums(LgSums& sums, std::int64_t largest) {
  sums.Largest = largest < 1 ? 1 : largest;
  sums.TableSize = std::min(sums.Largest + 1, kLgTableSize);
  sums.Table = allocatetyped<double>(sums.TableSize, kSource, __LINE__);
  double* table = sums.Table;
  const std::int64_t size = sums.TableSize;
#pragma omp parallel for schedule(static) num_threads(ThreadsFor(size, 16))
  for (std::int64_t i = 0; i < size; ++i) table[i] = i < 2 ? 0.0 : Lg(i);
  sums.KeptUnits = nullptr;
  sums.KeptFlags = nullptr;
  sums.Met = nullptr;
  sums.Buffer = nullptr;
  sums.Blocks = 0;
  sums.BatchBlocks = 0;
  sums.PartIndex = nullptr;
  sums.Parts = nullptr;
  sums.PartCount = 0;
  sums.PartCapacity = 0;
  if (sums.Largest >= 2 * kLgBlock) {  // a whole block after the first
    sums.Blocks = sums.Largest / kLgBlock + 1;
    sums.KeptUnits = allocatetyped<double>(kExponents * sums.Blocks, kSource, __LINE__);
    sums.KeptFlags = allocatetyped<std::uint8_t>(kExponents * sums.Blocks, kSource, __LINE__);
    sums.Met = allocatetyped<std::uint8_t>(sums.Blocks, kSource, __LINE__);
    std::fill(sums.KeptFlags, sums.KeptFlags + kExponents * sums.Blocks, std::uint8_t{0});
    std::fill(sums.Met, sums.Met + sums.Blocks, std::uint8_t{0});
    // A buffer of one block per thread.
    const int threads = MaxThreads();
    sums.BatchBlocks = 16 * threads;
    sums.Buffer = allocatetyped<double>(threads * kLgBlock, kSource, __LINE__);
    sums.PartIndex = allocatetyped<int>(sums.Blocks, kSource, __LINE__);
    for (std::int64_t b = 0; b < sums.Blocks; ++b) sums.PartIndex[b] = -1;
    sums.PartCapacity = static_cast<int>(std::min<std::int64_t>(kMaxParts, 4 * sums.Blocks));
    sums.Parts = allocatetyped<LgPartSums>(sums.PartCapacity, kSource, __LINE__);
  }
}

void FreeLgSums(LgSums& sums) {
  deallocateandclear(sums.Parts, sums.PartIndex, sums.Buffer, sums.Met, sums.KeptFlags,
                     sums.KeptUnits, sums.Table);
}

double AddLgRange(LgSums& sums, double sum, std::int64_t first, std::int64_t last, bool subtract) {
  if (last < first) return sum;
  std::int64_t i = first;
  // The first block (all terms, when no block sums are kept) from the table.
  const std::int64_t tabled = sums.KeptUnits == nullptr ? last : std::min(last, kLgBlock - 1);
  if (i <= tabled) {
    sum = AddInTurn(sum, sums.Table + i, tabled - i + 1, subtract);
    i = tabled + 1;
  }
  // The other blocks: whole blocks by their kept sums where they can. Where one
  // cannot (met for the first time, or in a binade not kept), that block and
  // the next ones in the same state are prepared at once, on all threads, then
  // added in turn.
  while (i <= last) {
    const std::int64_t block = i / kLgBlock;
    if (WholeBlock(i, last) && sums.Met[block] && MoveOverBlock(sums, block, sum, subtract)) {
      i += kLgBlock;
      continue;
    }
    const bool met = sums.Met[block] != 0;
    const int present = KeptExponent(sum);
    const std::int64_t batch = BatchFrom(sums, block, last, met, present);
    PrepareBatch(sums, block, batch, last, met, present);
    sum = AddBatch(sums, sum, i, last, block, batch, subtract);
    i = std::min(last, (block + batch) * kLgBlock - 1) + 1;
  }
  return sum;
}

#endif  // HWY_ONCE
