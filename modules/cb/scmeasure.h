// The SC measure of a partitioning: the code length in bits of a binary
// training set under the partitioning, per unit of its total frequency. Below
// the search in the layers, since the partitioning step under type 1 returns it.
#pragma once

#include "cb/codebook.h"
#include "cb/partition.h"

// Notation: N the training set's TotalFreq, M the codebook's CodebookSize,
// n_j the Freq of partition j, m_jk the Freq of its members whose element k is
// greater than 0, LF(x) = lg 2 + ... + lg x. Returns (A + B) / N with
//   A = LF(N) - sum_j LF(n_j) + (lg N + ... + lg(N + M - 1)) - LF(M - 1),
//   B = sum over j, then k, of LF(n_j + 1) - LF(m_jk) - LF(n_j - m_jk),
// every lg term added to or taken from its double in turn, in ascending order
// of the term, in the order written: the same double wherever it is computed
// (lgsum.h). The cost grows with N (every lg value up to N + M is computed
// once), with the set-bit counts (the training set read once) and with
// VectorSize x M x (the runs' lengths / 2^15) block steps, runs shorter than a
// block term by term.
//
// A training set of TotalFreq 0 has no units to code: the measure is 0.0. A
// negative TotalFreq ends the process with "ERROR: SC measure of a negative
// total frequency (%d).\n", a training vector of negative Freq (its counts would
// have no bound) with "ERROR: SC measure of a negative frequency (%d of vector
// %d).\n", the Freq and the vector's index.
double AverageErrorForSolutionSC(const Codebook& trainingset, const Codebook& codebook,
                                 const Partitioning& partitioning);

// The counts of the measure, gathered by the caller (for a set held in shares,
// the sums of the shares' counts).
struct SCCounts {
  std::int64_t TotalFreq;  // N
  int Partitions;          // M
  int VectorSize;
  const std::int64_t* Freq;     // n_j for j in 0..M-1
  const std::int64_t* SetBits;  // m_jk at j x VectorSize + k
};
// The measure of the counts, the very double AverageErrorForSolutionSC gives
// for the partitioning they were counted from; 0.0 for N = 0. The counts are
// not checked: CheckSCFrequencies comes first.
double AverageErrorForCountsSC(const SCCounts& counts);
// The set-bit counts m_jk of partitions first..first + count - 1 into
// setbits[(j - first) x VectorSize + k]: for training vector i in partition
// pairs[i], the sum of Freq over the vectors of a partition whose element k is
// greater than 0.
void CountSetBits(const Codebook& trainingset, const int* pairs, int first, int count,
                  std::int64_t* setbits);
// The checks of the measure with their messages above, from the set's
// TotalFreq, the index of its first vector of negative Freq (-1 for none) and
// that Freq. False when there is nothing to code (N = 0).
bool CheckSCFrequencies(std::int64_t totalfreq, int firstnegative, int negativefreq);

// The same by the plain sums of the definition, for tests and measurements.
double AverageErrorForSolutionSCPlainly(const Codebook& trainingset, const Codebook& codebook,
                                        const Partitioning& partitioning);
