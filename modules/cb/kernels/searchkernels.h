// The fast kernels of the searches of a pass, for the search module only. Each
// family prepares a copy of the codebook laid out for it once per pass (with
// the memory accounting, before any thread starts), then searches blocks of
// training vectors, any number of blocks at once on different threads: a call
// reads only the prepared copy and the training set, writes only the slots of
// its own training vectors and its own scratch, and allocates nothing. Every
// kernel is written once with Highway and compiled for every SIMD target; the
// call runs the target chosen at run time (searchtarget.h).
//
// A kernel finds, for training vector i, the code vector that the reference
// search finds from the start candidate Starts[i] (code vector 0 when Starts is
// null) and its distance, exactly as VectorDistance without a bound gives it:
// the distances that decide are computed exactly in integers (types 0, 11 and
// 12) or as the very same doubles (type 1), and the choice is made by Offer of
// nearest.h.
#pragma once

#include <cstdint>

#include "cb/codebook.h"

// Code vectors per block of every prepared layout: a multiple of the lanes of
// every target.
constexpr int kCodeBlock = 64;

// The codebook in blocks of kCodeBlock code vectors, each block element by
// element: element k of code vector j, less offset, at
// (j / kCodeBlock x VectorSize + k) x kCodeBlock + j % kCodeBlock. The last
// block is padded with code vector 0, which ScanFrom never reads. The caller
// releases the layout with deallocate; every element less offset must fit 32
// bits.
std::int32_t* LayOutCodeBlocks(const Codebook& codebook, std::int64_t offset);

// The training vectors [Begin, End) of one task and where their results go.
struct QueryBlock {
  const Codebook* TrainingSet;
  int Begin;
  int End;
  const int* Starts;       // null: every search starts at code vector 0
  int* Nearest;            // TrainingSet->CodebookSize slots
  std::int64_t* Distance;  // TrainingSet->CodebookSize slots
  // Set by a kernel that checks the training vectors: the first of the block
  // it could not search (the reference search would end the run there), or -1.
  int* Failed;
};

// The smallest and largest element of vectors begin..end - 1 of a set (the
// largest and smallest int when there are none).
void ElementRange(const Codebook& set, int begin, int end, int* low, int* high);

// ---- Type 0 with 16-bit products -----------------------------------------------
//
// Elements less an offset fit 16 bits, and the squared distance is found from
// ||c||^2 - 2 x.c, formed in exact 32-bit sums of products of pairs of 16-bit
// elements (one vpmaddwd on x86), the training vector's elements doubled. For
// vectors of n elements whose elements less the offset lie in -R..R, this is
// exact when R <= 16383 and 3 n R^2 < 2^31 - 1: every doubled element, product
// pair, dot product, norm and their difference then fits.

struct SquaredCodes16 {
  int Count;   // code vectors
  int Blocks;  // blocks of kCodeBlock code vectors, the last padded
  int Pairs;   // element pairs per vector: (n + 1) / 2
  int VectorSize;
  int Offset;           // subtracted from every element of both sets
  std::int16_t* Codes;  // block b, pair p, code c: elements 2p and 2p + 1 at
                        // ((b x Pairs + p) x kCodeBlock + c) x 2 and + 1
  std::int32_t* Norms;  // Blocks x kCodeBlock; padding: the largest int32
  int TileBlocks;       // blocks per tile of code vectors held in cache
};

// True when the 16-bit kernel is exact for elements in low..high.
bool Squared16Applies(std::int64_t low, std::int64_t high, int vectorsize);
void PrepareSquared16(const Codebook& codebook, std::int64_t low, std::int64_t high,
                      SquaredCodes16& codes);
void FreeSquared16(SquaredCodes16& codes);
// 32-bit words of scratch a call needs.
std::int64_t Squared16Scratch(const SquaredCodes16& codes, int queries);
void SearchSquared16(const SquaredCodes16& codes, const Codebook& codebook, const QueryBlock& block,
                     std::int32_t* scratch);

