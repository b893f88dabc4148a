// Times the phases of the tool's default run (MSE against a codebook) through
// the same module calls, in the tool's order: reading both sets, counting
// duplicates, the searches (every training vector from code vector 0), the
// absolute error of the pairs, and the release of everything. With --table
// also the partitioning of the pairs that the partition table reads, made in
// one pass; with --table-in-two-passes the same partitioning made as a first
// partitioning step makes it, a fresh partitioning (set-up) and then the moves
// (moves), for comparison in runs of their own. One line per phase: its name
// and seconds; then the sum.
//
//   runphases [--table | --table-in-two-passes] <training-set> <codebook>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "cb/cbfile.h"
#include "cb/codebook.h"
#include "cb/figures/pairing.h"
#include "cb/partition.h"
#include "cb/partitionmoves.h"
#include "cb/search.h"
#include "memctrl/memctrl.h"

namespace {

using Clock = std::chrono::steady_clock;

class PhaseTimer {
 public:
  void Lap(const char* name) {
    const auto now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - last_).count();
    total_ += seconds;
    std::printf("%-24s %.6f\n", name, seconds);
    last_ = now;
  }
  void End() const { std::printf("%-24s %.6f\n", "total", total_); }

 private:
  Clock::time_point last_ = Clock::now();
  double total_ = 0.0;
};

}  // namespace

int main(int argc, char* argv[]) {
  // 0: no partitioning; 1: in one pass; 2: set-up and moves.
  int table = 0;
  if (argc == 4 && std::strcmp(argv[1], "--table") == 0) table = 1;
  if (argc == 4 && std::strcmp(argv[1], "--table-in-two-passes") == 0) table = 2;
  if (argc != 3 && table == 0) {
    std::fprintf(stderr,
                 "Usage: runphases [--table | --table-in-two-passes] <training-set> <codebook>\n");
    return 2;
  }
  const char* const* names = argv + (table != 0 ? 2 : 1);
  Codebook trainingset;
  Codebook codebook;
  Partitioning partitioning{};
  PhaseTimer timer;

  ReadCodebook(names[0], trainingset);
  timer.Lap("read-training-set");
  ReadCodebook(names[1], codebook);
  timer.Lap("read-codebook");
  const int duplicates = DuplicatesInCodebook(trainingset) + DuplicatesInCodebook(codebook);
  timer.Lap("duplicates");
  int* nearest = allocatetyped<int>(trainingset.CodebookSize, "bench", __LINE__);
  const ErrorSum total =
      SearchTrainingSet(trainingset, codebook, nullptr, true, kDistanceMSE, kSearchFast, nearest);
  timer.Lap("search");
  PairingTotals totals{};
  AddAbsoluteErrors(trainingset, codebook, nearest, totals);
  const int equal = static_cast<int>(totals.Equal);
  const double mae = static_cast<double>(totals.AbsoluteError) /
                     (static_cast<double>(VectorSize(trainingset)) * trainingset.TotalFreq);
  timer.Lap("absolute-error");
  if (table == 1) {
    CreatePartitioningByNearest(partitioning, trainingset, codebook.CodebookSize, nearest);
    timer.Lap("partitioning");
  } else if (table == 2) {
    CreateNewPartitioning(partitioning, trainingset, codebook.CodebookSize);
    timer.Lap("set-up");
    ChangePartitions(trainingset, partitioning, nearest);
    timer.Lap("moves");
  }
  deallocate(nearest);
  FreeCodebook(trainingset);
  FreeCodebook(codebook);
  FreePartitioning(partitioning);
  checkmemory();
  timer.Lap("release");
  timer.End();
  std::printf("check %d %.6f %d %.4f\n", duplicates, MeanError(total, 1), equal, mae);
  return 0;
}
