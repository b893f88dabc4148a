// The Jaccard and Dice kernel (types 11 and 12), compiled once per SIMD target:
// the equal elements of a training vector and every code vector counted at
// once, weighted so that one sum holds both counts.

#include <cstdint>

#include "cb/distance.h"
#include "cb/kernels/nearest.h"
#include "cb/kernels/searchkernels.h"
#include "cb/kernels/simdtargets.h"  // before any Highway header

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "cb/kernels/searchkernels_sets.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace vq_sets {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

constexpr int kColumns = 4;

void SearchSetCountsTarget(const SetCountCodes& codes, const QueryBlock& block,
                           std::uint32_t* scratch) {
  const hn::ScalableTag<std::int32_t> d;
  const hn::RebindToUnsigned<decltype(d)> du;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const int step = lanes * kColumns;  // divides kCodeBlock
  const int n = codes.VectorSize;
  const std::uint32_t stride = static_cast<std::uint32_t>(n) + 1;
  std::uint32_t* row = scratch;
  for (int i = block.Begin; i < block.End; ++i) {
    const int* query = Vector(*block.TrainingSet, i);
    for (int b = 0; b < codes.Blocks; ++b) {
      const std::int32_t* base = codes.Codes + static_cast<std::ptrdiff_t>(b) * n * kCodeBlock;
      for (int column = 0; column < kCodeBlock; column += step) {
        hn::Vec<decltype(du)> sum[kColumns];
        for (int v = 0; v < kColumns; ++v) sum[v] = hn::Zero(du);
        for (int k = 0; k < n; ++k) {
          // An equal element adds 1, an equal nonzero one n + 2: e + (n + 1) s.
          const auto x = hn::Set(d, query[k]);
          const auto weight = hn::Set(du, query[k] != 0 ? stride + 1 : 1u);
          const std::int32_t* elements =
              base + static_cast<std::ptrdiff_t>(k) * kCodeBlock + column;
          for (int v = 0; v < kColumns; ++v) {
            const auto equal = hn::RebindMask(du, hn::Eq(hn::LoadU(d, elements + lanes * v), x));
            sum[v] = hn::Add(sum[v], hn::IfThenElseZero(equal, weight));
          }
        }
        for (int v = 0; v < kColumns; ++v) {
          hn::StoreU(sum[v], du, row + b * kCodeBlock + column + lanes * v);
        }
      }
    }
    const int start = block.Starts != nullptr ? block.Starts[i] : 0;
    auto distance = [&](std::uint32_t sum) {
      if (codes.Distances != nullptr) return codes.Distances[sum];
      return SetDistanceOfCounts(n - static_cast<std::int64_t>(sum % stride), sum / stride,
                                 codes.Type);
    };
    const Nearest best =
        ScanFrom(codes.Count, start, [&](int j, std::int64_t) { return distance(row[j]); });
    block.Nearest[i] = best.Index;
    block.Distance[i] = best.Distance;
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace vq_sets
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include "memctrl/memctrl.h"

namespace {
constexpr const char* kSource = "modules/cb";
}  // namespace

namespace vq_sets {
HWY_EXPORT(SearchSetCountsTarget);
void Search(const SetCountCodes& codes, const QueryBlock& block, std::uint32_t* scratch) {
  HWY_DYNAMIC_DISPATCH(SearchSetCountsTarget)(codes, block, scratch);
}
}  // namespace vq_sets

namespace {
// Up to this size the distance of every sum is tabled once per pass.
constexpr int kMaxTabledSize = 255;
}  // namespace

bool SetCountsApply(int vectorsize) { return vectorsize >= 1 && vectorsize <= kMaxSetCountsSize; }

void PrepareSetCounts(const Codebook& codebook, int type, SetCountCodes& codes) {
  const int n = VectorSize(codebook);
  codes.Count = codebook.CodebookSize;
  codes.Blocks = (codes.Count + kCodeBlock - 1) / kCodeBlock;
  codes.VectorSize = n;
  codes.Type = type;
  codes.Codes = LayOutCodeBlocks(codebook, 0);
  codes.Distances = nullptr;
  if (n <= kMaxTabledSize) {
    // Every sum below (n + 1)^2, pairs of counts that cannot occur included.
    const std::uint32_t stride = static_cast<std::uint32_t>(n) + 1;
    codes.Distances =
        allocatetyped<std::int64_t>(static_cast<std::int64_t>(stride) * stride, kSource, __LINE__);
    for (std::uint32_t sum = 0; sum < stride * stride; ++sum) {
      codes.Distances[sum] =
          SetDistanceOfCounts(n - static_cast<std::int64_t>(sum % stride), sum / stride, type);
    }
  }
}

void FreeSetCounts(SetCountCodes& codes) { deallocateandclear(codes.Distances, codes.Codes); }

std::int64_t SetCountScratch(const SetCountCodes& codes) {
  return static_cast<std::int64_t>(codes.Blocks) * kCodeBlock;
}

void SearchSetCounts(const SetCountCodes& codes, const QueryBlock& block, std::uint32_t* scratch) {
  vq_sets::Search(codes, block, scratch);
}

#endif  // HWY_ONCE
