// The squared-distance kernels (type 0), compiled once per SIMD target.
//
// Both work on a tile of training vectors against a tile of code vectors held
// in cache. The 16-bit kernel keeps, for every training vector of the block and
// every lane, the smallest value of ||c||^2 - 2 x.c met so far and the lowest
// index that has it: code vectors reach a lane in ascending order and only a
// strictly smaller value replaces the kept one. The lowest index of the
// smallest value over all lanes is then the nearest code vector after the start
// candidate, since ||x - c||^2 differs from that value by ||x||^2 only; Offer
// weighs it against the start with both exact distances. The 64-bit kernel
// writes the exact distances of a tile to a row that ScanFrom reads.

#include <cstdint>
#include <limits>

#include "cb/kernels/nearest.h"
#include "cb/kernels/searchkernels.h"
#include "cb/kernels/simdtargets.h"  // before any Highway header

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "cb/kernels/searchkernels_mse.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#ifndef VQ_SEARCHKERNELS_MSE_ONCE
#define VQ_SEARCHKERNELS_MSE_ONCE
namespace vq_mse {

// The exact squared distance of two vectors whose every squared distance is
// known to fit: no saturation needed.
inline std::int64_t FittingSquaredDistance(const int* a, const int* b, int n) {
  std::int64_t total = 0;
  for (int k = 0; k < n; ++k) {
    const std::int64_t d = static_cast<std::int64_t>(a[k]) - b[k];
    total += d * d;
  }
  return total;
}

inline int StartOf(const QueryBlock& block, int i) {
  return block.Starts != nullptr ? block.Starts[i] : 0;
}

// Training vector i of the block with candidate j, the lowest-index code vector
// of smallest distance after the start, at exact distance distance: the choice
// of Offer, recorded.
inline void Settle(const QueryBlock& block, const Codebook& codebook, int i, int j,
                   std::int64_t distance) {
  const int start = StartOf(block, i);
  Nearest best{j, distance};
  if (start != j) {
    const int* query = Vector(*block.TrainingSet, i);
    best = Nearest{start,
                   FittingSquaredDistance(Vector(codebook, start), query, VectorSize(codebook))};
    Offer(best, j, distance);
  }
  block.Nearest[i] = best.Index;
  block.Distance[i] = best.Distance;
}

// The same, the candidate's distance found from its elements.
inline void Settle(const QueryBlock& block, const Codebook& codebook, int i, int j) {
  const int* query = Vector(*block.TrainingSet, i);
  Settle(block, codebook, i, j,
         FittingSquaredDistance(Vector(codebook, j), query, VectorSize(codebook)));
}

}  // namespace vq_mse
#endif

