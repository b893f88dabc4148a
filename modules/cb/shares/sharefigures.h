// The figures of a run gathered share by share: every share of the training
// set adds its exact totals to one ShareFigures record (AddShareFigures), the
// records of shares computed apart merge by MergeShareFigures, and
// FinishRunFigures turns the merged totals into the RunFigures of the whole
// set, the very doubles ComputeRunFigures gives for it. What merges how:
//  - the error totals (128-bit), TotalFreq, the equal-vector count and the
//    per-partition Freq, Uniq and squared error: integer sums;
//  - the SC measure's counts (partition frequencies, set-bit counts) add up,
//    and its ordered lg sums run once on the merged counts;
//  - the first record of negative frequency (SC refuses it): the lowest index.
// The partition table's dissimilarities need every pair of a partition's
// vectors, so they come from the gathered partitions (partitionpairs.h); the
// double way's CB->TS direction from nearest pairs merged by the tie rule
// (nearestpairs.h). The record is plain arrays of integers, so a transport can
// send and add it field by field.
#pragma once

#include <cstdint>

#include "cb/codebook.h"
#include "cb/figures/figures.h"
#include "cb/shares/share.h"

struct ShareFigures {
  int Partitions;  // the codebook's CodebookSize: M
  int VectorSize;  // of the training set
  // The training set's totals against the codebook (direction TS->CB). The
  // Divisor adds up too: VectorSize x TotalFreq, or x Entries.
  PairingTotals Forward;
  // With the table or the SC measure, the totals of the M partitions (the
  // squared errors only with the table); otherwise null.
  PartitionTotals* PartitionRows;
  // The SC measure: the set-bit counts m_jk at j x VectorSize + k (null for
  // the other measures), and the first record of negative Freq: its index in
  // the whole set (-1 for none) and its Freq.
  std::int64_t* SetBits;
  int FirstNegative;
  int NegativeFreq;
};

// An empty record for a run of the request against this codebook (or, for a
// partitioning, the codebook of its centroids); its arrays come from the
// memory accounting, zeroed.
void CreateShareFigures(ShareFigures& figures, const Codebook& codebook, int vectorsize,
                        const FigureRequest& request);
void FreeShareFigures(ShareFigures& figures);

// Adds one share's totals to figures. labels null: every record of the share
// goes to its nearest code vector (every search from code vector 0); labels
// non-null: record i of the share is paired with code vector labels[i] (the
// centroids of a partitioning, centroidsums.h). Unless pairs is null it gets
// the share's CodebookSize code vector indices. Shares may be added in any
// order, but a run that must end at the first record that a measure refuses
// (a non-binary one under SC) adds them in the set's order: the first
// refused record of a share ends the process there, as in the whole set.
void AddShareFigures(const Share& share, const Codebook& codebook, const int* labels,
                     const FigureRequest& request, ShareFigures& figures, int* pairs);

// Adds the totals of "from" to "into" (records of the same run).
void MergeShareFigures(ShareFigures& into, const ShareFigures& from);

// The RunFigures of the whole set from the merged totals of all its shares,
// without the double way's second direction (nearestpairs.h) and with every
// Dissimilarity 0 (SetDissimilarities). Under SC the measure's checks run
// here, with their messages: a negative TotalFreq, a record of negative Freq.
void FinishRunFigures(const ShareFigures& totals, const Codebook& codebook,
                      const FigureRequest& request, RunFigures& figures);
