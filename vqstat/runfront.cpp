/*
 * Carries a run from its command line to its report, with RunNames as the state handed from step
 * to step. The names must be parsed before their file types are sought, and SecondType must be set
 * before the computation, which reads the second file according to it. The header depends on the
 * parsed options and comes before the report, which in quiet mode finishes the header's line.
 */
#include "vqstat/runfront.h"

#include <cstdio>
#include <iterator>

#include "cb/codebook.h"
#include "cb/filetype.h"
#include "cb/partition.h"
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

// Priority orders of the file-type search: the first name as training set,
// then codebook; the second as codebook, then partitioning, then training set.
constexpr int kFirstNameOrder = 12;
// The decimal digits are tried from left to right: 2 is a codebook, 3 a partitioning and 1 a
// training set.
constexpr int kSecondNameOrder = 231;

}  // namespace

void ParseRunCommandLine(int argc, char* argv[], RunNames& names) {
  FileNameSlot slots[] = {
      {names.TrainingSetName, "", kRequiredName, kInputName, sizeof names.TrainingSetName},
      {names.CodebookName, "", kRequiredName, kInputName, sizeof names.CodebookName},
  };
  ParseParameters(argc, argv, static_cast<int>(std::size(slots)), slots);
}

void FindRunFileTypes(RunNames& names) {
  // The buffer's full size goes along because the name is completed in place with the extension it
  // is found under.
  const int firsttype = DetermineCBFileTypeConsideringOrder(names.TrainingSetName, kFirstNameOrder,
                                                            sizeof names.TrainingSetName);
  const int secondtype = DetermineCBFileTypeConsideringOrder(names.CodebookName, kSecondNameOrder,
                                                             sizeof names.CodebookName);
  if (firsttype == kFileTypeNone || secondtype == kFileTypeNone ||
      (firsttype == kFileTypeCodebook && secondtype == kFileTypePartitioning)) {
    RefuseWithUsage(nullptr);
  }
  if (firsttype == kFileTypePartitioning) {
    Refuse("ERROR: %s is a partitioning and cannot serve as training set.\n",
           names.TrainingSetName);
  }
  // Reached only by an accepted pair, since both refusals above end the run.
  names.SecondType = secondtype;
}

void PrintRunHeader(const RunNames& names) {
  if (Verbose()) {
    std::printf("\n%s %s %s\n", kProgramName, kProgramVersion, kProgramDate);
    std::printf("Training Set: %s\n", names.TrainingSetName);
    std::printf("Codebook:     %s\n", names.CodebookName);
    PrintSelectedOptions();
    std::printf("\n");
  } else {
    // No newline here: the report's figures follow on the same line. Names longer than 12
    // characters are printed whole.
    std::printf("%-12s ", names.TrainingSetName);
    std::printf("%-12s ", names.CodebookName);
  }
}

void RunInOneProcess(const RunNames& names) {
  // Decided before any record is read; the streamed run reads the files and prints the report
  // itself, so nothing is left to do after it.
  if (!RunFitsInMemory(names.TrainingSetName, names.CodebookName, names.SecondType)) {
    StreamedRun(names.TrainingSetName, names.CodebookName, names.SecondType);
    return;
  }
  Codebook trainingset;
  Codebook codebook;
  Partitioning partitioning;
  ReadInputs(names.TrainingSetName, names.CodebookName, names.SecondType, trainingset, codebook,
             partitioning);
  DoCalculations(trainingset, codebook, partitioning, names.SecondType);
  // All three records can be released whatever the second file was, as ReadInputs builds a zero
  // codebook for a partitioning and leaves an empty partitioning for a codebook.
  FreeCodebook(trainingset);
  FreeCodebook(codebook);
  FreePartitioning(partitioning);
}
