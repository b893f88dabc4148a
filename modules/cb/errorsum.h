// Error sums: the exact frequency-weighted totals behind every mean error, and
// their division into a mean. Shared by the search and the error functions, and
// meant for every caller that adds up distances: the totals are exact where a
// 64-bit sum would saturate or wrap.
#pragma once

#include <cstdint>

#include "cb/codebook.h"
#include "cb/distance.h"

// A weighted total of distances, signed 128-bit. A squared distance of n
// elements is below n x 2^64 and a frequency at most 2^31 in magnitude; the
// frequencies of a set add up to at most 2^31, so with none negative a total
// stays below n x 2^95, exact for every vector size. (Only with negative
// frequencies and sets of more than 2^32 elements could it pass the 128-bit
// range; it then stays at the limit it passed.)
__extension__ typedef __int128 ErrorSum;

// Adds distance x freq to the total.
void AddWeightedDistance(ErrorSum& total, std::int64_t distance, int freq);
void AddWeightedDistance(ErrorSum& total, WideDistance distance, int freq);
// Adds the exact distance of a pair, times freq, given `distance`, the pair's
// VectorDistance without a bound under the type: that value itself, except a
// squared distance at kNoBound, which may stand for a larger one and is
// recomputed in full.
void AddWeightedPairDistance(ErrorSum& total, const int* code, const int* training, int length,
                             std::int64_t distance, int type, int freq);
// Adds one exact total to another (the shares of a total formed in parts).
void AddErrorSum(ErrorSum& total, ErrorSum share);
// total / divisor in double precision, the total rounded to the nearest double
// first; a divisor of 0 (no weight at all) gives 0.0.
double MeanError(ErrorSum total, std::int64_t divisor);

// VectorSize x TotalFreq of a set, formed in 64 bits.
std::int64_t WeightedDivisor(const Codebook& set);