HWY_BEFORE_NAMESPACE();
namespace vq_mse {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Training vectors searched together by the 16-bit micro-kernel, and vectors of
// code vectors per step: 2 x 4 sums, 2 training vectors and a code vector fit
// the 16 registers of SSE4 and AVX2 without spilling.
constexpr int kQueries = 2;
constexpr int kColumns = 4;

#if HWY_TARGET == HWY_SCALAR

// One lane: the plain loops, with the same exact arithmetic.
void SearchSquared16Target(const SquaredCodes16& codes, const Codebook& codebook,
                           const QueryBlock& block, std::int32_t* /*scratch*/) {
  const int n = codes.VectorSize;
  for (int i = block.Begin; i < block.End; ++i) {
    const int* query = Vector(*block.TrainingSet, i);
    // ||c||^2 - 2 x.c of every code vector in turn: the nearest after the start.
    Nearest nearest{0, std::numeric_limits<std::int64_t>::max()};
    for (int j = 0; j < codes.Count; ++j) {
      const int b = j / kCodeBlock;
      const int c = j % kCodeBlock;
      std::int32_t dot = 0;
      for (int p = 0; p < codes.Pairs; ++p) {
        const std::int16_t* pair =
            codes.Codes + ((static_cast<std::int64_t>(b) * codes.Pairs + p) * kCodeBlock + c) * 2;
        dot += pair[0] * (query[2 * p] - codes.Offset);
        if (2 * p + 1 < n) dot += pair[1] * (query[2 * p + 1] - codes.Offset);
      }
      Offer(nearest, j, codes.Norms[j] - 2 * dot);
    }
    Settle(block, codebook, i, nearest.Index);
  }
}

#else

// Accumulates 2 x.c for Q training vectors (their element pairs, doubled,
// packed two 16-bit halves to a word, in packed[q]) against kColumns vectors of
// code vectors of one block, then folds ||c||^2 - 2 x.c into each training
// vector's kept values and indices. lanes0 holds 0, 1, 2, ...
template <int Q>
HWY_INLINE void MicroKernel(const std::int16_t* HWY_RESTRICT block, int pairs,
                            const std::int32_t* const* HWY_RESTRICT packed,
                            const std::int32_t* HWY_RESTRICT norms, std::int32_t firstindex,
                            hn::Vec<hn::ScalableTag<std::int32_t>> lanes0,
                            std::int32_t* const* HWY_RESTRICT keptvalue,
                            std::int32_t* const* HWY_RESTRICT keptindex) {
  const hn::ScalableTag<std::int32_t> d32;
  const hn::Repartition<std::int16_t, decltype(d32)> d16;
  using V32 = hn::Vec<decltype(d32)>;
  const std::size_t lanes = hn::Lanes(d32);
  V32 sum0[Q][kColumns];
  V32 sum1[Q][kColumns];
  for (int q = 0; q < Q; ++q) {
    for (int v = 0; v < kColumns; ++v) {
      sum0[q][v] = hn::Zero(d32);
      sum1[q][v] = hn::Zero(d32);
    }
  }
  for (int p = 0; p < pairs; ++p) {
    const std::int16_t* row = block + static_cast<std::ptrdiff_t>(p) * kCodeBlock * 2;
    hn::Vec<decltype(d16)> x[Q];
    for (int q = 0; q < Q; ++q) x[q] = hn::BitCast(d16, hn::Set(d32, packed[q][p]));
    for (int v = 0; v < kColumns; ++v) {
      const auto c = hn::LoadU(d16, row + 2 * lanes * v);
      for (int q = 0; q < Q; ++q) {
        sum0[q][v] = hn::ReorderWidenMulAccumulate(d32, c, x[q], sum0[q][v], sum1[q][v]);
      }
    }
  }
  for (int q = 0; q < Q; ++q) {
    V32 value = hn::LoadU(d32, keptvalue[q]);
    V32 index = hn::LoadU(d32, keptindex[q]);
    for (int v = 0; v < kColumns; ++v) {
      const V32 e = hn::Sub(hn::LoadU(d32, norms + lanes * v),
                            hn::RearrangeToOddPlusEven(sum0[q][v], sum1[q][v]));
      const auto smaller = hn::Lt(e, value);
      value = hn::IfThenElse(smaller, e, value);
      index = hn::IfThenElse(
          smaller, hn::Add(lanes0, hn::Set(d32, firstindex + static_cast<std::int32_t>(lanes * v))),
          index);
    }
    hn::StoreU(value, d32, keptvalue[q]);
    hn::StoreU(index, d32, keptindex[q]);
  }
}

template <int Q>
HWY_INLINE void MicroKernelOverTile(const SquaredCodes16& codes, int firstblock, int lastblock,
                                    const std::int32_t* const* packed,
                                    std::int32_t* const* keptvalue,
                                    std::int32_t* const* keptindex) {
  const hn::ScalableTag<std::int32_t> d32;
  const int step = static_cast<int>(hn::Lanes(d32)) * kColumns;  // divides kCodeBlock
  const auto lanes0 = hn::Iota(d32, 0);
  for (int b = firstblock; b < lastblock; ++b) {
    const std::int16_t* block =
        codes.Codes + static_cast<std::ptrdiff_t>(b) * codes.Pairs * kCodeBlock * 2;
    for (int column = 0; column < kCodeBlock; column += step) {
      MicroKernel<Q>(block + 2 * column, codes.Pairs, packed, codes.Norms + b * kCodeBlock + column,
                     b * kCodeBlock + column, lanes0, keptvalue, keptindex);
    }
  }
}

// The scratch of a block of count training vectors: the doubled, packed pairs
// of each, then its kept values and indices, one vector of each, then its
// squared norm less the offset.
struct QueryScratch {
  std::int32_t* Packed;
  std::int32_t* Values;
  std::int32_t* Indices;
  std::int32_t* Norms;
};

QueryScratch LayOutScratch(std::int32_t* scratch, int count, int pairs, int lanes) {
  QueryScratch s;
  s.Packed = scratch;
  s.Values = s.Packed + static_cast<std::ptrdiff_t>(count) * pairs;
  s.Indices = s.Values + static_cast<std::ptrdiff_t>(count) * lanes;
  s.Norms = s.Indices + static_cast<std::ptrdiff_t>(count) * lanes;
  return s;
}

// Packs the block's training vectors and starts their kept values and indices.
void PackQueries(const SquaredCodes16& codes, const QueryBlock& block, const QueryScratch& s,
                 int lanes) {
  const int count = block.End - block.Begin;
  for (int q = 0; q < count; ++q) {
    const int* query = Vector(*block.TrainingSet, block.Begin + q);
    std::int32_t* packed = s.Packed + static_cast<std::ptrdiff_t>(q) * codes.Pairs;
    std::int32_t norm = 0;
    for (int p = 0; p < codes.Pairs; ++p) {
      const int low = query[2 * p] - codes.Offset;
      const int high = 2 * p + 1 < codes.VectorSize ? query[2 * p + 1] - codes.Offset : 0;
      norm += low * low + high * high;
      packed[p] = static_cast<std::int32_t>(
          static_cast<std::uint16_t>(2 * low) |
          (static_cast<std::uint32_t>(static_cast<std::uint16_t>(2 * high)) << 16));
    }
    s.Norms[q] = norm;
    for (int l = 0; l < lanes; ++l) {
      s.Values[q * lanes + l] = std::numeric_limits<std::int32_t>::max();
      s.Indices[q * lanes + l] = 0;
    }
  }
}

// Every tile of code vectors against the count packed training vectors,
// kQueries of them at a time.
void SearchTiles(const SquaredCodes16& codes, int count, const QueryScratch& s, int lanes) {
  for (int tile = 0; tile < codes.Blocks; tile += codes.TileBlocks) {
    const int lastblock =
        tile + codes.TileBlocks < codes.Blocks ? tile + codes.TileBlocks : codes.Blocks;
    int q = 0;
    for (; q + kQueries <= count; q += kQueries) {
      const std::int32_t* packed[kQueries];
      std::int32_t* keptvalue[kQueries];
      std::int32_t* keptindex[kQueries];
      for (int r = 0; r < kQueries; ++r) {
        packed[r] = s.Packed + static_cast<std::ptrdiff_t>(q + r) * codes.Pairs;
        keptvalue[r] = s.Values + (q + r) * lanes;
        keptindex[r] = s.Indices + (q + r) * lanes;
      }
      MicroKernelOverTile<kQueries>(codes, tile, lastblock, packed, keptvalue, keptindex);
    }
    for (; q < count; ++q) {
      const std::int32_t* packed[1] = {s.Packed + static_cast<std::ptrdiff_t>(q) * codes.Pairs};
      std::int32_t* keptvalue[1] = {s.Values + q * lanes};
      std::int32_t* keptindex[1] = {s.Indices + q * lanes};
      MicroKernelOverTile<1>(codes, tile, lastblock, packed, keptvalue, keptindex);
    }
  }
}

void SearchSquared16Target(const SquaredCodes16& codes, const Codebook& codebook,
                           const QueryBlock& block, std::int32_t* scratch) {
  const hn::ScalableTag<std::int32_t> d32;
  const int lanes = static_cast<int>(hn::Lanes(d32));
  const int count = block.End - block.Begin;
  const QueryScratch s = LayOutScratch(scratch, count, codes.Pairs, lanes);
  PackQueries(codes, block, s, lanes);
  SearchTiles(codes, count, s, lanes);
  for (int q = 0; q < count; ++q) {
    const auto value = hn::LoadU(d32, s.Values + q * lanes);
    const auto smallest = hn::MinOfLanes(d32, value);
    const auto candidates =
        hn::IfThenElse(hn::Eq(value, smallest), hn::LoadU(d32, s.Indices + q * lanes),
                       hn::Set(d32, std::numeric_limits<std::int32_t>::max()));
    const int j = hn::GetLane(hn::MinOfLanes(d32, candidates));
    // ||x - c||^2 = ||x||^2 + (||c||^2 - 2 x.c), all less the offset, exactly.
    const std::int64_t distance = static_cast<std::int64_t>(s.Norms[q]) + hn::GetLane(smallest);
    Settle(block, codebook, block.Begin + q, j, distance);
  }
}

#endif  // HWY_TARGET == HWY_SCALAR

// The 64-bit kernel: exact distances of every code vector of a block, a block
// at a time, into the row that ScanFrom reads.
#if HWY_TARGET == HWY_SCALAR
void SearchSquared64Target(const SquaredCodes64& codes, const Codebook& /*codebook*/,
                           const QueryBlock& block, std::int64_t* row) {
  const int n = codes.VectorSize;
  for (int i = block.Begin; i < block.End; ++i) {
    const int* query = Vector(*block.TrainingSet, i);
    for (int j = 0; j < codes.Count; ++j) {
      const std::int32_t* elements = codes.Codes +
                                     static_cast<std::ptrdiff_t>(j / kCodeBlock) * n * kCodeBlock +
                                     j % kCodeBlock;
      std::int64_t total = 0;
      for (int k = 0; k < n; ++k) {
        const std::int64_t diff =
            elements[static_cast<std::ptrdiff_t>(k) * kCodeBlock] - (query[k] - codes.Offset);
        total += diff * diff;
      }
      row[j] = total;
    }
    const Nearest best =
        ScanFrom(codes.Count, StartOf(block, i), [&](int j, std::int64_t) { return row[j]; });
    block.Nearest[i] = best.Index;
    block.Distance[i] = best.Distance;
  }
}
#else
void SearchSquared64Target(const SquaredCodes64& codes, const Codebook& /*codebook*/,
                           const QueryBlock& block, std::int64_t* row) {
  const hn::ScalableTag<std::int32_t> d32;
  const hn::Repartition<std::int64_t, decltype(d32)> d64;
  const int lanes = static_cast<int>(hn::Lanes(d32));
  const int n = codes.VectorSize;
  for (int i = block.Begin; i < block.End; ++i) {
    const int* query = Vector(*block.TrainingSet, i);
    for (int b = 0; b < codes.Blocks; ++b) {
      const std::int32_t* elements = codes.Codes + static_cast<std::ptrdiff_t>(b) * n * kCodeBlock;
      for (int column = 0; column < kCodeBlock; column += lanes) {
        auto even = hn::Zero(d64);
        auto odd = hn::Zero(d64);
        for (int k = 0; k < n; ++k) {
          const auto x = hn::Set(d32, static_cast<std::int32_t>(query[k] - codes.Offset));
          const auto c =
              hn::LoadU(d32, elements + static_cast<std::ptrdiff_t>(k) * kCodeBlock + column);
          const auto diff = hn::Sub(c, x);
          even = hn::Add(even, hn::MulEven(diff, diff));
          const auto swapped = hn::Shuffle2301(diff);
          odd = hn::Add(odd, hn::MulEven(swapped, swapped));
        }
        // Lane m of even holds code vector column + 2m, of odd column + 2m + 1.
        alignas(64) std::int64_t evens[HWY_MAX_BYTES / 8];
        alignas(64) std::int64_t odds[HWY_MAX_BYTES / 8];
        hn::Store(even, d64, evens);
        hn::Store(odd, d64, odds);
        std::int64_t* out = row + b * kCodeBlock + column;
        for (int m = 0; 2 * m < lanes; ++m) {
          out[2 * m] = evens[m];
          if (2 * m + 1 < lanes) out[2 * m + 1] = odds[m];
        }
      }
    }
    const Nearest best =
        ScanFrom(codes.Count, StartOf(block, i), [&](int j, std::int64_t) { return row[j]; });
    block.Nearest[i] = best.Index;
    block.Distance[i] = best.Distance;
  }
}
#endif  // HWY_TARGET == HWY_SCALAR

// The smallest and largest element of training vectors begin..end - 1.
void ElementRangeTarget(const Codebook& set, int begin, int end, int* low, int* high) {
  const hn::ScalableTag<std::int32_t> d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const int n = VectorSize(set);
  auto least = hn::Set(d, std::numeric_limits<std::int32_t>::max());
  auto most = hn::Set(d, std::numeric_limits<std::int32_t>::min());
  int scalarleast = std::numeric_limits<int>::max();
  int scalarmost = std::numeric_limits<int>::min();
  for (int i = begin; i < end; ++i) {
    const int* v = Vector(set, i);
    int k = 0;
    for (; k + lanes <= n; k += lanes) {
      const auto x = hn::LoadU(d, v + k);
      least = hn::Min(least, x);
      most = hn::Max(most, x);
    }
    for (; k < n; ++k) {
      scalarleast = v[k] < scalarleast ? v[k] : scalarleast;
      scalarmost = v[k] > scalarmost ? v[k] : scalarmost;
    }
  }
  const int vectorleast = hn::GetLane(hn::MinOfLanes(d, least));
  const int vectormost = hn::GetLane(hn::MaxOfLanes(d, most));
  *low = vectorleast < scalarleast ? vectorleast : scalarleast;
  *high = vectormost > scalarmost ? vectormost : scalarmost;
}

}  // namespace HWY_NAMESPACE
}  // namespace vq_mse
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include "memctrl/memctrl.h"

