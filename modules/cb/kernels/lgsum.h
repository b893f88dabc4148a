// Sums of base-2 logarithms added one term at a time, for the SC measure.
//
// The measure adds lg(i) = ln(i) / ln(2) for long runs of consecutive i to a
// running double, one rounded addition per term, in ascending order of the
// term: the order is what makes its figure reproducible. These functions give
// that very double, to the bit, for a fraction of the cost:
// - every lg value comes from the same expression, tabled once per run for the
//   counts that occur, up to kLgTableSize of them, and computed in parallel
//   blocks beyond;
// - while the running sum stays within one binade [2^(e-1), 2^e) (e >= 12)
//   every rounded addition moves it by a multiple of its unit 2^(e-53), the
//   term rounded to that unit; those multiples are exact integers and add up
//   in any order, on all SIMD lanes. Where the sum would leave the binade, or a
//   term is a tie for that rounding, the terms are added one by one;
// - the integer sums of every block of 2^15 terms (after the first block) are
//   kept for the binades a sum is likely to meet it in, so a later run over the
//   same block costs one step; for a block a sum leaves its binade in, the
//   sums of its 32 parts around that binade, so that only the part where it
//   leaves is added term by term.
// The cost grows with the number of distinct terms (each lg value beyond the
// table is computed once or a few times), the number of block steps (runs x
// their length / 2^15) and the number of binades the sums pass through.
#pragma once

#include <cstdint>

// lg values tabled at most (32 MB).
constexpr std::int64_t kLgTableSize = std::int64_t{1} << 22;

struct LgPartSums;

// The lg values and kept block sums of one run. Every block comes from the
// memory accounting ("modules/cb"); released with FreeLgSums.
struct LgSums {
  std::int64_t Largest;  // the largest term asked for
  double* Table;         // lg(i) for 0 <= i < TableSize (entries 0 and 1 are 0)
  std::int64_t TableSize;
  // Per binade e (from 2^20 up) and block b of 2^15 terms from 0 (all but the
  // first used), at e x Blocks + b: the kept sum in units of the binade and its
  // flags (1 kept, 2 some term is a tie); null when no whole block follows the
  // first.
  double* KeptUnits;
  std::uint8_t* KeptFlags;
  std::uint8_t* Met;  // per block: met by some sum
  std::int64_t Blocks;
  double* Buffer;     // lg values of one block per thread
  int BatchBlocks;    // blocks met for the first time that are computed at once
  int* PartIndex;     // per block: its entry of Parts, or -1
  LgPartSums* Parts;  // sums of the parts of blocks a sum leaves its binade in
  int PartCount;
  int PartCapacity;
};

// lg(x) = ln(x) / ln(2) in double precision, the term of the measure.
double Lg(std::int64_t x);

// Prepares the sums of terms lg(2) up to lg(largest); largest is at most 2^32.
void CreateLgSums(LgSums& sums, std::int64_t largest);
void FreeLgSums(LgSums& sums);

// sum + lg(first) + lg(first + 1) + ... + lg(last) with every addition rounded
// in turn (subtract: sum - lg(first) - ...), for 2 <= first and last <= the
// largest term; nothing when last < first.
double AddLgRange(LgSums& sums, double sum, std::int64_t first, std::int64_t last, bool subtract);
// The same by the plain loop: the definition.
double AddLgRangePlainly(double sum, std::int64_t first, std::int64_t last, bool subtract);

// sum + terms[0] + terms[1] + ... (subtract: minus), every addition rounded in
// turn, for terms that are finite, not negative and below 2^5.
double AddInTurn(double sum, const double* terms, std::int64_t count, bool subtract);
