// Times the phases of a run of the tool before its search, in the tool's order,
// through the same module calls: reading both sets, counting the duplicates of
// the training set, the partitioning set-up, counting the duplicates of the
// codebook. One line per phase: its name, seconds, and a count where it has one.
//
//   readphases <training-set> <codebook>
#include <chrono>
#include <cstdio>

#include "cb/cbfile.h"
#include "cb/codebook.h"
#include "cb/partition.h"
#include "memctrl/memctrl.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: readphases <training-set> <codebook>\n");
    return 2;
  }
  Codebook trainingset;
  Codebook codebook;
  Partitioning partitioning;

  auto start = Clock::now();
  ReadCodebook(argv[1], trainingset);
  std::printf("read-training-set %.6f %d\n", SecondsSince(start), trainingset.CodebookSize);
  start = Clock::now();
  ReadCodebook(argv[2], codebook);
  std::printf("read-codebook %.6f %d\n", SecondsSince(start), codebook.CodebookSize);
  start = Clock::now();
  const int tsduplicates = DuplicatesInCodebook(trainingset);
  std::printf("duplicates-training-set %.6f %d\n", SecondsSince(start), tsduplicates);
  start = Clock::now();
  CreateNewPartitioning(partitioning, trainingset, codebook.CodebookSize);
  std::printf("partitioning %.6f\n", SecondsSince(start));
  start = Clock::now();
  const int cbduplicates = DuplicatesInCodebook(codebook);
  std::printf("duplicates-codebook %.6f %d\n", SecondsSince(start), cbduplicates);

  FreeCodebook(trainingset);
  FreeCodebook(codebook);
  FreePartitioning(partitioning);
  checkmemory();
  return 0;
}
