// The MSE partitioning step on synthetic data: training vectors of 16 elements
// (8-bit values) against 256 code vectors, with the reference search and with
// the fast kernel. "first" starts from every vector in partition 0, as the
// statistics tool does; "again" repeats the step on the partitioning it found,
// where every start candidate is already the nearest.
//
//   search_bench                          all benchmarks
//   search_bench --benchmark_filter=1000000   the one-shot run of a million vectors

#include <benchmark/benchmark.h>

#include <random>

#include "cb/codebook.h"
#include "cb/partition.h"
#include "cb/search.h"

namespace {

constexpr int kVectorSize = 16;
constexpr int kCodebookSize = 256;

// Clustered data: every training vector is a random code vector plus noise, so
// the nearest code vector is usually much nearer than the others, as in real data.
void MakeData(Codebook& training, Codebook& codebook, int count) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> value(0, 255);
  std::uniform_int_distribution<int> which(0, kCodebookSize - 1);
  std::uniform_int_distribution<int> noise(-12, 12);
  CreateNewTrainingSet(training, count, 4, 4, 1, 0, 255, 0, "synthetic");
  CreateNewCodebook(codebook, kCodebookSize, training);
  for (int j = 0; j < kCodebookSize; ++j) {
    for (int k = 0; k < kVectorSize; ++k) codebook.Book[j].Vector[k] = value(rng);
    codebook.Book[j].Freq = 1;
  }
  training.TotalFreq = 0;
  for (int i = 0; i < count; ++i) {
    const int* centre = codebook.Book[which(rng)].Vector;
    for (int k = 0; k < kVectorSize; ++k) {
      int e = centre[k] + noise(rng);
      training.Book[i].Vector[k] = e < 0 ? 0 : (e > 255 ? 255 : e);
    }
    training.Book[i].Freq = 1;
    ++training.TotalFreq;
  }
}

void PartitionStep(benchmark::State& state, int kernel, bool again) {
  const int count = static_cast<int>(state.range(0));
  Codebook training;
  Codebook codebook;
  MakeData(training, codebook, count);
  double error = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    Partitioning p;
    CreateNewPartitioning(p, training, kCodebookSize);
    if (again) GenerateOptimalPartitioningMeanErrorWith(training, codebook, p, 0, kernel);
    state.ResumeTiming();
    error = GenerateOptimalPartitioningMeanErrorWith(training, codebook, p, 0, kernel);
    state.PauseTiming();
    FreePartitioning(p);
    state.ResumeTiming();
  }
  state.counters["mse"] = error;
  state.counters["vectors/s"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
  FreeCodebook(codebook);
  FreeCodebook(training);
}

void BM_ReferenceFirst(benchmark::State& s) { PartitionStep(s, kSearchReference, false); }
void BM_FastFirst(benchmark::State& s) { PartitionStep(s, kSearchFast, false); }
void BM_ReferenceAgain(benchmark::State& s) { PartitionStep(s, kSearchReference, true); }
void BM_FastAgain(benchmark::State& s) { PartitionStep(s, kSearchFast, true); }

BENCHMARK(BM_ReferenceFirst)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FastFirst)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceAgain)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FastAgain)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
// One wall-time measurement of the tool's main cost: a million vectors, once.
BENCHMARK(BM_ReferenceFirst)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FastFirst)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
