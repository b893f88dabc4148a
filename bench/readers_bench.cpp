// Reading a training set and counting its duplicates: 1,000,000 random vectors
// of 4x4 8-bit elements (a 21 MB file, as makeexamples --large writes), read
// from the page cache. Beside the reader, the time to read the same file
// whole into a buffer (what cat does); beside the hashed duplicate count, the
// sort of an index array that counted them before, on the same set.
//
//   readers_bench                                  all benchmarks
//   readers_bench --benchmark_filter=Duplicates    the duplicate counts
//   readers_bench --benchmark_filter=Read          the file reads

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cb/cbfile.h"
#include "cb/codebook.h"
#include "cb/duplicates.h"
#include "cb/pafile.h"
#include "cb/partition.h"

namespace {

constexpr int kVectors = 1000000;

// The files of the benchmarks, written once per process.
struct Files {
  std::string folder;
  std::string trainingset;
  std::string partitioning;
  Files() {
    char pattern[] = "/tmp/vqstat_readers_bench_XXXXXX";
    folder = mkdtemp(pattern);
    trainingset = folder + "/large.ts";
    partitioning = folder + "/large.pa";
    Codebook set;
    CreateNewTrainingSet(set, kVectors, 4, 4, 1, 0, 255, 0, "random 4x4 vectors");
    std::mt19937 random(12345);
    for (int i = 0; i < kVectors; ++i) {
      for (int k = 0; k < 16; ++k) set.Book[i].Vector[k] = static_cast<int>(random() % 256);
      set.Book[i].Freq = 1;
    }
    WriteCodebook(trainingset.c_str(), set, kReplaceExisting);
    FreeCodebook(set);
    // Every vector in one of 256 partitions at random.
    std::FILE* file = std::fopen(partitioning.c_str(), "wb");
    std::fprintf(file, "VQ PARTITIONING 2.0\n256\n%d\n-------------------------------------\n",
                 kVectors);
    for (int i = 0; i < kVectors; ++i)
      std::fprintf(file, "%d\n", static_cast<int>(random() % 256) + 1);
    std::fclose(file);
  }
  ~Files() {
    std::remove(trainingset.c_str());
    std::remove(partitioning.c_str());
    rmdir(folder.c_str());
  }
};

const Files& TheFiles() {
  static Files files;
  return files;
}

// The whole file through read(2) in blocks of a megabyte, as cat reads it.
void BM_ReadFileRaw(benchmark::State& state) {
  const std::string& path = TheFiles().trainingset;
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    std::int64_t total = 0;
    for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) total += n;
    close(fd);
    benchmark::DoNotOptimize(total);
  }
}

void BM_ReadCodebook(benchmark::State& state) {
  const std::string& path = TheFiles().trainingset;
  for (auto _ : state) {
    Codebook set;
    ReadCodebook(path.c_str(), set);
    benchmark::DoNotOptimize(set.TotalFreq);
    FreeCodebook(set);
  }
}

void BM_ReadPartitioning(benchmark::State& state) {
  Codebook set;
  ReadCodebook(TheFiles().trainingset.c_str(), set);
  for (auto _ : state) {
    Partitioning partitioning;
    ReadPartitioning(TheFiles().partitioning.c_str(), partitioning, set);
    benchmark::DoNotOptimize(partitioning.PartitionIndex[0]);
    FreePartitioning(partitioning);
  }
  FreeCodebook(set);
}

// The count before the hashed one: an index array sorted by CompareVectors,
// then the neighbours compared.
int SortedDuplicates(const Codebook& set) {
  const int n = set.CodebookSize, size = VectorSize(set);
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return CompareVectors(set.Book[a].Vector, set.Book[b].Vector, size) < 0;
  });
  int count = 0;
  for (int i = 1; i < n; ++i)
    if (CompareVectors(set.Book[order[i - 1]].Vector, set.Book[order[i]].Vector, size) == 0)
      ++count;
  return count;
}

void BM_DuplicatesHashed(benchmark::State& state) {
  Codebook set;
  ReadCodebook(TheFiles().trainingset.c_str(), set);
  const int threads = omp_get_max_threads();
  omp_set_num_threads(state.range(0) == 0 ? threads : static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(DuplicatesInCodebook(set));
  omp_set_num_threads(threads);
  FreeCodebook(set);
}

void BM_DuplicatesSorted(benchmark::State& state) {
  Codebook set;
  ReadCodebook(TheFiles().trainingset.c_str(), set);
  for (auto _ : state) benchmark::DoNotOptimize(SortedDuplicates(set));
  FreeCodebook(set);
}

}  // namespace

BENCHMARK(BM_ReadFileRaw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadCodebook)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadPartitioning)->Unit(benchmark::kMillisecond)->UseRealTime();
// Argument: the number of threads (0: all).
BENCHMARK(BM_DuplicatesHashed)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DuplicatesSorted)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
