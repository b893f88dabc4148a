// The reading part of a run: both files are read, duplicates warned about, the
// pairing of the two sets checked, and the record that the second file does
// not supply built. Every check comes before the allocation it guards, so two
// small files that cannot be paired are refused without first building sums
// for vectors they do not hold.
#pragma once

#include "cb/codebook.h"
#include "cb/partition.h"

// Fills the three records from the two named files; secondtype is the
// FileType of the second file (kFileTypeTrainingSet, kFileTypeCodebook or
// kFileTypePartitioning). In the order of the run:
//  1. the training set is read; then the partitioning or the codebook,
//     which must hold vectors ("ERROR: Codebook %s contains no vectors.\n");
//  2. "\nWARNING: TrainingSet contains %i duplicates.\n\n", then, for a
//     codebook, "\nWARNING: Codebook contains %i duplicates.\n\n";
//  3. unless a double-way run's sets differ in size (DoubleWaySizesDiffer):
//     "ERROR: Training set %s has a total frequency of 0.\n" and, for a
//     codebook, "ERROR: Vectors of %s have %d elements but those of %s have %d.\n";
//  4. the record built: the codebook of one zero vector per partition (for a
//     partitioning). Against a codebook the partitioning stays empty (no
//     partitions, nothing allocated; FreePartitioning accepts it): the run
//     makes it of its pairing where the partition table needs it.
// The errors of steps 1 and 3 are refusals (refusal.h); the readers' own
// errors end the run through ExitProcess with their messages on standard
// error.
void ReadInputs(const char* trainingsetname, const char* codebookname, int secondtype,
                Codebook& trainingset, Codebook& codebook, Partitioning& partitioning);

// The steps of ReadInputs that follow the reading, for a run that reads its
// training set in shares too: step 1's refusal of a codebook without vectors,
// and steps 2 to 4 from the training set's header (its TotalFreq the sum of
// its frequencies) and duplicate count, the codebook read (counted here) or,
// for a partitioning of `partitions` partitions, the codebook built.
void RefuseEmptyCodebook(const Codebook& codebook, const char* codebookname);
void FinishInputs(const char* trainingsetname, const char* codebookname, int secondtype,
                  const Codebook& trainingset, int tsduplicates, Codebook& codebook,
                  int partitions);