namespace {
constexpr const char* kSource = "modules/cb";
}  // namespace

namespace vq_mse {
HWY_EXPORT(SearchSquared16Target);
HWY_EXPORT(SearchSquared64Target);
HWY_EXPORT(ElementRangeTarget);
void Range(const Codebook& set, int begin, int end, int* low, int* high) {
  HWY_DYNAMIC_DISPATCH(ElementRangeTarget)(set, begin, end, low, high);
}
void Search16(const SquaredCodes16& codes, const Codebook& codebook, const QueryBlock& block,
              std::int32_t* scratch) {
  HWY_DYNAMIC_DISPATCH(SearchSquared16Target)(codes, codebook, block, scratch);
}
void Search64(const SquaredCodes64& codes, const Codebook& codebook, const QueryBlock& block,
              std::int64_t* scratch) {
  HWY_DYNAMIC_DISPATCH(SearchSquared64Target)(codes, codebook, block, scratch);
}
}  // namespace vq_mse

namespace {

// Code vectors per tile of the 16-bit kernel: a quarter megabyte of elements.
constexpr std::int64_t kTileBytes = 256 * 1024;

std::int64_t Span(std::int64_t low, std::int64_t high) { return high - low; }

}  // namespace

void ElementRange(const Codebook& set, int begin, int end, int* low, int* high) {
  vq_mse::Range(set, begin, end, low, high);
}

