// VQSTAT over the ranks of an MPI job: the run of vqstat, with the same
// arguments, standard output, standard error and status, its training set
// read and computed in shares, one per rank (rankrun.h); rank 0 prints.
// Sets that every rank cannot read at offsets (a pipe, standard input, a
// device) and sets of records too long to be read in ranges are run by rank 0
// alone, as one process runs them, while the other ranks wait for its end.
//
// As vqstat, the program sets OMP_WAIT_POLICY=passive for itself before its
// OpenMP runtime is set up (vqstat/threadwaits.cpp), unless the environment
// says how threads wait; with a shared runtime by starting itself again,
// before MPI is started.
#include <sys/stat.h>

#include "interfc/stdoutcheck.h"
#include "memctrl/memctrl.h"
#include "vqstat-mpi/rankrun.h"
#include "vqstat-mpi/rankstats.h"
#include "vqstat-mpi/transport/steps.h"
#include "vqstat-mpi/transport/transport.h"
#include "vqstat/runfront.h"

namespace {

bool IsRegularFile(const char* name) {
  struct stat status;
  return stat(name, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

int main(int argc, char* argv[]) {
  StartRanks(&argc, &argv);
  StartRankStats();
  StartSteps();
  // However the run ends, a report that did not reach standard output ends it
  // with status -1 (rank 0's; the others write none).
  CheckStandardOutputAtExit();
  RunNames names{};
  RunStep(true, [&] { ParseRunCommandLine(argc, argv, names); });
  // The names' types are found by one rank, as standard input is rank 0's.
  int ranked = 0;
  RunStep(ThisRank() == 0, [&] {
    FindRunFileTypes(names);
    PrintRunHeader(names);
    ranked = IsRegularFile(names.TrainingSetName) && IsRegularFile(names.CodebookName) ? 1 : 0;
  });
  BroadcastBytes(&names, sizeof names, 0);
  BroadcastBytes(&ranked, sizeof ranked, 0);
  if (ranked == 0 || !RunOverRanks(names)) {
    RunStep(ThisRank() == 0, [&] { RunInOneProcess(names); });
  }
  RunStep(true, [] { checkmemory(); });
  PrintRankStats();
  EndJob(0);
}
