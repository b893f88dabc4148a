// The SC code-length kernel (type 1), compiled once per SIMD target. Every lane
// adds the terms of one code vector in element order, so each sum is the very
// double VectorDistance forms for it; the lanes only run side by side.

#include <cmath>
#include <cstdint>
#include <limits>

#include "cb/distance.h"
#include "cb/kernels/nearest.h"
#include "cb/kernels/searchkernels.h"
#include "cb/kernels/simdtargets.h"  // before any Highway header

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "cb/kernels/searchkernels_sc.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace vq_sc {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Vectors of sums kept at once: enough independent additions to hide their
// latency.
constexpr int kColumns = 8;
constexpr int kCoarseColumns = 4;
constexpr int kQueries = kCodeLengthGroup;
// Elements whose tables the group goes through at once.
constexpr int kElementTile = 16;

// The double sums of every code vector (padding at +inf) for training vectors
// 0..count - 1 of a group (bits: their elements, 1 for a set bit), into their
// rows. Elements a tile at a time, the sums carried from tile to tile: the
// tables of a tile stay in the nearest cache for the whole group.
void ExactSums(const CodeLengthTables& tables, const std::uint8_t* bits, int count,
               std::ptrdiff_t padded, double* rows) {
  const hn::ScalableTag<double> d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const int step = lanes * kColumns;  // divides kCodeBlock
  const int n = tables.VectorSize;
  for (int b = 0; b < tables.Blocks; ++b) {
    const double* base = tables.Tables + static_cast<std::ptrdiff_t>(b) * n * 2 * kCodeBlock;
    for (int column = 0; column < kCodeBlock; column += step) {
      for (int low = 0; low < n; low += kElementTile) {
        const int high = low + kElementTile < n ? low + kElementTile : n;
        for (int r = 0; r < count; ++r) {
          const std::uint8_t* own = bits + static_cast<std::ptrdiff_t>(r) * n;
          double* row = rows + r * padded + b * kCodeBlock + column;
          hn::Vec<decltype(d)> sum[kColumns];
          for (int v = 0; v < kColumns; ++v) {
            sum[v] = low == 0 ? hn::Zero(d) : hn::LoadU(d, row + lanes * v);
          }
          for (int k = low; k < high; ++k) {
            // From the clear table to the set one: kCodeBlock further.
            const double* terms =
                base + static_cast<std::ptrdiff_t>(2 * k + own[k]) * kCodeBlock + column;
            for (int v = 0; v < kColumns; ++v) {
              sum[v] = hn::Add(sum[v], hn::LoadU(d, terms + lanes * v));
            }
          }
          for (int v = 0; v < kColumns; ++v) hn::StoreU(sum[v], d, row + lanes * v);
        }
      }
    }
  }
}

// The same with the coarse tables: saturating 16-bit sums.
void CoarseSums(const CodeLengthTables& tables, const std::uint8_t* bits, int count,
                std::ptrdiff_t padded, std::uint16_t* rows) {
  const hn::ScalableTag<std::uint16_t> d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const int columns = kCodeBlock / lanes < kCoarseColumns ? kCodeBlock / lanes : kCoarseColumns;
  const int step = lanes * columns;  // divides kCodeBlock
  const int n = tables.VectorSize;
  for (int b = 0; b < tables.Blocks; ++b) {
    const std::uint16_t* base = tables.Coarse + static_cast<std::ptrdiff_t>(b) * n * 2 * kCodeBlock;
    for (int column = 0; column < kCodeBlock; column += step) {
      for (int r = 0; r < count; ++r) {
        const std::uint8_t* own = bits + static_cast<std::ptrdiff_t>(r) * n;
        hn::Vec<decltype(d)> sum[kCoarseColumns];
        for (int v = 0; v < columns; ++v) sum[v] = hn::Zero(d);
        for (int k = 0; k < n; ++k) {
          const std::uint16_t* terms =
              base + static_cast<std::ptrdiff_t>(2 * k + own[k]) * kCodeBlock + column;
          for (int v = 0; v < columns; ++v) {
            sum[v] = hn::SaturatedAdd(sum[v], hn::LoadU(d, terms + lanes * v));
          }
        }
        std::uint16_t* row = rows + r * padded + b * kCodeBlock + column;
        for (int v = 0; v < columns; ++v) hn::StoreU(sum[v], d, row + lanes * v);
      }
    }
  }
}

