// The SC code-length kernel (type 1), compiled once per SIMD target. Every lane
// adds the terms of one code vector in element order, so each sum is the very
// double VectorDistance forms for it; the lanes only run side by side.

#include <cmath>
#include <cstdint>
#include <limits>

#include "cb/distance.h"
#include "cb/nearest.h"
#include "cb/searchkernels.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "cb/searchkernels_sc.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace vq_sc {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Vectors of sums kept at once: enough independent additions to hide their
// latency.
constexpr int kColumns = 8;

void SearchCodeLengthsTarget(const CodeLengthTables& tables, const QueryBlock& block,
                             double* scratch) {
  const hn::ScalableTag<double> d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const int step = lanes * kColumns;  // divides kCodeBlock
  const int n = tables.VectorSize;
  double* row = scratch;  // the sum of every code vector, padding included
  auto* bits = reinterpret_cast<std::uint8_t*>(row + static_cast<std::ptrdiff_t>(tables.Blocks) *
                                                         kCodeBlock);
  const std::ptrdiff_t bitstride = kCodeBlock;  // from the clear to the set table
  for (int i = block.Begin; i < block.End; ++i) {
    const int* query = Vector(*block.TrainingSet, i);
    bool binary = true;
    for (int k = 0; k < n; ++k) {
      binary = binary && (query[k] == 0 || query[k] == kBinaryOne);
      bits[k] = query[k] == kBinaryOne ? 1 : 0;
    }
    if (!binary) {
      if (*block.Failed < 0) *block.Failed = i;
      continue;
    }
    for (int b = 0; b < tables.Blocks; ++b) {
      const double* base = tables.Tables + static_cast<std::ptrdiff_t>(b) * n * 2 * kCodeBlock;
      for (int column = 0; column < kCodeBlock; column += step) {
        hn::Vec<decltype(d)> sum[kColumns];
        for (int v = 0; v < kColumns; ++v) sum[v] = hn::Zero(d);
        for (int k = 0; k < n; ++k) {
          const double* terms = base + static_cast<std::ptrdiff_t>(k) * 2 * kCodeBlock +
                                bits[k] * bitstride + column;
          for (int v = 0; v < kColumns; ++v) sum[v] = hn::Add(sum[v], hn::LoadU(d, terms + lanes * v));
        }
        for (int v = 0; v < kColumns; ++v) {
          hn::StoreU(sum[v], d, row + b * kCodeBlock + column + lanes * v);
        }
      }
    }
    // Candidates for the nearest after the start: every code vector whose sum
    // can round to the same millionths as the smallest sum. Offered in
    // ascending order, they leave the choice of the whole scan.
    auto smallest = hn::Set(d, std::numeric_limits<double>::infinity());
    const int padded = tables.Blocks * kCodeBlock;
    for (int j = 0; j < padded; j += lanes) smallest = hn::Min(smallest, hn::LoadU(d, row + j));
    const double least = hn::GetLane(hn::MinOfLanes(d, smallest));
    const double margin = least + 2.0 / kBinaryOne + least * 0x1p-40;
    const int start = block.Starts != nullptr ? block.Starts[i] : 0;
    Nearest best{start, RoundedCodeLength(row[start])};
    const auto limit = hn::Set(d, margin);
    for (int j = 0; j < padded; j += lanes) {
      const auto near = hn::Le(hn::LoadU(d, row + j), limit);
      if (hn::AllFalse(d, near)) continue;
      for (int l = 0; l < lanes && j + l < tables.Count; ++l) {
        if (row[j + l] <= margin) Offer(best, j + l, RoundedCodeLength(row[j + l]));
      }
    }
    block.Nearest[i] = best.Index;
    block.Distance[i] = best.Distance;
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace vq_sc
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include "memctrl/memctrl.h"

namespace vq_sc {
HWY_EXPORT(SearchCodeLengthsTarget);
}  // namespace vq_sc

bool CodeLengthApplies(int vectorsize) { return vectorsize >= 1 && vectorsize <= 100000000; }

void PrepareCodeLengths(const Codebook& codebook, CodeLengthTables& tables) {
  const int n = VectorSize(codebook);
  tables.Count = codebook.CodebookSize;
  tables.Blocks = (tables.Count + kCodeBlock - 1) / kCodeBlock;
  tables.VectorSize = n;
  tables.Tables = allocatetyped<double>(
      static_cast<std::int64_t>(tables.Blocks) * n * 2 * kCodeBlock, "modules/cb", __LINE__);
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
}

void FreeCodeLengths(CodeLengthTables& tables) {
  deallocate(tables.Tables);
  tables.Tables = nullptr;
}

std::int64_t CodeLengthScratch(const CodeLengthTables& tables) {
  return static_cast<std::int64_t>(tables.Blocks) * kCodeBlock + tables.VectorSize / 8 + 1;
}

void SearchCodeLengths(const CodeLengthTables& tables, const QueryBlock& block, double* scratch) {
  HWY_DYNAMIC_DISPATCH(vq_sc::SearchCodeLengthsTarget)(tables, block, scratch);
}

#endif  // HWY_ONCE
