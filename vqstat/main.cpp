// VQSTAT: statistics of a training set against a codebook or a partitioning.
#include <cstdio>
#include <cstring>

#include "cb/cbfile.h"
#include "cb/codebook.h"
#include "cb/filetype.h"
#include "cb/pafile.h"
#include "cb/partition.h"
#include "dispatch.h"
#include "interfc/messages.h"
#include "memctrl/memctrl.h"
#include "options.h"
#include "parameters.h"
#include "parseparams.h"
#include "programinfo.h"

namespace {

constexpr int kNameSize = 80;  // a name and its terminator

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

// A code vector built for a partition that turns out empty keeps these zeros.
void ZeroCodeVectors(Codebook& codebook) {
  for (int i = 0; i < codebook.CodebookSize; i++) {
    std::memset(codebook.Book[i].Vector, 0,
                sizeof(int) * static_cast<std::size_t>(VectorSize(codebook)));
  }
}

// Refuses what the computations cannot use: a training set without weight
// (every mean divides by its TotalFreq) and code vectors of another size than
// the training vectors (a codebook built from a partitioning always matches).
void CheckPairing(const Codebook& trainingset, const char* trainingsetname,
                  const Codebook& codebook, const char* codebookname) {
  if (trainingset.TotalFreq == 0) {
    std::printf("ERROR: Training set %s has a total frequency of 0.\n", trainingsetname);
    ExitProcess(-1);
  }
  if (VectorSize(codebook) != VectorSize(trainingset)) {
    std::printf("ERROR: Vectors of %s have %d elements but those of %s have %d.\n",
                trainingsetname, VectorSize(trainingset), codebookname, VectorSize(codebook));
    ExitProcess(-1);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  char trainingsetname[kNameSize];
  char codebookname[kNameSize];
  FileNameSlot slots[2] = {
      {trainingsetname, "", 0, 1, sizeof trainingsetname},
      {codebookname, "", 0, 1, sizeof codebookname},
  };
  ParseParameters(argc, argv, 2, slots);

  const int firsttype =
      DetermineCBFileTypeConsideringOrder(trainingsetname, kFirstNameOrder, sizeof trainingsetname);
  const int secondtype =
      DetermineCBFileTypeConsideringOrder(codebookname, kSecondNameOrder, sizeof codebookname);
  if (firsttype == kFileTypeNone || secondtype == kFileTypeNone ||
      (firsttype == kFileTypeCodebook && secondtype == kFileTypePartitioning)) {
    PrintInfo();
    ExitProcess(-1);
  }
  if (firsttype == kFileTypePartitioning) {
    std::printf("ERROR: %s is a partitioning and cannot serve as training set.\n",
                trainingsetname);
    ExitProcess(-1);
  }

  PrintHeader(trainingsetname, codebookname);

  Codebook trainingset;
  Codebook codebook;
  Partitioning partitioning;

  ReadCodebook(trainingsetname, trainingset);
  if (secondtype == kFileTypePartitioning) {
    ReadPartitioning(codebookname, partitioning, trainingset);
  } else {
    ReadCodebook(codebookname, codebook);
    // The partitioning built below needs at least one partition.
    if (codebook.CodebookSize == 0) {
      std::printf("ERROR: Codebook %s contains no vectors.\n", codebookname);
      ExitProcess(-1);
    }
  }

  const int tsduplicates = DuplicatesInCodebook(trainingset);
  if (tsduplicates > 0) {
    std::printf("\nWARNING: TrainingSet contains %i duplicates.\n\n", tsduplicates);
  }

  if (secondtype == kFileTypePartitioning) {
    CreateNewCodebook(codebook, partitioning.NumberOfPartitions, trainingset);
    ZeroCodeVectors(codebook);
  } else {
    CreateNewPartitioning(partitioning, trainingset, codebook.CodebookSize);
    const int cbduplicates = DuplicatesInCodebook(codebook);
    if (cbduplicates > 0) {
      std::printf("\nWARNING: Codebook contains %i duplicates.\n\n", cbduplicates);
    }
  }

  if (!DoubleWaySizesDiffer(trainingset, codebook, secondtype)) {
    CheckPairing(trainingset, trainingsetname, codebook, codebookname);
  }
  DoCalculations(trainingset, codebook, partitioning, secondtype);

  FreeCodebook(trainingset);
  FreeCodebook(codebook);
  FreePartitioning(partitioning);
  checkmemory();
  return 0;
}
