// The partitioning step on synthetic data: training vectors of 16 elements
// against 256 code vectors, with the reference search and with the fast kernel;
// under MSE (8-bit values), under SC (binary training vectors, code vectors of
// bit probabilities) and under Jaccard (binary vectors on both sides). "first"
// starts from every vector in partition 0, as the statistics tool does; "again"
// repeats the step on the partitioning it found, where every start candidate is
// already the nearest. The Jaccard searches alone, without moves, are what the
// tool's Jaccard and Dice figures cost.
//
//   search_bench                          all benchmarks
//   search_bench --benchmark_filter=1000000   the one-shot runs of a million vectors
//   search_bench --benchmark_filter=SC        the SC cases
//   search_bench --benchmark_filter=Jaccard   the Jaccard cases

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "cb/codebook.h"
#include "cb/distance.h"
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

// Binary data for SC: every training vector draws its bits from the
// probabilities of a random code vector, a tenth of which are exactly 0 or
// 1000000 (a certain bit); the others lie anywhere in between.
void MakeBinaryData(Codebook& training, Codebook& codebook, int count) {
  std::mt19937 rng(54321);
  std::uniform_int_distribution<int> probability(0, kBinaryOne);
  std::uniform_int_distribution<int> which(0, kCodebookSize - 1);
  std::uniform_int_distribution<int> tenth(0, 9);
  CreateNewTrainingSet(training, count, 4, 4, 3, 0, 1, 0, "synthetic binary");
  CreateNewCodebook(codebook, kCodebookSize, training);
  for (int j = 0; j < kCodebookSize; ++j) {
    for (int k = 0; k < kVectorSize; ++k) {
      int t = tenth(rng);
      codebook.Book[j].Vector[k] = t == 0 ? 0 : (t == 1 ? kBinaryOne : probability(rng));
    }
    codebook.Book[j].Freq = 1;
  }
  training.TotalFreq = 0;
  for (int i = 0; i < count; ++i) {
    const int* centre = codebook.Book[which(rng)].Vector;
    for (int k = 0; k < kVectorSize; ++k) {
      training.Book[i].Vector[k] = probability(rng) < centre[k] ? kBinaryOne : 0;
    }
    training.Book[i].Freq = 1;
    ++training.TotalFreq;
  }
}

// Binary data for Jaccard: random code vectors of bits, every training vector a
// random one of them with each bit flipped with probability 1/8, so that many
// are equal to their code vector and many candidates share a distance.
void MakeSetData(Codebook& training, Codebook& codebook, int count) {
  std::mt19937 rng(24680);
  std::uniform_int_distribution<int> bit(0, 1);
  std::uniform_int_distribution<int> which(0, kCodebookSize - 1);
  std::uniform_int_distribution<int> eighth(0, 7);
  CreateNewTrainingSet(training, count, 4, 4, 3, 0, 1, 0, "synthetic binary");
  CreateNewCodebook(codebook, kCodebookSize, training);
  for (int j = 0; j < kCodebookSize; ++j) {
    for (int k = 0; k < kVectorSize; ++k) codebook.Book[j].Vector[k] = bit(rng) * kBinaryOne;
    codebook.Book[j].Freq = 1;
  }
  training.TotalFreq = 0;
  for (int i = 0; i < count; ++i) {
    const int* centre = codebook.Book[which(rng)].Vector;
    for (int k = 0; k < kVectorSize; ++k) {
      training.Book[i].Vector[k] = eighth(rng) == 0 ? kBinaryOne - centre[k] : centre[k];
    }
    training.Book[i].Freq = 1;
    ++training.TotalFreq;
  }
}

