// The partitioning step and the SC measure on synthetic data, measured side by
// side: the reference search, the fast kernels on one thread and on all
// threads (OMP_NUM_THREADS, by default every core), and a plain AVX2
// brute-force search as a yardstick.
//
// Workloads (random elements, every vector of frequency 1, every training
// vector starting in partition 0, as the statistics tool starts):
//   MSE/1000000x256    1,000,000 vectors of 16 8-bit elements, 256 code vectors
//   MSE/1000000x4096   the same against 4096 code vectors
//   MSE/100000x100000  100,000 against 100,000 (one direction of -W)
//   SC/100000x256      100,000 binary 8x8 vectors, 256 code vectors of bit probabilities
//   Jaccard/100000x256 100,000 binary 8x8 vectors, 256 binary code vectors
//   SCMeasure/...      the SC measure of the SC workload's step, and of one vector of
//                      frequency 2147483647 with 1 and with 16 elements (the
//                      slowest input of a few hundred bytes)
//
//   search_bench                                  all of them
//   search_bench --benchmark_filter=MSE           the squared distances only
//   search_bench --plain-measure [filters]        adds the plain SC measure of the
//                                                 slowest inputs (minutes)

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cb/codebook.h"
#include "cb/distance.h"
#include "cb/kernels/searchtarget.h"
#include "cb/partition.h"
#include "cb/scmeasure.h"
#include "cb/search.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

struct Workload {
  Codebook Training;
  Codebook Codes;
};

// count vectors of size elements from 0..high (scaled: binary vectors hold 0
// and 1000000), 4x4 or 8x8 blocks.
void FillSet(Codebook& set, int count, int side, int high, int scale, std::mt19937& rng) {
  std::uniform_int_distribution<int> value(0, high);
  CreateNewTrainingSet(set, count, side, side, 3, 0, scale == 1 ? 255 : 1, 0, "synthetic");
  set.TotalFreq = count;
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < side * side; ++k) set.Book[i].Vector[k] = value(rng) * scale;
    set.Book[i].Freq = 1;
  }
}

Workload* MakeWorkload(int type, int count, int codes) {
  auto* w = new Workload;
  std::mt19937 rng(12345);
  if (type == kDistanceMSE) {
    FillSet(w->Training, count, 4, 255, 1, rng);
    FillSet(w->Codes, codes, 4, 255, 1, rng);
  } else if (type == kDistanceSC) {
    FillSet(w->Training, count, 8, 1, kBinaryOne, rng);
    FillSet(w->Codes, codes, 8, kBinaryOne, 1, rng);
  } else {
    FillSet(w->Training, count, 8, 1, kBinaryOne, rng);
    FillSet(w->Codes, codes, 8, 1, kBinaryOne, rng);
  }
  SetVerString(w->Codes.VersionString, kFileTypeCodebook);
  return w;
}

void FreeWorkload(Workload* w) {
  FreeCodebook(w->Codes);
  FreeCodebook(w->Training);
  delete w;
}

// kernel: kSearchReference or kSearchFast; threads 0: all.
void PartitionStep(benchmark::State& state, int type, int kernel, int threads) {
  const int count = static_cast<int>(state.range(0));
  const int codes = static_cast<int>(state.range(1));
  Workload* w = MakeWorkload(type, count, codes);
  const int all = omp_get_max_threads();
  omp_set_num_threads(threads > 0 ? threads : all);
  double error = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    Partitioning p;
    CreateNewPartitioning(p, w->Training, codes);
    state.ResumeTiming();
    error = GenerateOptimalPartitioningMeanErrorWith(w->Training, w->Codes, p, type, kernel);
    state.PauseTiming();
    FreePartitioning(p);
    state.ResumeTiming();
  }
  omp_set_num_threads(all);
  state.counters["error"] = error;
  state.counters["threads"] = threads > 0 ? threads : all;
  state.counters["vectors/s"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(kernel == kSearchFast ? CurrentSearchTarget() : "reference");
  FreeWorkload(w);
}

// The searches of the step alone, without its moves, from partition 0: the
// part of the step the yardstick does.
void SearchesOnly(benchmark::State& state, int type, int threads) {
  const int count = static_cast<int>(state.range(0));
  const int codes = static_cast<int>(state.range(1));
  Workload* w = MakeWorkload(type, count, codes);
  const int all = omp_get_max_threads();
  omp_set_num_threads(threads > 0 ? threads : all);
  std::vector<int> nearest(count);
  ErrorSum total = 0;
  for (auto _ : state) {
    total =
        SearchTrainingSet(w->Training, w->Codes, nullptr, true, type, kSearchFast, nearest.data());
  }
  omp_set_num_threads(all);
  state.counters["total"] = static_cast<double>(total);
  state.counters["threads"] = threads > 0 ? threads : all;
  state.counters["vectors/s"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(CurrentSearchTarget());
  FreeWorkload(w);
}

#if defined(__x86_64__)

// ---- The yardsticks: plain brute-force searches ------------------------------
//
// Code vectors of 16 elements widened to 16 bits, pairs of elements of a group
// of code vectors (8 in an AVX2 register, 16 in an AVX-512 one) in one
// register; per training vector and group: 8 differences, 8 products of a
// difference by itself with pairs added (vpmaddwd) and 8 additions, then the
// lowest index of the smallest of the sums kept per lane. No tiling, no
// blocking, one training vector at a time: what a plain hand-written kernel
// does, the limit a search of this shape reaches on one register width.

// The lowest index of the smallest of lanes values.
int LowestOfSmallest(const int* bests, const int* indices, int lanes) {
  int lane = 0;
  for (int l = 1; l < lanes; ++l) {
    const bool nearer = bests[l] < bests[lane];
    if (nearer || (bests[l] == bests[lane] && indices[l] < indices[lane])) lane = l;
  }
  return indices[lane];
}

// The pairs of elements of training vector x, two 16-bit halves to a word.
std::int32_t PairOf(const int* x, int p) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(x[2 * p + 1]) << 16) |
                                   static_cast<std::uint32_t>(x[2 * p]));
}

