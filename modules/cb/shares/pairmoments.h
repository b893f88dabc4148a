// The dissimilarity of a partition too large to hold at once, from blocks of
// its records: the exact moments of the pair distances within every block and
// between every two blocks add up to those of the whole partition, in any
// order (distancemoments.h), and give the very figure PartitionDissimilarities
// gives for it.
#pragma once

#include <cstdint>

#include "cb/codebook.h"
#include "cb/dissimilarity/distancemoments.h"

// Adds the moments of every pair of records of one block (each pair once).
void AddPairsWithin(const Codebook& block, DistanceMoments& moments);
// Adds the moments of every pair of a record of a and a record of b.
void AddPairsBetween(const Codebook& a, const Codebook& b, DistanceMoments& moments);
// The partition's figure from the moments of all its pairs, its number of
// records (uniq) and the sum of their frequencies (freq).
double DissimilarityOfMoments(std::int64_t uniq, std::int64_t freq, const DistanceMoments& moments);