void PartitionStep(benchmark::State& state, int kernel, bool again, int type = kDistanceMSE) {
  const int count = static_cast<int>(state.range(0));
  Codebook training;
  Codebook codebook;
  if (type == kDistanceSC)
    MakeBinaryData(training, codebook, count);
  else if (type == kDistanceJaccard)
    MakeSetData(training, codebook, count);
  else
    MakeData(training, codebook, count);
  double error = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    Partitioning p;
    CreateNewPartitioning(p, training, kCodebookSize);
    if (again) GenerateOptimalPartitioningMeanErrorWith(training, codebook, p, type, kernel);
    state.ResumeTiming();
    error = GenerateOptimalPartitioningMeanErrorWith(training, codebook, p, type, kernel);
    state.PauseTiming();
    FreePartitioning(p);
    state.ResumeTiming();
  }
  state.counters[type == kDistanceSC ? "sc" : (type == kDistanceJaccard ? "jaccard" : "mse")] =
      error;
  state.counters["vectors/s"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
  FreeCodebook(codebook);
  FreeCodebook(training);
}

// The searches alone, from code vector 0 and without moves, as the mean errors
// of AverageErrorCBFast run them.
void SearchesOnly(benchmark::State& state, int kernel, int type) {
  const int count = static_cast<int>(state.range(0));
  Codebook training;
  Codebook codebook;
  MakeSetData(training, codebook, count);
  std::int64_t total = 0;
  for (auto _ : state) {
    total = SearchTrainingSet(training, codebook, nullptr, true, type, kernel, nullptr);
  }
  state.counters["total"] = static_cast<double>(total);
  state.counters["vectors/s"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
  FreeCodebook(codebook);
  FreeCodebook(training);
}

void BM_ReferenceFirst(benchmark::State& s) { PartitionStep(s, kSearchReference, false); }
void BM_FastFirst(benchmark::State& s) { PartitionStep(s, kSearchFast, false); }
void BM_ReferenceAgain(benchmark::State& s) { PartitionStep(s, kSearchReference, true); }
void BM_FastAgain(benchmark::State& s) { PartitionStep(s, kSearchFast, true); }
void BM_SCReferenceFirst(benchmark::State& s) {
  PartitionStep(s, kSearchReference, false, kDistanceSC);
}
void BM_SCFastFirst(benchmark::State& s) { PartitionStep(s, kSearchFast, false, kDistanceSC); }
void BM_SCReferenceAgain(benchmark::State& s) {
  PartitionStep(s, kSearchReference, true, kDistanceSC);
}
void BM_SCFastAgain(benchmark::State& s) { PartitionStep(s, kSearchFast, true, kDistanceSC); }
void BM_JaccardSearchesReference(benchmark::State& s) {
  SearchesOnly(s, kSearchReference, kDistanceJaccard);
}
void BM_JaccardSearchesFast(benchmark::State& s) { SearchesOnly(s, kSearchFast, kDistanceJaccard); }
void BM_JaccardReferenceFirst(benchmark::State& s) {
  PartitionStep(s, kSearchReference, false, kDistanceJaccard);
}
void BM_JaccardFastFirst(benchmark::State& s) {
  PartitionStep(s, kSearchFast, false, kDistanceJaccard);
}
void BM_JaccardReferenceAgain(benchmark::State& s) {
  PartitionStep(s, kSearchReference, true, kDistanceJaccard);
}
void BM_JaccardFastAgain(benchmark::State& s) {
  PartitionStep(s, kSearchFast, true, kDistanceJaccard);
}

BENCHMARK(BM_ReferenceFirst)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FastFirst)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceAgain)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FastAgain)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
// One wall-time measurement of the tool's main cost: a million vectors, once.
BENCHMARK(BM_ReferenceFirst)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FastFirst)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SCReferenceFirst)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SCFastFirst)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SCReferenceAgain)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SCFastAgain)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SCReferenceFirst)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_SCFastFirst)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_JaccardReferenceFirst)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JaccardFastFirst)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JaccardReferenceAgain)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JaccardFastAgain)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JaccardReferenceFirst)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_JaccardFastFirst)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK(BM_JaccardSearchesReference)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_JaccardSearchesFast)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
