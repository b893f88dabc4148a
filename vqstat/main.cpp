// VQSTAT: statistics of a training set against a codebook or a partitioning.
//
// Before main runs, vqstat/threadwaits.cpp (linked into this program only) may
// start the process again with the same arguments and OMP_WAIT_POLICY=passive
// added to the environment, so that threads sleep while they wait; a run
// started with OMP_WAIT_POLICY or GOMP_SPINCOUNT set is not started again. The
// process keeps its id; a debugger attached to it sees an exec before main.
#include <climits>
#include <cstdio>
#include <iterator>

#include "cb/cbfile.h"
#include "cb/codebook.h"
#include "cb/filetype.h"
#include "cb/pafile.h"
#include "cb/partition.h"
#include "file/safewriteregistry.h"
#include "interfc/stdoutcheck.h"
#include "memctrl/memctrl.h"
#include "vqstat/dispatch.h"
#include "vqstat/options.h"
#include "vqstat/parameters.h"
#include "vqstat/parseparams.h"
#include "vqstat/programinfo.h"
#include "vqstat/readinputs.h"
#include "vqstat/refusal.h"
#include "vqstat/runmemory.h"
#include "vqstat/streamedrun.h"

namespace {

// A name and its terminator, extensions included: the system's path limit.
#ifdef PATH_MAX
constexpr int kNameSize = PATH_MAX;
#else
constexpr int kNameSize = 4096;
#endif

// Priority orders of the file-type search: the first name as training set,
// then codebook; the second as codebook, then partitioning, then training set.
constexpr int kFirstNameOrder = 12;
constexpr int kSecondNameOrder = 231;

void PrintHeader(const char* trainingsetname, const char* codebookname) {
  if (Verbose()) {
    std::printf("\n%s %s %s\n", kProgramName, kProgramVersion, kProgramDate);
    std::printf("Training Set: %s\n", trainingsetname);
    std::printf("Codebook:     %s\n", codebookname);
    PrintSelectedOptions();
    std::printf("\n");
  } else {
    std::printf("%-12s ", trainingsetname);
    std::printf("%-12s ", codebookname);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  // However the run ends, a report that did not reach standard output ends it
  // with status -1.
  CheckStandardOutputAtExit();
  // The temporary files of a streamed run go on every exit, signals included.
  InstallTemporaryFileCleanup();
  char trainingsetname[kNameSize];
  char codebookname[kNameSize];
  FileNameSlot slots[] = {
      {trainingsetname, "", kRequiredName, kInputName, sizeof trainingsetname},
      {codebookname, "", kRequiredName, kInputName, sizeof codebookname},
  };
  ParseParameters(argc, argv, static_cast<int>(std::size(slots)), slots);

  const int firsttype =
      DetermineCBFileTypeConsideringOrder(trainingsetname, kFirstNameOrder, sizeof trainingsetname);
  const int secondtype =
      DetermineCBFileTypeConsideringOrder(codebookname, kSecondNameOrder, sizeof codebookname);
  if (firsttype == kFileTypeNone || secondtype == kFileTypeNone ||
      (firsttype == kFileTypeCodebook && secondtype == kFileTypePartitioning)) {
    RefuseWithUsage(nullptr);
  }
  if (firsttype == kFileTypePartitioning)
    Refuse("ERROR: %s is a partitioning and cannot serve as training set.\n", trainingsetname);

  PrintHeader(trainingsetname, codebookname);

  if (RunFitsInMemory(trainingsetname, codebookname, secondtype)) {
    Codebook trainingset;
    Codebook codebook;
    Partitioning partitioning;
    ReadInputs(trainingsetname, codebookname, secondtype, trainingset, codebook, partitioning);
    DoCalculations(trainingset, codebook, partitioning, secondtype);
    FreeCodebook(trainingset);
    FreeCodebook(codebook);
    FreePartitioning(partitioning);
  } else {
    StreamedRun(trainingsetname, codebookname, secondtype);
  }
  checkmemory();
  return CloseStandardOutput() ? 0 : -1;
}
