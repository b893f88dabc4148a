// The one distance routine behind every search and error figure. The first
// vector is the code vector, the second the training vector (only SC treats them
// differently: its training vector must be binary, 0 or 1000000).
#pragma once

#include <cstdint>
#include <limits>

// Distance type codes, also the error-function codes.
constexpr int kDistanceMSE = 0;
constexpr int kDistanceSC = 1;
constexpr int kDistanceJaccard = 11;
constexpr int kDistanceDice = 12;

// Binary elements and the scale of the SC, Jaccard and Dice results.
constexpr int kBinaryOne = 1000000;

// The bound that never stops a distance early.
constexpr std::int64_t kNoBound = std::numeric_limits<std::int64_t>::max();

// Types 0 and 1 stop as soon as the running total reaches the bound and return
// the partial total (never below the bound); types 11 and 12 ignore the bound.
// Type 0 stays at kNoBound where the exact total would pass it. Type 1 checks
// each pair of elements as the loop reaches it: a training element other than 0
// or 1000000 ends the process with "ERROR: input vector elements should be
// either 0 or 1000000 (was %d).\n", and a code element outside 0..1000000, a
// probability with no code length, with "ERROR: code vector elements should be
// between 0 and 1000000 (was %d).\n". Types 11 and 12 give 0 for two vectors
// with no difference and no common nonzero element (0 / 0). Any other type:
// "ERROR: unsupported vector distance metric\n".
std::int64_t VectorDistance(const int* code, const int* training, int length, std::int64_t bound,
                            int type);

// A distance wider than 64 bits: a squared distance of n elements is below
// n x 2^64, so it fits 128 unsigned bits for every vector size.
__extension__ typedef unsigned __int128 WideDistance;
// The squared Euclidean distance in full, where VectorDistance under type 0
// stays at kNoBound.
WideDistance ExactSquaredDistance(const int* code, const int* training, int length);

// The pieces of the SC code length, shared by VectorDistance and the tables of
// the fast partitioning step so that both add the very same doubles.
//
// The bits of one element: a clear training bit (set false) or a set one under
// the code element's probability in millionths, which must lie in 0..1000000
// (not checked here). A probability of exactly 0 for the observed bit counts as
// half the smallest one the scale can express.
double BitCodeLength(int code, bool set);
// The bound in bits, as the running total is compared with it after each element.
inline double CodeLengthLimit(std::int64_t bound) {
  return static_cast<double>(bound) / kBinaryOne;
}
// The total in bits as the distance: millionths of a bit, rounded half up.
inline std::int64_t RoundedCodeLength(double bits) {
  return static_cast<std::int64_t>(bits * kBinaryOne + 0.5);
}
// The two element checks of type 1 with their messages; each ends the process.
[[noreturn]] void NonBinaryTrainingElement(int element);
[[noreturn]] void CodeElementOutOfRange(int element);

// The Jaccard (type 11) or Dice (type 12) distance in millionths of two vectors
// that differ in `differ` positions and are equal and nonzero in `common`: the
// quotient in double precision, scaled and rounded half up. 0 / 0 gives 0. Shared
// by VectorDistance and the fast search, which counts the two for a whole
// codebook at once, so that both give the very same figures.
inline std::int64_t SetDistanceOfCounts(std::int64_t differ, std::int64_t common, int type) {
  std::int64_t denominator = type == kDistanceJaccard ? differ + common : differ + 2 * common;
  if (denominator == 0) return 0;
  double r = static_cast<double>(differ) / static_cast<double>(denominator);
  return static_cast<std::int64_t>(r * kBinaryOne + 0.5);
}
