// The distortion report of one pairing of a training set with a codebook: the
// MSE, MAE and equal-vector figures and, on option P, the per-partition table
// with the dissimilarity of every partition. Everything goes to standard output.
#pragma once

#include <functional>

#include "cb/codebook.h"
#include "cb/partition.h"

// mse is the mean squared error per element of this pairing, computed by the
// caller. The partitioning must be complete and consistent, with one partition
// per code vector, and the two sets must have vectors of the same size; the
// training set's TotalFreq must not be 0. The sqerror column shows the whole
// 64-bit partition squared error ("%8lld"), so totals of 2^31 and more are
// printed as they are rather than cut to 32 bits.
void CodeTSWithCB(const Codebook& trainingset, const Codebook& codebook,
                  const Partitioning& partitioning, double mse);

// The figures of one row of the partition table but its dissimilarity:
// partition p of the partitioning against code vector p.
struct PartitionRow {
  int Freq;                // the partition's Accumulator Freq
  int Uniq;                // its PartitionSize
  long long SquaredError;  // frequency-weighted squared distances to code vector p
  double MSE;              // SquaredError / (VectorSize x Freq); 0 when Freq is 0
};

// Computes the partition table without printing it, row by row in the order of
// the code vectors: row(p, figures) receives each row's figures, then the
// partition's Dissimilarity is computed and handed to dissimilarity(p, d), so a
// printer shows every figure as soon as it exists. Returns the average
// dissimilarity: the sum over the rows, in row order, of d x Freq, divided by
// the training set's TotalFreq. Same requirements as CodeTSWithCB; ends the run
// with a message when a sum leaves the signed 64-bit range.
double PartitionTableRows(const Codebook& trainingset, const Codebook& codebook,
                          const Partitioning& partitioning,
                          const std::function<void(int p, const PartitionRow& figures)>& row,
                          const std::function<void(int p, double d)>& dissimilarity);

// Coefficient of variation of the Euclidean distances of all pairs of training
// vectors in partition p, every entry counted as often as its frequency; 0 for
// fewer than two entries, no pairs, a mean distance below 1e-9, or a negative
// variance (which only negative frequencies can give).
double Dissimilarity(const Codebook& trainingset, const Partitioning& partitioning, int p);

// Frequency-weighted sum of absolute element differences between every entry
// of 'from' and the vector of 'to' that the partitioning assigns to it. Counts
// the entries whose sum is 0 in 'equal'. Ends the run with a message when the
// sum leaves the signed 64-bit range.
long long TotalAbsoluteError(const Codebook& from, const Codebook& to,
                             const Partitioning& partitioning, int& equal);

// TotalAbsoluteError divided by VectorSize x TotalFreq of 'from' (not 0), in
// floating point: the MAE per element of 'from' mapped onto 'to'.
double MeanAbsoluteError(const Codebook& from, const Codebook& to,
                         const Partitioning& partitioning, int& equal);

// Number of columns of an element of the partition table for this MaxValue.
int ElementWidth(int maxvalue);