std::int32_t* LayOutCodeBlocks(const Codebook& codebook, std::int64_t offset) {
  const int n = VectorSize(codebook);
  const int count = codebook.CodebookSize;
  const std::int64_t blocks = (count + kCodeBlock - 1) / kCodeBlock;
  auto* codes = allocatetyped<std::int32_t>(blocks * n * kCodeBlock, kSource, __LINE__);
  for (std::int64_t j = 0; j < blocks * kCodeBlock; ++j) {
    const int* v = Vector(codebook, j < count ? static_cast<int>(j) : 0);
    const std::int64_t base = j / kCodeBlock * n * kCodeBlock + j % kCodeBlock;
    for (int k = 0; k < n; ++k)
      codes[base + static_cast<std::int64_t>(k) * kCodeBlock] =
          static_cast<std::int32_t>(v[k] - offset);
  }
  return codes;
}

bool Squared16Applies(std::int64_t low, std::int64_t high, int vectorsize) {
  if (vectorsize < 1 || high < low) return false;
  const std::int64_t offset = low + Span(low, high) / 2;
  const std::int64_t reach = high - offset > offset - low ? high - offset : offset - low;
  if (reach == 0) return true;
  if (reach > 16383) return false;  // doubled elements of the training vector fit 16 bits
  // 3 n R^2 <= 2^31 - 2
  const std::int64_t limit = std::numeric_limits<std::int32_t>::max() - 1;
  return vectorsize <= limit / (3 * reach * reach);
}

