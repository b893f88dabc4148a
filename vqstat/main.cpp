// VQSTAT: statistics of a training set against a codebook or a partitioning.
//
// Before main runs, and before the OpenMP runtime is set up,
// vqstat/threadwaits.cpp (linked into the programs only) adds
// OMP_WAIT_POLICY=passive to the environment, so that threads sleep while
// they wait, unless OMP_WAIT_POLICY or GOMP_SPINCOUNT is set. With a shared
// runtime it does so by starting the process again with the same arguments
// (the process keeps its id; a debugger attached to it sees an exec).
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
