// Times the phases of the tool's default run (MSE against a codebook) through
// the same module calls, in the tool's order: reading both sets, counting
// duplicates, the partitioning set-up, the searches of the partitioning step,
// its moves, the absolute error, and the release of everything. One line per
// phase: its name and seconds; the last line the sum.
//
//   runphases <training-set> <codebook>
#include <chrono>
#include <cstdio>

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
  if (argc != 3) {
    std::fprintf(stderr, "Usage: runphases <training-set> <codebook>\n");
    return 2;
  }
  Codebook trainingset;
  Codebook codebook;
  Partitioning partitioning;
  PhaseTimer timer;

  ReadCodebook(argv[1], trainingset);
  timer.Lap("read-training-set");
  ReadCodebook(argv[2], codebook);
  timer.Lap("read-codebook");
  const int duplicates = DuplicatesInCodebook(trainingset) + DuplicatesInCodebook(codebook);
  timer.Lap("duplicates");
  CreateNewPartitioning(partitioning, trainingset, codebook.CodebookSize);
  timer.Lap("partitioning");

  int* nearest = allocatetyped<int>(trainingset.CodebookSize, "bench", __LINE__);
  const ErrorSum total = SearchTrainingSet(trainingset, codebook, partitioning.PartitionIndex, true,
                                           kDistanceMSE, kSearchFast, nearest);
  timer.Lap("search");
  ChangePartitions(trainingset, partitioning, nearest);
  deallocate(nearest);
  timer.Lap("moves");
  PairingTotals totals{};
  AddAbsoluteErrors(trainingset, codebook, partitioning.PartitionIndex, totals);
  const int equal = static_cast<int>(totals.Equal);
  const double mae = static_cast<double>(totals.AbsoluteError) /
                     (static_cast<double>(VectorSize(trainingset)) * trainingset.TotalFreq);
  timer.Lap("absolute-error");

  FreeCodebook(trainingset);
  FreeCodebook(codebook);
  FreePartitioning(partitioning);
  checkmemory();
  timer.Lap("release");
  timer.End();
  std::printf("check %d %.6f %d %.4f\n", duplicates, MeanError(total, 1), equal, mae);
  return 0;
}