void PrepareSquared16(const Codebook& codebook, std::int64_t low, std::int64_t high,
                      SquaredCodes16& codes) {
  const int n = VectorSize(codebook);
  codes.Count = codebook.CodebookSize;
  codes.Blocks = (codes.Count + kCodeBlock - 1) / kCodeBlock;
  codes.Pairs = (n + 1) / 2;
  codes.VectorSize = n;
  codes.Offset = static_cast<int>(low + Span(low, high) / 2);
  const std::int64_t perblock = static_cast<std::int64_t>(codes.Pairs) * kCodeBlock * 2;
  codes.Codes = allocatetyped<std::int16_t>(codes.Blocks * perblock, kSource, __LINE__);
  codes.Norms = allocatetyped<std::int32_t>(static_cast<std::int64_t>(codes.Blocks) * kCodeBlock,
                                            kSource, __LINE__);
  for (int j = 0; j < codes.Blocks * kCodeBlock; ++j) {
    const int b = j / kCodeBlock;
    const int c = j % kCodeBlock;
    const int* v = j < codes.Count ? Vector(codebook, j) : nullptr;
    std::int32_t norm = 0;
    for (int p = 0; p < codes.Pairs; ++p) {
      std::int16_t* pair =
          codes.Codes + b * perblock + (static_cast<std::int64_t>(p) * kCodeBlock + c) * 2;
      const int e0 = v != nullptr ? v[2 * p] - codes.Offset : 0;
      const int e1 = v != nullptr && 2 * p + 1 < n ? v[2 * p + 1] - codes.Offset : 0;
      pair[0] = static_cast<std::int16_t>(e0);
      pair[1] = static_cast<std::int16_t>(e1);
      norm += e0 * e0 + e1 * e1;
    }
    // Padding never wins: no value of a real code vector reaches the largest.
    codes.Norms[j] = v != nullptr ? norm : std::numeric_limits<std::int32_t>::max();
  }
  const std::int64_t blockbytes = perblock * 2;
  codes.TileBlocks = static_cast<int>(kTileBytes / blockbytes > 0 ? kTileBytes / blockbytes : 1);
}