// The distance of code vector j for a training vector: its double sum formed
// as VectorDistance forms it, term by term in element order.
std::int64_t ExactDistance(const CodeLengthTables& tables, const std::uint8_t* own, int j) {
  const int n = tables.VectorSize;
  const double* base = tables.Tables +
                       static_cast<std::ptrdiff_t>(j / kCodeBlock) * n * 2 * kCodeBlock +
                       j % kCodeBlock;
  double sum = 0.0;
  for (int k = 0; k < n; ++k) sum += base[static_cast<std::ptrdiff_t>(2 * k + own[k]) * kCodeBlock];
  return RoundedCodeLength(sum);
}

// The choice of one training vector from the double sums of all code vectors:
// the candidates for the nearest after the start are every code vector whose
// sum can round to the same millionths as the smallest sum; offered in
// ascending order, they leave the choice of the whole scan.
void Choose(const CodeLengthTables& tables, const double* row, int start, int* nearest,
            std::int64_t* distance) {
  const hn::ScalableTag<double> d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const int padded = tables.Blocks * kCodeBlock;
  auto smallest = hn::Set(d, std::numeric_limits<double>::infinity());
  for (int j = 0; j < padded; j += lanes) smallest = hn::Min(smallest, hn::LoadU(d, row + j));
  const double least = hn::GetLane(hn::MinOfLanes(d, smallest));
  const double margin = least + 2.0 / kBinaryOne + least * 0x1p-40;
  Nearest best{start, RoundedCodeLength(row[start])};
  const auto limit = hn::Set(d, margin);
  for (int j = 0; j < padded; j += lanes) {
    if (hn::AllFalse(d, hn::Le(hn::LoadU(d, row + j), limit))) continue;
    for (int l = 0; l < lanes && j + l < tables.Count; ++l) {
      if (row[j + l] <= margin) Offer(best, j + l, RoundedCodeLength(row[j + l]));
    }
  }
  *nearest = best.Index;
  *distance = best.Distance;
}

// The same from the coarse sums, screening: every code vector that can round
// to the millionths of the nearest lies within n + 1 coarse units of the
// smallest coarse sum (each of its n terms is off by at most half a unit), and
// only those get their exact sums. False, choosing nothing, when the coarse
// sums near the smallest one have saturated.
bool ChooseScreened(const CodeLengthTables& tables, const std::uint16_t* row,
                    const std::uint8_t* own, int start, int* nearest, std::int64_t* distance) {
  const hn::ScalableTag<std::uint16_t> d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const int padded = tables.Blocks * kCodeBlock;
  auto smallest = hn::Set(d, std::numeric_limits<std::uint16_t>::max());
  for (int j = 0; j < padded; j += lanes) smallest = hn::Min(smallest, hn::LoadU(d, row + j));
  const int least = hn::GetLane(hn::MinOfLanes(d, smallest));
  const int threshold = least + tables.VectorSize + 1;
  if (threshold >= std::numeric_limits<std::uint16_t>::max()) return false;
  Nearest best{start, ExactDistance(tables, own, start)};
  const auto limit = hn::Set(d, static_cast<std::uint16_t>(threshold));
  for (int j = 0; j < padded; j += lanes) {
    const auto sums = hn::LoadU(d, row + j);
    if (hn::AllFalse(d, hn::Eq(hn::Min(sums, limit), sums))) continue;  // none at most the limit
    for (int l = 0; l < lanes && j + l < tables.Count; ++l) {
      if (row[j + l] <= threshold) Offer(best, j + l, ExactDistance(tables, own, j + l));
    }
  }
  *nearest = best.Index;
  *distance = best.Distance;
  return true;
}

