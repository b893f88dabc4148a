// VQSTAT: statistics of a training set against a codebook or a partitioning.
//
// Before main runs, vqstat/threadwaits.cpp (linked into this program only) may
// start the process again with the same arguments and OMP_WAIT_POLICY=passive
// added to the environment, so that threads sleep while they wait; a run
// started with OMP_WAIT_POLICY or GOMP_SPINCOUNT set is not started again. The
// process keeps its id; a debugger attached to it sees an exec before main.
#include "file/safewriteregistry.h"
#include "interfc/stdoutcheck.h"
#include "memctrl/memctrl.h"
#include "vqstat/runfront.h"

int main(int argc, char* argv[]) {
  // However the run ends, a report that did not reach standard output ends it
  // with status -1.
  CheckStandardOutputAtExit();
  // The temporary files of a streamed run go on every exit, signals included.
  InstallTemporaryFileCleanup();
  RunNames names;
  ParseRunCommandLine(argc, argv, names);
  FindRunFileTypes(names);
  PrintRunHeader(names);
  RunInOneProcess(names);
  checkmemory();
  return CloseStandardOutput() ? 0 : -1;
}
