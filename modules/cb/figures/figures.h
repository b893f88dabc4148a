// The figures of a run: every number that vqstat reports for a training set
// against a codebook or a partitioning, as plain records that the tool's
// report, vqeval's JSON and the Python module all read. Computing them prints
// nothing; printing them is the caller's.
//
// A run pairs every training vector with one code vector: its nearest one
// (a codebook or a second training set; the first in index order wins a tie,
// nearest.h) or the centroid of the partition a partitioning file gives it.
// Every figure comes from exact integer totals (PairingTotals,
// PartitionTotals of totals.h), rounded only where a mean is divided out, so it is the
// same for any number of threads, any SIMD target and any split of the
// training set into shares.
#pragma once

#include <cstdint>

#include "cb/codebook.h"
#include "cb/dissimilarity/wideint.h"
#include "cb/errorsum.h"
#include "cb/figures/totals.h"
#include "cb/measure.h"
#include "cb/partition.h"

// ---- The figures of a run -------------------------------------------------------

// One row of the partition table: partition p against code vector p.
struct PartitionRow {
  std::int64_t Freq;        // exact sum of the members' frequencies
  int Uniq;                 // the partition's number of entries
  WideInt<3> SquaredError;  // exact, PartitionSquaredError
  double MSE;               // SquaredError / (VectorSize x Freq); 0 when Freq is 0
  double Dissimilarity;     // of the partition's pair distances (dissimilarity.h)
};

// The index of a direction in RunFigures.
constexpr int kForward = 0;   // TS->CB: the training set mapped onto the codebook
constexpr int kBackward = 1;  // CB->TS: the codebook onto the training set (option W)
constexpr int kAverage = 2;   // of MSE and MAE only: (TS->CB + CB->TS) / 2.0

// Everything a run reports. Where each printed figure comes from:
//   MSE Distortion   ReportedError(f, f.MSE[kForward])
//   MAE Distortion   ReportedError(f, f.MAE[kForward])
//   Equal vectors    f.Equal[kForward]
//   table row p      f.Rows[p] (freq, uniq, sqerror, MSE, dissim as they stand)
//   Average dissim.  f.AverageDissimilarity
//   double way       ReportedError of f.MSE[d] and f.MAE[d] for d = kForward,
//                    kBackward, kAverage; f.Equal[kForward], f.Equal[kBackward]
//   Distortion       f.Distortion (SC, Jaccard, Dice), as it stands
// The record holds no pointer into the sets, so it outlives them; only Rows
// is owned (FreeRunFigures).
struct RunFigures {
  const ::Measure* Measure;  // the measure computed (measure.h)

  // The distortion report (Measure->Report): the figures of direction
  // kForward and, with the double way, kBackward and their kAverage. MSE and
  // MAE are means per element of the mapped set, before they are made
  // reportable (ReportedError). Entries not computed are 0.
  int Directions;           // 1, or 2 with the double way
  PairingTotals Totals[2];  // the exact totals behind MSE, MAE and Equal
  double MSE[3];            // MeanError(Totals.Error, Totals.Divisor)
  double MAE[3];            // Totals.AbsoluteError / (VectorSize x TotalFreq) of the mapped set
  int Equal[2];             // Totals.Equal

  // How the report shows MSE and MAE: for a codebook of binary vectors
  // (MaxValue 1) per vector, the mean times the codebook's VectorSize
  // (PerVectorSize), otherwise per element as they stand (PerVectorSize 0).
  int PerVectorSize;

  // The partition table (on request, MSE only): Rows[p] for every code
  // vector p, RowCount of them (null and 0 without the table), and the sum in
  // row order of Dissimilarity x Freq divided by the training set's TotalFreq.
  int RowCount;
  PartitionRow* Rows;
  double AverageDissimilarity;

  // The figure of a measure without the distortion report, printed as it
  // stands: for Jaccard and Dice the mean distance in millionths per element
  // (Totals[kForward] holds the exact sum and divisor behind it), for SC the
  // code length in bits per unit of frequency (Totals[kForward].Error is then
  // only the sum of the SC distances that chose the pairing).
  double Distortion;
};

// What a run computes.
struct FigureRequest {
  const ::Measure* Measure;
  bool Table;      // the partition table (distortion report only)
  bool DoubleWay;  // both directions (distortion report against a vector set only)
  // Null, or the training set's CodebookSize slots that get the pairing: the
  // code vector (partition) of every training vector.
  int* Labels;
};

// The figure as the report shows it (PrintableError): value x PerVectorSize
// for binary codebooks, otherwise the value.
double ReportedError(const RunFigures& figures, double value);

// Computes the figures of a run from the records a run holds before its
// computation: the training set, and either
//  - a codebook (or second training set) read, with an empty partitioning
//    (Partitioning{}) or a fresh one of the training set into its
//    CodebookSize partitions (frompartitioning false): every training vector
//    goes to its nearest code vector under the measure; or
//  - a partitioning read, with a codebook of one vector per partition
//    (frompartitioning true): the codebook's vectors become the centroids of
//    the partitions (empty ones keep their elements) and every training
//    vector is paired with its partition's.
// Against a codebook the partitioning gets the pairing's lists where the table
// needs them (the dissimilarities read them; an empty one is made then, of the
// pairing, in one pass) and is otherwise not changed, so the same records
// serve another request.
// Requirements: vectors of the same size in both sets, a training set whose
// TotalFreq is not 0, and with the double way two sets of the same
// CodebookSize and a codebook whose TotalFreq is not 0. The measures' own
// errors (a non-binary vector under SC, ...) end the process with their
// messages, in the order of a run.
void ComputeRunFigures(const Codebook& trainingset, Codebook& codebook, Partitioning& partitioning,
                       bool frompartitioning, const FigureRequest& request, RunFigures& figures);

// Releases the blocks of the record (the rows).
void FreeRunFigures(RunFigures& figures);

// ---- Figures from totals --------------------------------------------------------
// The steps that turn exact totals into figures, for runs that gather their
// totals themselves (in shares, sharefigures.h): the same expressions as
// ComputeRunFigures, so the same doubles.

// MSE[d], MAE[d] and Equal[d] of every direction from Totals[d] (vectorsize:
// that of the training set, which both directions share), and with two
// directions their averages.
void SetMeanFigures(RunFigures& figures, int vectorsize);
// The rows of the table from the totals of its count partitions (vectorsize:
// the codebook's), every Dissimilarity 0 until SetDissimilarities.
void SetTableRows(RunFigures& figures, const PartitionTotals* totals, int count, int vectorsize);
// Every row's Dissimilarity from dissimilarities[0..RowCount - 1], and their
// average weighted by Freq over totalfreq, the training set's TotalFreq.
void SetDissimilarities(RunFigures& figures, const double* dissimilarities, std::int64_t totalfreq);
