// The exact totals behind the figures of a run: integers that add up exactly,
// so the totals of the parts of a set (its shares) add up to those of the
// whole.
#pragma once

#include <cstdint>

#include "cb/dissimilarity/wideint.h"
#include "cb/errorsum.h"

// The totals of one direction of a pairing: every entry of a set ("from")
// paired with one vector of another ("to"). Integers that add up exactly, so
// the totals of parts of the set add up to those of the whole.
struct PairingTotals {
  std::int64_t Entries;    // entries paired
  std::int64_t TotalFreq;  // sum of their Freq
  // Sum over the entries of weight x distance under the measure's type (a
  // squared distance in full, beyond 64 bits too); the weight is the entry's
  // Freq, or 1 where the measure counts every vector once (Divisor).
  ErrorSum Error;
  // The divisor of Error's mean: VectorSize x TotalFreq of "from", or
  // VectorSize x Entries where every vector counts once.
  std::int64_t Divisor;
  // MSE only (0 otherwise): sum over the entries of Freq x the sum of the
  // absolute differences of their elements, and the entries for which that
  // product is 0 (those of Freq 0 too): the entries equal to their vector.
  Int128 AbsoluteError;
  std::int64_t Equal;
};

// The totals of one partition of the training set against its code vector.
struct PartitionTotals {
  std::int64_t Freq;        // sum of its entries' Freq
  std::int64_t Uniq;        // its entries
  WideInt<3> SquaredError;  // sum of Freq x squared distance to the code vector
};