__attribute__((target("avx2"))) void YardstickSearch(const std::int16_t* codes, int groups,
                                                     const Codebook& training, int begin, int end,
                                                     int* nearest) {
  for (int i = begin; i < end; ++i) {
    const int* x = Vector(training, i);
    __m256i q[8];
    for (int p = 0; p < 8; ++p) q[p] = _mm256_set1_epi32(PairOf(x, p));
    __m256i best = _mm256_set1_epi32(std::numeric_limits<int>::max());
    __m256i index = _mm256_setzero_si256();
    __m256i current = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i eight = _mm256_set1_epi32(8);
    for (int g = 0; g < groups; ++g) {
      const std::int16_t* group = codes + static_cast<std::ptrdiff_t>(g) * 8 * 16;
      __m256i sum = _mm256_setzero_si256();
      for (int p = 0; p < 8; ++p) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(group + 16 * p));
        const __m256i d = _mm256_sub_epi16(c, q[p]);
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(d, d));
      }
      const __m256i smaller = _mm256_cmpgt_epi32(best, sum);
      best = _mm256_blendv_epi8(best, sum, smaller);
      index = _mm256_blendv_epi8(index, current, smaller);
      current = _mm256_add_epi32(current, eight);
    }
    alignas(32) int bests[8];
    alignas(32) int indices[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bests), best);
    _mm256_store_si256(reinterpret_cast<__m256i*>(indices), index);
    nearest[i] = LowestOfSmallest(bests, indices, 8);
  }
}

__attribute__((target("avx512f,avx512bw"))) void YardstickSearch512(const std::int16_t* codes,
                                                                    int groups,
                                                                    const Codebook& training,
                                                                    int begin, int end,
                                                                    int* nearest) {
  for (int i = begin; i < end; ++i) {
    const int* x = Vector(training, i);
    __m512i q[8];
    for (int p = 0; p < 8; ++p) q[p] = _mm512_set1_epi32(PairOf(x, p));
    __m512i best = _mm512_set1_epi32(std::numeric_limits<int>::max());
    __m512i index = _mm512_setzero_si512();
    __m512i current = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i sixteen = _mm512_set1_epi32(16);
    for (int g = 0; g < groups; ++g) {
      const std::int16_t* group = codes + static_cast<std::ptrdiff_t>(g) * 16 * 16;
      __m512i sum = _mm512_setzero_si512();
      for (int p = 0; p < 8; ++p) {
        const __m512i c = _mm512_loadu_si512(group + 32 * p);
        const __m512i d = _mm512_sub_epi16(c, q[p]);
        sum = _mm512_add_epi32(sum, _mm512_madd_epi16(d, d));
      }
      const __mmask16 smaller = _mm512_cmpgt_epi32_mask(best, sum);
      best = _mm512_mask_blend_epi32(smaller, best, sum);
      index = _mm512_mask_blend_epi32(smaller, index, current);
      current = _mm512_add_epi32(current, sixteen);
    }
    alignas(64) int bests[16];
    alignas(64) int indices[16];
    _mm512_store_si512(bests, best);
    _mm512_store_si512(indices, index);
    nearest[i] = LowestOfSmallest(bests, indices, 16);
  }
}

