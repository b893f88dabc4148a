// The dissimilarity figure of the partition table on random partitions of
// 16-element vectors: the pair-order sums ("PairOrder", one core) against the
// exact histogram sums ("Exact", on one core and on all), for one partition of
// 8-bit elements (histogram), one of 12-bit elements (a square root per pair),
// and whole tables of 256 partitions of 8-bit elements: vector i in partition
// i % 256 ("Table"), or in that of its nearest of 256 random code vectors, as
// a run of vqstat -P on such a set partitions it ("NearestTable": 1,000,000
// and 10,000,000 vectors, partitions of a few thousand to several times the
// mean size). The pair counts make the times comparable: items_per_second is
// pairs per second; NearestTable also prints pair_ns, the wall time per pair,
// and pair_cpu_ns, the CPU time of all threads per pair, whose 10,000,000
// figure should stay at the 1,000,000 one.
//
//   report_bench                                  all benchmarks
//   report_bench --benchmark_filter=Partition/    one partition, both versions
//   report_bench --benchmark_filter=Table         256 partitions
//   report_bench --benchmark_filter=NearestTable  the tables of a -P run (1.2 GB)

#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "cb/codebook.h"
#include "cb/dissimilarity/dissimilarity.h"
#include "cb/distance.h"
#include "cb/partition.h"
#include "cb/search.h"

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

// count random vectors with elements in 0 .. 255, frequency 1, each in the
// partition of its nearest of 256 further random vectors.
struct NearestTable {
  Codebook training{};
  Codebook codebook{};
  Partitioning partitioning{};

  explicit NearestTable(int count) {
    std::mt19937 rng(2025);
    RandomVectors(training, count, rng);
    RandomVectors(codebook, 256, rng);
    CreateNewPartitioning(partitioning, training, 256);
    GenerateOptimalPartitioningMeanError(training, codebook, partitioning, kDistanceMSE);
  }
  ~NearestTable() {
    FreePartitioning(partitioning);
    FreeCodebook(codebook);
    FreeCodebook(training);
  }
  static void RandomVectors(Codebook& set, int count, std::mt19937& rng) {
    CreateNewTrainingSet(set, count, 4, 4, 1, 0, 255, 0, "synthetic");
    for (int i = 0; i < count; ++i) {
      for (int k = 0; k < 16; ++k) set.Book[i].Vector[k] = static_cast<int>(rng() >> 24);
      set.Book[i].Freq = 1;
    }
    set.TotalFreq = count;
  }
  double Pairs() const {
    double pairs = 0;
    for (int p = 0; p < 256; ++p) {
      const double n = partitioning.PartitionSize[p];
      pairs += n * (n - 1) / 2;
    }
    return pairs;
  }
};

// CPU seconds of the process so far, every thread's.
double ProcessSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * t.tv_usec; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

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

// Arguments: vectors. On all cores.
void NearestTableExact(benchmark::State& state) {
  NearestTable table(static_cast<int>(state.range(0)));
  std::vector<double> figures(256);
  const double cpustart = ProcessSeconds();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    PartitionDissimilarities(table.training, table.partitioning, 256, figures.data());
    benchmark::DoNotOptimize(figures.data());
  }
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  const double cpu = ProcessSeconds() - cpustart;
  const double pairs = table.Pairs() * static_cast<double>(state.iterations());
  SetPairs(state, table.Pairs());
  state.counters["pair_ns"] = 1e9 * wall.count() / pairs;
  state.counters["pair_cpu_ns"] = 1e9 * cpu / pairs;
  state.counters["largest"] =
      *std::max_element(table.partitioning.PartitionSize, table.partitioning.PartitionSize + 256);
}

BENCHMARK(PartitionPairOrder)->Args({2000, 255})->Args({2000, 4095})->Unit(benchmark::kMillisecond);
BENCHMARK(PartitionExact)
    ->Args({2000, 255, 1})
    ->Args({2000, 255, 0})
    ->Args({2000, 4095, 1})
    ->Args({2000, 4095, 0})
    ->Args({20000, 255, 1})
    ->Args({20000, 255, 0})
    ->Args({140000, 255, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Arguments: vectors, partitions, threads.
void TableOf(benchmark::State& state) {
  const int partitions = static_cast<int>(state.range(1));
  RandomTable table(static_cast<int>(state.range(0)), 255, partitions);
  SetThreads(static_cast<int>(state.range(2)));
  std::vector<double> figures(partitions);
  for (auto _ : state) {
    PartitionDissimilarities(table.training, table.partitioning, partitions, figures.data());
    benchmark::DoNotOptimize(figures.data());
  }
  SetThreads(0);
  SetPairs(state, 0.5 * static_cast<double>(state.range(0)) * static_cast<double>(state.range(0)) /
                      partitions);
}
BENCHMARK(TableOf)
    ->Args({60000, 1, 1})
    ->Args({140000, 1, 1})
    ->Args({900000, 15, 0})
    ->Args({90000, 15, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(TablePairOrder)->Args({64000})->Unit(benchmark::kMillisecond);
BENCHMARK(TableExact)
    ->Args({64000, 1})
    ->Args({64000, 0})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(NearestTableExact)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
