#include "vqstat/readinputs.h"

#include <cstdio>

#include "cb/cbfile.h"
#include "cb/filetype.h"
#include "cb/pafile.h"
#include "vqstat/dispatch.h"
#include "vqstat/refusal.h"

namespace {

// Refuses what the computations cannot use: a training set without weight
// (every mean divides by its TotalFreq) and code vectors of another size than
// the training vectors (a codebook built from a partitioning always matches,
// so only a codebook read is compared).
void CheckPairing(const Codebook& trainingset, const char* trainingsetname,
                  const Codebook* codebook, const char* codebookname) {
  if (trainingset.TotalFreq == 0)
    Refuse("ERROR: Training set %s has a total frequency of 0.\n", trainingsetname);
  if (codebook != nullptr && VectorSize(*codebook) != VectorSize(trainingset)) {
    Refuse("ERROR: Vectors of %s have %d elements but those of %s have %d.\n", trainingsetname,
           VectorSize(trainingset), codebookname, VectorSize(*codebook));
  }
}

}  // namespace

void RefuseEmptyCodebook(const Codebook& codebook, const char* codebookname) {
  // The partitioning built of the pairing needs at least one partition.
  if (codebook.CodebookSize == 0) Refuse("ERROR: Codebook %s contains no vectors.\n", codebookname);
}

void FinishInputs(const char* trainingsetname, const char* codebookname, int secondtype,
                  const Codebook& trainingset, int tsduplicates, Codebook& codebook,
                  int partitions) {
  const bool partitioningfile = secondtype == kFileTypePartitioning;
  if (tsduplicates > 0) {
    std::printf("\nWARNING: TrainingSet contains %i duplicates.\n\n", tsduplicates);
  }
  if (!partitioningfile) {
    const int cbduplicates = DuplicatesInCodebook(codebook);
    if (cbduplicates > 0) {
      std::printf("\nWARNING: Codebook contains %i duplicates.\n\n", cbduplicates);
    }
  }

  if (partitioningfile) {
    CheckPairing(trainingset, trainingsetname, nullptr, codebookname);
    CreateZeroCodebook(codebook, partitions, trainingset);
  } else if (!DoubleWaySizesDiffer(trainingset, codebook, secondtype)) {
    CheckPairing(trainingset, trainingsetname, &codebook, codebookname);
  }
}

void ReadInputs(const char* trainingsetname, const char* codebookname, int secondtype,
                Codebook& trainingset, Codebook& codebook, Partitioning& partitioning) {
  const bool partitioningfile = secondtype == kFileTypePartitioning;
  ReadCodebook(trainingsetname, trainingset);
  if (partitioningfile) {
    ReadPartitioning(codebookname, partitioning, trainingset);
  } else {
    ReadCodebook(codebookname, codebook);
    RefuseEmptyCodebook(codebook, codebookname);
    // None yet: the partition table makes it of the pairing.
    partitioning = Partitioning{};
  }
  FinishInputs(trainingsetname, codebookname, secondtype, trainingset,
               DuplicatesInCodebook(trainingset), codebook, partitioning.NumberOfPartitions);
}