// width: code vectors per register, 8 (AVX2) or 16 (AVX-512).
void Yardstick(benchmark::State& state, int threads, int width) {
  if (width == 8 ? !__builtin_cpu_supports("avx2") : !__builtin_cpu_supports("avx512bw")) {
    state.SkipWithError(width == 8 ? "no AVX2 on this machine" : "no AVX-512 on this machine");
    return;
  }
  const int count = static_cast<int>(state.range(0));
  const int codes = static_cast<int>(state.range(1));
  Workload* w = MakeWorkload(kDistanceMSE, count, codes);
  const int groups = codes / width;
  std::vector<std::int16_t> layout(static_cast<std::size_t>(codes) * 16);
  for (int j = 0; j < codes; ++j) {
    for (int k = 0; k < 16; ++k) {
      layout[(static_cast<std::size_t>(j / width) * 8 + k / 2) * 2 * width + (j % width) * 2 +
             k % 2] = static_cast<std::int16_t>(Vector(w->Codes, j)[k]);
    }
  }
  std::vector<int> nearest(count);
  const int used = threads > 0 ? threads : omp_get_max_threads();
  for (auto _ : state) {
#pragma omp parallel for schedule(dynamic, 1) num_threads(used)
    for (int b = 0; b < (count + 255) / 256; ++b) {
      const int end = std::min(count, b * 256 + 256);
      if (width == 8) {
        YardstickSearch(layout.data(), groups, w->Training, b * 256, end, nearest.data());
      } else {
        YardstickSearch512(layout.data(), groups, w->Training, b * 256, end, nearest.data());
      }
    }
    benchmark::DoNotOptimize(nearest.data());
  }
  state.counters["threads"] = used;
  state.counters["vectors/s"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
  FreeWorkload(w);
}

#endif  // __x86_64__

// ---- The SC measure ---------------------------------------------------------

void MeasureOfStep(benchmark::State& state) {
  Workload* w = MakeWorkload(kDistanceSC, 100000, 256);
  Partitioning p;
  CreateNewPartitioning(p, w->Training, 256);
  GenerateOptimalPartitioningMeanError(w->Training, w->Codes, p, kDistanceSC);
  double r = 0.0;
  for (auto _ : state) r = AverageErrorForSolutionSC(w->Training, w->Codes, p);
  state.counters["measure"] = r;
  FreePartitioning(p);
  FreeWorkload(w);
}

// One vector of frequency 2147483647 with `elements` set bits, one code vector.
void MeasureOfOneHeavyVector(benchmark::State& state, bool plainly) {
  const int elements = static_cast<int>(state.range(0));
  Codebook training;
  CreateNewTrainingSet(training, 1, elements, 1, 3, 0, 1, 0, "heavy");
  for (int k = 0; k < elements; ++k) training.Book[0].Vector[k] = kBinaryOne;
  training.Book[0].Freq = std::numeric_limits<int>::max();
  training.TotalFreq = training.Book[0].Freq;
  Codebook codebook;
  CreateNewCodebook(codebook, 1, training);
  Partitioning p;
  CreateNewPartitioning(p, training, 1);
  double r = 0.0;
  for (auto _ : state) {
    r = plainly ? AverageErrorForSolutionSCPlainly(training, codebook, p)
                : AverageErrorForSolutionSC(training, codebook, p);
  }
  state.counters["measure"] = r;
  FreePartitioning(p);
  FreeCodebook(codebook);
  FreeCodebook(training);
}

void Register(bool plainmeasure) {
  struct Case {
    const char* name;
    int type;
    int count;
    int codes;
    bool reference;  // the reference step takes minutes beyond these
    bool yardstick;
  };
  const Case cases[] = {
      {"MSE", kDistanceMSE, 1000000, 256, true, true},
      {"MSE", kDistanceMSE, 1000000, 4096, false, true},
      {"MSE", kDistanceMSE, 100000, 100000, false, false},
      {"SC", kDistanceSC, 100000, 256, true, false},
      {"Jaccard", kDistanceJaccard, 100000, 256, true, false},
  };
  for (const Case& w : cases) {
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%s/%dx%d/", w.name, w.count, w.codes);
    auto add = [&](const std::string& which, auto f, auto... args) {
      benchmark::RegisterBenchmark((std::string(prefix) + which).c_str(), f, args...)
          ->Args({w.count, w.codes})
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(w.codes > 4096 ? 1 : 3);
    };
    if (w.reference) add("reference", PartitionStep, w.type, kSearchReference, 1);
    add("fast/1thread", PartitionStep, w.type, kSearchFast, 1);
    add("fast/allthreads", PartitionStep, w.type, kSearchFast, 0);
    add("searches/1thread", SearchesOnly, w.type, 1);
    add("searches/allthreads", SearchesOnly, w.type, 0);
#if defined(__x86_64__)
    if (w.yardstick) {
      add("yardstick-avx2/1thread", Yardstick, 1, 8);
      add("yardstick-avx2/allthreads", Yardstick, 0, 8);
      add("yardstick-avx512/1thread", Yardstick, 1, 16);
      add("yardstick-avx512/allthreads", Yardstick, 0, 16);
    }
#endif
  }
  benchmark::RegisterBenchmark("SCMeasure/ofSCStep", MeasureOfStep)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(3);
  benchmark::RegisterBenchmark("SCMeasure/heavyvector", MeasureOfOneHeavyVector, false)
      ->Arg(1)
      ->Arg(16)
      ->Unit(benchmark::kSecond)
      ->UseRealTime()
      ->Iterations(1);
  if (plainmeasure) {
    benchmark::RegisterBenchmark("SCMeasure/heavyvector/plain", MeasureOfOneHeavyVector, true)
        ->Arg(1)
        ->Arg(16)
        ->Unit(benchmark::kSecond)
        ->UseRealTime()
        ->Iterations(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool plainmeasure = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--plain-measure") == 0) {
      plainmeasure = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  Register(plainmeasure);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
