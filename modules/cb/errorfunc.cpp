/*
 * Turns a training set, a codebook and an assignment between them into one average error. The
 * error function code first selects the kind of figure: a code length goes to the SC routines,
 * while the other figures sum exact weighted distances and divide once at the end. Some entry
 * points take the assignment as given; others first build centroids from a partitioning or search
 * the codebook for each training vector. Temporary codebooks and partitionings are freed before
 * the result is returned.
 */
#include "cb/errorfunc.h"

#include <algorithm>
#include <cstdint>

#include "cb/distance.h"
#include "cb/errorsum.h"
#include "cb/filetype.h"
#include "cb/measure.h"
#include "cb/search.h"
#include "interfc/messages.h"
#include "memctrl/counted.h"
#include "memctrl/parallel.h"

namespace {

constexpr const char* kSource = "modules/cb";

// Training vectors whose distances one task adds up.
constexpr int kVectorsAtOnce = 4096;

}  // namespace

double AverageErrorForSolution(const Codebook& trainingset, const Codebook& codebook,
                               const Partitioning& partitioning, int code) {
  const Measure& measure = MeasureOfErrorFunction(code);
  if (measure.Figure == MeasureFigure::kCodeLength) {
    return AverageErrorForSolutionSC(trainingset, codebook, partitioning);
  }
  return MeanError(ErrorSumForSolution(trainingset, codebook, partitioning.PartitionIndex, code),
                   WeightedDivisor(trainingset));
}

// Requires a valid codebook index in pairs for every training vector; an empty training set gives
// no blocks and a total of 0. Block size does not depend on the thread count, so neither do the
// shares: 10000 vectors always make 3 blocks, the last covering 8192 to 9999.
ErrorSum ErrorSumForSolution(const Codebook& trainingset, const Codebook& codebook,
                             const int* pairs, int type) {
  // One distance per training vector, on all threads: these types end no run,
  // and the blocks' exact shares add up alike in any order.
  const int vectorsize = VectorSize(trainingset);
  const int count = trainingset.CodebookSize;
  // Block bounds in 64 bits: count may lie a block short of 2^31.
  const int blocks =
      static_cast<int>((static_cast<std::int64_t>(count) + kVectorsAtOnce - 1) / kVectorsAtOnce);
  // Starts uncleared, which is fine because the loop writes each block's share before the final
  // sum reads it.
  UnclearedVector<ErrorSum, "modules/cb"> shares(blocks);
  const int threads = ThreadsFor(count, vectorsize);
#pragma omp parallel for schedule(static) num_threads(threads)
  for (int b = 0; b < blocks; ++b) {
    ErrorSum share = 0;
    const std::int64_t first = static_cast<std::int64_t>(b) * kVectorsAtOnce;
    const int end = static_cast<int>(std::min<std::int64_t>(count, first + kVectorsAtOnce));
    for (int i = static_cast<int>(first); i < end; ++i) {
      const int* codevector = Vector(codebook, pairs[i]);
      const int* training = Vector(trainingset, i);
      // No bound is passed, since an early stop would return a partial total. A type 0 result that
      // stays at kNoBound is recomputed in full by the call below.
      const std::int64_t d = VectorDistance(codevector, training, vectorsize, kNoBound, type);
      AddWeightedPairDistance(share, codevector, training, vectorsize, d, type,
                              VectorFreq(trainingset, i));
    }
    shares[b] = share;
  }
  ErrorSum total = 0;
  for (int b = 0; b < blocks; ++b) AddErrorSum(total, shares[b]);
  return total;
}

double AverageErrorForPartitioning(const Codebook& trainingset, const Partitioning& partitioning,
                                   int code) {
  Codebook temporary;
  // One code vector per partition, so a partition index also serves as the index into this
  // codebook.
  CreateNewCodebook(temporary, partitioning.NumberOfPartitions, trainingset);
  const int vectorsize = VectorSize(trainingset);
  for (int j = 0; j < temporary.CodebookSize; ++j) {
    // A code vector of an empty partition meets only vectors of Freq 0; its
    // elements are set to 0 so that they are defined at all.
    for (int k = 0; k < vectorsize; ++k) temporary.Book[j].Vector[k] = 0;
    UpdateCentroid(partitioning, j, temporary.Book[j]);
  }
  double r = AverageErrorForSolution(trainingset, temporary, partitioning, code);
  FreeCodebook(temporary);
  return r;
}

double AverageErrorCBFast(const Codebook& trainingset, const Codebook& codebook,
                          const Partitioning* partitioning, int code) {
  const Measure& measure = MeasureOfErrorFunction(code);
  // The SC path builds its own partitioning and ignores the one passed in.
  if (measure.Figure == MeasureFigure::kCodeLength)
    return AverageErrorCBFastSC(trainingset, codebook);
  return AverageErrorCBFastMeanError(trainingset, codebook, partitioning, code);
}

double AverageErrorCBFastMeanError(const Codebook& trainingset, const Codebook& codebook,
                                   const Partitioning* partitioning, int type) {
  const bool weighted = WeightedBySetKinds(trainingset, codebook);
  const ErrorSum total = SearchTrainingSet(
      trainingset, codebook, partitioning != nullptr ? partitioning->PartitionIndex : nullptr,
      weighted, type, DefaultSearchKernel(), nullptr);
  // The divisor must follow the same weighting as the sum. For 1000 vectors of 16 elements with a
  // TotalFreq of 5000 it is 80000 weighted, but 16000 when each vector counts once.
  std::int64_t divisor =
      weighted ? WeightedDivisor(trainingset)
               : static_cast<std::int64_t>(VectorSize(trainingset)) * trainingset.CodebookSize;
  return MeanError(total, divisor);
}

double AverageErrorCBFastSC(const Codebook& trainingset, const Codebook& codebook) {
  Partitioning temporary;
  // Needs as many partitions as the codebook has vectors, because its indices are then used to
  // look up code vectors.
  CreateNewPartitioning(temporary, trainingset, codebook.CodebookSize);
  GenerateOptimalPartitioningMeanError(trainingset, codebook, temporary, kDistanceSC);
  double r = AverageErrorForSolution(trainingset, codebook, temporary, kDistanceSC);
  FreePartitioning(temporary);
  return r;
}

bool WeightedBySetKinds(const Codebook& trainingset, const Codebook& codebook) {
  return RecognizeVersionstr(trainingset.VersionString) !=
         RecognizeVersionstr(codebook.VersionString);
}

// With MaxValue 1 and 16 elements per vector, 0.25 per element becomes 4 per vector.
double PrintableError(double value, const Codebook& codebook) {
  // Binary vectors: an error per vector instead of per element.
  if (codebook.MaxValue == 1) return value * VectorSize(codebook);
  return value;
}

// Error function and distance codes share their values, so a supported code is returned unchanged;
// any other ends the process.
int DistType(int code) {
  if (code == kDistanceMSE || code == kDistanceSC || code == kDistanceJaccard ||
      code == kDistanceDice) {
    return code;
  }
  ErrorMessage("ERROR: Unknown error function %d (DistType).\n", code);
  ExitProcess(-1);
}
