// The distortion report of one pairing of a training set with a codebook: the
// MSE, MAE and equal-vector figures and, on option P, the per-partition table
// with the dissimilarity of every partition. Everything goes to standard output.
#pragma once

#include <cstdint>

#include "cb/codebook.h"
#include "cb/dissimilarity/wideint.h"
#include "cb/partition.h"

// mse is the mean squared error per element of this pairing, computed by the
// caller. The partitioning must be complete and consistent, with one partition
// per code vector, and the two sets must have vectors of the same size; the
// training set's TotalFreq must not be 0. The freq column shows each
// partition's exact frequency sum and the sqerror column its exact squared
// error, both in full (at least 5 and 8 columns); the partition MSE and the
// weights of the average dissimilarity come from the same exact sums.
void CodeTSWithCB(const Codebook& trainingset, const Codebook& codebook,
                  const Partitioning& partitioning, double mse);

// The figures of one row of the partition table: partition p of the
// partitioning against code vector p.
struct PartitionRow {
  std::int64_t Freq;        // exact sum of the members' frequencies
  int Uniq;                 // the partition's PartitionSize
  WideInt<3> SquaredError;  // PartitionSquaredError
  double MSE;               // SquaredError / (VectorSize x Freq); 0 when Freq is 0
  double Dissimilarity;     // of the partition's pair distances
};

// Computes the partition table without printing it: rows[p] for every code
// vector p (rows holds the codebook's CodebookSize entries). Returns the average
// dissimilarity: the sum over the rows, in row order, of Dissimilarity x Freq,
// divided by the training set's TotalFreq. Same requirements as CodeTSWithCB.
double PartitionTableRows(const Codebook& trainingset, const Codebook& codebook,
                          const Partitioning& partitioning, PartitionRow* rows);

// Squared error of partition p: its training entries against code vector p,
// each squared distance exact (in 128 bits) times the entry's frequency, summed
// without rounding or overflow for every set the file format can hold.
WideInt<3> PartitionSquaredError(const Codebook& trainingset, const Codebook& codebook,
                                 const Partitioning& partitioning, int p);

// Frequency-weighted sum of absolute element differences between every entry
// of 'from' and the vector of 'to' that the partitioning assigns to it, exact.
// Counts the entries whose weighted difference is 0 (also those of frequency 0)
// in 'equal'.
Int128 TotalAbsoluteError(const Codebook& from, const Codebook& to,
                          const Partitioning& partitioning, int& equal);

// TotalAbsoluteError divided by VectorSize x TotalFreq of 'from' (not 0), in
// floating point: the MAE per element of 'from' mapped onto 'to'.
double MeanAbsoluteError(const Codebook& from, const Codebook& to, const Partitioning& partitioning,
                         int& equal);

// Number of columns of an element of the partition table for this MaxValue.
int ElementWidth(int maxvalue);