void SearchCodeLengthsTarget(const CodeLengthTables& tables, const QueryBlock& block,
                             double* scratch) {
  const int n = tables.VectorSize;
  const std::ptrdiff_t padded = static_cast<std::ptrdiff_t>(tables.Blocks) * kCodeBlock;
  // Scratch: the double sums of every code vector for each training vector of
  // a group, their coarse sums, then the group's bits.
  double* rows = scratch;
  auto* coarse = reinterpret_cast<std::uint16_t*>(rows + kQueries * padded);
  auto* bits = reinterpret_cast<std::uint8_t*>(coarse + kQueries * padded);
  for (int first = block.Begin; first < block.End; first += kQueries) {
    int members[kQueries];
    int count = 0;
    for (int i = first; i < block.End && i < first + kQueries; ++i) {
      const int* query = Vector(*block.TrainingSet, i);
      std::uint8_t* own = bits + static_cast<std::ptrdiff_t>(count) * n;
      bool binary = true;
      for (int k = 0; k < n; ++k) {
        binary = binary && (query[k] == 0 || query[k] == kBinaryOne);
        own[k] = query[k] == kBinaryOne ? 1 : 0;
      }
      if (!binary) {
        if (*block.Failed < 0) *block.Failed = i;
        continue;
      }
      members[count++] = i;
    }
    if (tables.Coarse != nullptr) {
      CoarseSums(tables, bits, count, padded, coarse);
      for (int r = 0; r < count; ++r) {
        const int i = members[r];
        const std::uint8_t* own = bits + static_cast<std::ptrdiff_t>(r) * n;
        const int start = block.Starts != nullptr ? block.Starts[i] : 0;
        if (ChooseScreened(tables, coarse + r * padded, own, start, &block.Nearest[i],
                           &block.Distance[i])) {
          continue;
        }
        ExactSums(tables, own, 1, padded, rows);
        Choose(tables, rows, start, &block.Nearest[i], &block.Distance[i]);
      }
      continue;
    }
    ExactSums(tables, bits, count, padded, rows);
    for (int r = 0; r < count; ++r) {
      const int i = members[r];
      Choose(tables, rows + r * padded, block.Starts != nullptr ? block.Starts[i] : 0,
             &block.Nearest[i], &block.Distance[i]);
    }
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace vq_sc
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include "memctrl/memctrl.h"

namespace {
constexpr const char* kSource = "modules/cb";
}  // namespace

namespace vq_sc {
HWY_EXPORT(SearchCodeLengthsTarget);
void Search(const CodeLengthTables& tables, const QueryBlock& block, double* scratch) {
  HWY_DYNAMIC_DISPATCH(SearchCodeLengthsTarget)(tables, block, scratch);
}
}  // namespace vq_sc

bool CodeLengthApplies(int vectorsize) { return vectorsize >= 1 && vectorsize <= 100000000; }

void PrepareCodeLengths(const Codebook& codebook, CodeLengthTables& tables) {
  const int n = VectorSize(codebook);
  tables.Count = codebook.CodebookSize;
  tables.Blocks = (tables.Count + kCodeBlock - 1) / kCodeBlock;
  tables.VectorSize = n;
  const std::int64_t entries = static_cast<std::int64_t>(tables.Blocks) * n * 2 * kCodeBlock;
  tables.Tables = allocatetyped<double>(entries, kSource, __LINE__);
  for (int j = 0; j < tables.Blocks * kCodeBlock; ++j) {
    const int b = j / kCodeBlock;
    const int c = j % kCodeBlock;
    const int* v = j < tables.Count ? Vector(codebook, j) : nullptr;
    for (int k = 0; k < n; ++k) {
      double* entry = tables.Tables + (static_cast<std::int64_t>(b) * n + k) * 2 * kCodeBlock + c;
      if (v == nullptr) {  // padding: never the smallest
        entry[0] = entry[kCodeBlock] = std::numeric_limits<double>::infinity();
        continue;
      }
      if (v[k] < 0 || v[k] > kBinaryOne) CodeElementOutOfRange(v[k]);
      entry[0] = BitCodeLength(v[k], false);
      entry[kCodeBlock] = BitCodeLength(v[k], true);
    }
  }
  // Coarse tables: every term in 256ths of a bit, rounded (at most 20.93 bits,
  // so below 2^13); padding saturates at once.
  tables.Coarse = nullptr;
  if (n <= kMaxCoarseSize) {
    tables.Coarse = allocatetyped<std::uint16_t>(entries, kSource, __LINE__);
    for (std::int64_t e = 0; e < entries; ++e) {
      const double term = tables.Tables[e];
      tables.Coarse[e] = std::isinf(term) ? std::numeric_limits<std::uint16_t>::max()
                                          : static_cast<std::uint16_t>(std::nearbyint(term * 256));
    }
  }
}

void FreeCodeLengths(CodeLengthTables& tables) { deallocateandclear(tables.Coarse, tables.Tables); }

std::int64_t CodeLengthScratch(const CodeLengthTables& tables) {
  // Double and coarse sums, and bits, of a group of training vectors.
  const std::int64_t padded = static_cast<std::int64_t>(tables.Blocks) * kCodeBlock;
  return kCodeLengthGroup * (padded + padded / 4 + 1 + tables.VectorSize / 8 + 1);
}

void SearchCodeLengths(const CodeLengthTables& tables, const QueryBlock& block, double* scratch) {
  vq_sc::Search(tables, block, scratch);
}

#endif  // HWY_ONCE
