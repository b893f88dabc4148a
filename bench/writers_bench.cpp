// Writing a training set and a partitioning: 1,000,000 random vectors of 4x4
// elements (1, 2 or 4 bytes per element: 21, 37 or 69 MB) and their partitions
// among 256, through the modules' writers, each call a whole safe write (the
// temporary file, its flush to disk and the rename). Beside them, the same
// number of bytes written with one fwrite through the same safe write: what
// any writer of the file pays for the disk alone.
//
// The files go to $TMPDIR, else /tmp; TMPDIR=/dev/shm leaves the disk out.
//
//   writers_bench                                    all benchmarks
//   writers_bench --benchmark_filter=Codebook        the training-set writer

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cb/cbfile.h"
#include "cb/codebook.h"
#include "cb/pafile.h"
#include "cb/partition.h"
#include "cb/partitionmoves.h"
#include "file/safewrite.h"

namespace {

constexpr int kVectors = 1000000;
constexpr int kPartitions = 256;

// A folder of its own in $TMPDIR (else /tmp) for the benchmark's files.
struct Folder {
  std::string path;
  Folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/vqstat_writers_bench_XXXXXX";
    path = mkdtemp(pattern.data());
  }
  ~Folder() { rmdir(path.c_str()); }
};

const Folder& TheFolder() {
  static Folder folder;
  return folder;
}

// The random set, its elements 0 to 255, every frequency 1.
struct Sets {
  Codebook set;
  Partitioning partitioning;
  Sets() {
    CreateNewTrainingSet(set, kVectors, 4, 4, 1, 0, 255, 0, "random 4x4 vectors");
    std::mt19937 random(12345);
    std::vector<int> nearest(kVectors);
    for (int i = 0; i < kVectors; ++i) {
      for (int k = 0; k < 16; ++k) set.Book[i].Vector[k] = static_cast<int>(random() % 256);
      set.Book[i].Freq = 1;
      nearest[i] = static_cast<int>(random() % kPartitions);
    }
    CreateNewPartitioning(partitioning, set, kPartitions);
    ChangePartitions(set, partitioning, nearest.data());
  }
  ~Sets() {
    FreePartitioning(partitioning);
    FreeCodebook(set);
  }
};

Sets& TheSets() {
  static Sets sets;
  return sets;
}

// Argument: BytesPerElement.
void BM_WriteCodebook(benchmark::State& state) {
  Codebook& set = TheSets().set;
  set.BytesPerElement = static_cast<int>(state.range(0));
  const std::string path = TheFolder().path + "/large.ts";
  for (auto _ : state) WriteCodebook(path.c_str(), set, kReplaceExisting);
  state.SetBytesProcessed(state.iterations() * kVectors * (1 + 16 * state.range(0) + 4));
  std::remove(path.c_str());
  set.BytesPerElement = 1;
}

void BM_WritePartitioning(benchmark::State& state) {
  Sets& sets = TheSets();
  const std::string path = TheFolder().path + "/large.pa";
  for (auto _ : state)
    WritePartitioning(path.c_str(), sets.partitioning, sets.set, kReplaceExisting);
  std::remove(path.c_str());
}

// Argument: the bytes per element of the training set of the same size.
void BM_SafeWriteRaw(benchmark::State& state) {
  const std::vector<char> bytes(static_cast<std::size_t>(kVectors) * (1 + 16 * state.range(0) + 4));
  const std::string path = TheFolder().path + "/raw";
  for (auto _ : state) {
    SafeWrite write;
    if (!BeginSafeWrite(write, path.c_str(), kReplaceExisting)) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), write.File);
    if (!CommitSafeWrite(write)) std::abort();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  std::remove(path.c_str());
}

}  // namespace

BENCHMARK(BM_WriteCodebook)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WritePartitioning)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SafeWriteRaw)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