// ---- Type 0 with 64-bit sums ----------------------------------------------------
//
// Differences of elements that lie within 2^31 - 1 of each other fit 32 bits,
// and their squares are summed in 64 bits: exact when n x (high - low)^2 stays
// within the signed 64-bit range.

struct SquaredCodes64 {
  int Count;
  int Blocks;
  int VectorSize;
  std::int64_t Offset;  // the smallest element, subtracted from all
  std::int32_t* Codes;  // block b, element k, code c at (b x VectorSize + k) x kCodeBlock + c
};

bool Squared64Applies(std::int64_t low, std::int64_t high, int vectorsize);
void PrepareSquared64(const Codebook& codebook, std::int64_t low, SquaredCodes64& codes);
void FreeSquared64(SquaredCodes64& codes);
// 64-bit words of scratch a call needs.
std::int64_t Squared64Scratch(const SquaredCodes64& codes);
void SearchSquared64(const SquaredCodes64& codes, const Codebook& codebook, const QueryBlock& block,
                     std::int64_t* scratch);

// ---- Type 1, the SC code length -------------------------------------------------
//
// Both possible terms of every element of every code vector, tabled once per
// pass by BitCodeLength: a distance is the sum VectorDistance forms, the same
// doubles added in element order. The sums run in full, without the bound: a
// sum the bound would have stopped is at least the bound and rounds to at
// least the bound, so the choice is the same (a rounded distance below 2^51,
// which every vector of under 10^8 elements keeps). For vectors of up to
// kMaxCoarseSize elements the terms are also tabled in 256ths of a bit:
// saturating 16-bit sums of those screen the code vectors, and only those that
// can still be the nearest get their sums of doubles.

constexpr int kMaxCoarseSize = 128;

struct CodeLengthTables {
  int Count;
  int Blocks;
  int VectorSize;
  double* Tables;         // block b, element k, bit t (0 clear, 1 set), code c at
                          // ((b x VectorSize + k) x 2 + t) x kCodeBlock + c; padding +inf
  std::uint16_t* Coarse;  // the same terms in 256ths of a bit, rounded; padding
                          // 65535; null for vectors of more than kMaxCoarseSize
};

// Training vectors searched together, so that the tables of a few code vectors
// serve all of them from the nearest cache.
constexpr int kCodeLengthGroup = 16;

bool CodeLengthApplies(int vectorsize);
// Ends the process, as VectorDistance does, at the first code element outside
// 0..1000000, before any training vector is read.
void PrepareCodeLengths(const Codebook& codebook, CodeLengthTables& tables);
void FreeCodeLengths(CodeLengthTables& tables);
// Doubles of scratch a call needs.
std::int64_t CodeLengthScratch(const CodeLengthTables& tables);
// A training vector with an element other than 0 and 1000000 is not searched:
// the first such vector of the block goes to Failed.
void SearchCodeLengths(const CodeLengthTables& tables, const QueryBlock& block, double* scratch);

// ---- Types 11 and 12, Jaccard and Dice -----------------------------------------
//
// Both counts of VectorDistance, d (elements that differ) and s (equal and not
// 0), against all code vectors at once: one sum per code vector of e + (n + 1) s,
// e the number of equal elements, so d = n - e. Sums stay within 32 unsigned
// bits up to n = 65535. The distance of a sum comes from SetDistanceOfCounts,
// tabled for n up to 255.

constexpr int kMaxSetCountsSize = 65535;

struct SetCountCodes {
  int Count;
  int Blocks;
  int VectorSize;
  int Type;
  std::int32_t* Codes;      // block b, element k, code c at (b x VectorSize + k) x kCodeBlock + c
  std::int64_t* Distances;  // the distance of every sum below (n + 1)^2, or null
};

bool SetCountsApply(int vectorsize);
void PrepareSetCounts(const Codebook& codebook, int type, SetCountCodes& codes);
void FreeSetCounts(SetCountCodes& codes);
// 32-bit words of scratch a call needs.
std::int64_t SetCountScratch(const SetCountCodes& codes);
void SearchSetCounts(const SetCountCodes& codes, const QueryBlock& block, std::uint32_t* scratch);