void FreeSquared16(SquaredCodes16& codes) { deallocateandclear(codes.Norms, codes.Codes); }

std::int64_t Squared16Scratch(const SquaredCodes16& codes, int queries) {
  // Packed pairs, kept values and indices of up to kCodeBlock lanes, a norm.
  return static_cast<std::int64_t>(queries) * (codes.Pairs + 2 * kCodeBlock + 1);
}

void SearchSquared16(const SquaredCodes16& codes, const Codebook& codebook, const QueryBlock& block,
                     std::int32_t* scratch) {
  vq_mse::Search16(codes, codebook, block, scratch);
}

bool Squared64Applies(std::int64_t low, std::int64_t high, int vectorsize) {
  if (vectorsize < 1 || high < low) return false;
  const std::int64_t span = Span(low, high);
  if (span > std::numeric_limits<std::int32_t>::max()) return false;
  const auto square = static_cast<std::uint64_t>(span) * static_cast<std::uint64_t>(span);
  return square <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) /
                       static_cast<std::uint64_t>(vectorsize);
}

void PrepareSquared64(const Codebook& codebook, std::int64_t low, SquaredCodes64& codes) {
  const int n = VectorSize(codebook);
  codes.Count = codebook.CodebookSize;
  codes.Blocks = (codes.Count + kCodeBlock - 1) / kCodeBlock;
  codes.VectorSize = n;
  codes.Offset = low;
  codes.Codes = LayOutCodeBlocks(codebook, low);
}

void FreeSquared64(SquaredCodes64& codes) { deallocateandclear(codes.Codes); }

std::int64_t Squared64Scratch(const SquaredCodes64& codes) {
  return static_cast<std::int64_t>(codes.Blocks) * kCodeBlock;
}

void SearchSquared64(const SquaredCodes64& codes, const Codebook& codebook, const QueryBlock& block,
                     std::int64_t* scratch) {
  vq_mse::Search64(codes, codebook, block, scratch);
}

#endif  // HWY_ONCE
