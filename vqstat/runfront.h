// The parts of a run of the tool around its computation, shared by vqstat and
// vqstat-mpi: the command line, the file types of the two names (with the
// refusals of names that cannot be paired), the header on standard output,
// and the computation of one process.
#pragma once

#include <climits>

// A name and its terminator, extensions included: the system's path limit.
#ifdef PATH_MAX
constexpr int kNameSize = PATH_MAX;
#else
constexpr int kNameSize = 4096;
#endif

// The two names of a run as found, and the FileType of the second: plain
// bytes, so a run over ranks can hand them on as they are.
struct RunNames {
  char TrainingSetName[kNameSize];
  char CodebookName[kNameSize];
  int SecondType;  // kFileTypeTrainingSet, kFileTypeCodebook or kFileTypePartitioning
};

// Resets the options and applies the command line: the options, and the
// two names into names (ParseParameters and its refusals).
void ParseRunCommandLine(int argc, char* argv[], RunNames& names);
// Completes the names with the extensions they are found under and sets
// SecondType; names that cannot serve as training set and codebook (or
// partitioning) are refused with the usage text or a message.
void FindRunFileTypes(RunNames& names);
// The header of the report: the banner, the names and the options (quiet
// level 1 and up), or both names at the start of the one line.
void PrintRunHeader(const RunNames& names);
// The computation of one process after the header: both files read (held
// whole, or streamed in shares where the run does not fit the memory budget,
// runmemory.h), the figures and the report; every block is released when it
// returns.
void RunInOneProcess(const RunNames& names);
