// The dissimilarity figure of the partition table on random partitions of
// 16-element vectors: the pair-order sums ("PairOrder", one core) against the
// exact histogram sums ("Exact", on one core and on all), for one partition of
// 8-bit elements (histogram), one of 12-bit elements (a square root per pair),
// and a whole table of 256 partitions of 8-bit elements. The pair counts make
// the times comparable: items_per_second is pairs per second.
//
//   report_bench                                  all benchmarks
//   report_bench --benchmark_filter=Partition/    one partition, both versions
//   report_bench --benchmark_filter=Table         256 partitions

#include <benchmark/benchmark.h>
#include <omp.h>

#include <random>
#include <vector>

#include "cb/codebook.h"
#include "cb/dissimilarity/dissimilarity.h"
#include "cb/partition.h"

namespace {

// count random vectors with elements in 0 .. maxvalue, frequency 1, spread
// evenly over partitions partitions (vector i in partition i % partitions).
struct RandomTable {
  Codebook training{};
  Partitioning partitioning{};

  RandomTable(int count, int maxvalue, int partitions) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> value(0, maxvalue);
    CreateNewTrainingSet(training, count, 4, 4, 2, 0, maxvalue, 0, "synthetic");
    for (int i = 0; i < count; ++i) {
      for (int k = 0; k < 16; ++k) training.Book[i].Vector[k] = value(rng);
      training.Book[i].Freq = 1;
    }
    training.TotalFreq = count;
    CreateNewPartitioning(partitioning, training, partitions);
    for (int i = 0; i < count; ++i) ChangePartition(training, partitioning, i % partitions, i);
  }
  ~RandomTable() {
    FreePartitioning(partitioning);
    FreeCodebook(training);
  }
};

void SetPairs(benchmark::State& state, double pairs) {
  state.SetItemsProcessed(static_cast<std::int64_t>(pairs) * state.iterations());
}

// Threads of a run of the exact version; 0 means all cores.
void SetThreads(int threads) {
  static const int all = omp_get_max_threads();
  omp_set_num_threads(threads == 0 ? all : threads);
}

// Arguments: vectors, largest element (, threads).
void PartitionPairOrder(benchmark::State& state) {
  RandomTable table(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(DissimilarityInPairOrder(table.training, table.partitioning, 0));
  }
  SetPairs(state, 0.5 * static_cast<double>(state.range(0)) * static_cast<double>(state.range(0)));
}

void PartitionExact(benchmark::State& state) {
  RandomTable table(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 1);
  SetThreads(static_cast<int>(state.range(2)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(Dissimilarity(table.training, table.partitioning, 0));
  }
  SetThreads(0);
  SetPairs(state, 0.5 * static_cast<double>(state.range(0)) * static_cast<double>(state.range(0)));
}

// Arguments: vectors (, threads).
void TablePairOrder(benchmark::State& state) {
  RandomTable table(static_cast<int>(state.range(0)), 255, 256);
  for (auto _ : state) {
    for (int p = 0; p < 256; ++p) {
      benchmark::DoNotOptimize(DissimilarityInPairOrder(table.training, table.partitioning, p));
    }
  }
  SetPairs(state,
           0.5 * static_cast<double>(state.range(0)) * static_cast<double>(state.range(0)) / 256);
}

void TableExact(benchmark::State& state) {
  RandomTable table(static_cast<int>(state.range(0)), 255, 256);
  SetThreads(static_cast<int>(state.range(1)));
  std::vector<double> figures(256);
  for (auto _ : state) {
    PartitionDissimilarities(table.training, table.partitioning, 256, figures.data());
    benchmark::DoNotOptimize(figures.data());
  }
  SetThreads(0);
  SetPairs(state,
           0.5 * static_cast<double>(state.range(0)) * static_cast<double>(state.range(0)) / 256);
}

BENCHMARK(PartitionPairOrder)->Args({2000, 255})->Args({2000, 4095})->Unit(benchmark::kMillisecond);
BENCHMARK(PartitionExact)
    ->Args({2000, 255, 1})
    ->Args({2000, 255, 0})
    ->Args({2000, 4095, 1})
    ->Args({2000, 4095, 0})
    ->Args({20000, 255, 1})
    ->Args({20000, 255, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(TablePairOrder)->Args({64000})->Unit(benchmark::kMillisecond);
BENCHMARK(TableExact)
    ->Args({64000, 1})
    ->Args({64000, 0})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
