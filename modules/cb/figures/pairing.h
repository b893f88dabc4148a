// The exact totals of a pairing given entry by entry: entry i of one set with
// vector pairs[i] of another. Every total is an integer sum, gathered on all
// threads in any order with the same result, so the totals of the parts of a
// set add up to those of the whole.
#pragma once

#include "cb/codebook.h"
#include "cb/figures/totals.h"

// Adds to totals.AbsoluteError the sum over the entries of "from" of Freq x
// the sum of |a_j - b_j| against vector pairs[i] of "to", and to totals.Equal
// the entries for which that product is 0 (those of Freq 0 too). pairs holds
// from's CodebookSize indices into "to"; both sets' vectors have from's size.
void AddAbsoluteErrors(const Codebook& from, const Codebook& to, const int* pairs,
                       PairingTotals& totals);

// The totals of partitions 0..partitions - 1 of the training set, training
// vector i in partition pairs[i] (every index below partitions), into
// out[0..partitions - 1]: Freq and Uniq, and SquaredError against code vector
// p of the codebook unless codebook is null (then 0).
void PartitionTotalsOf(const Codebook& trainingset, const Codebook* codebook, const int* pairs,
                       int partitions, PartitionTotals* out);
