/*
 * Turns a training set read in pieces into the figures of one run. A record is created for the
 * run, each share pairs its vectors with code vectors and adds the totals and counts that follow
 * from those pairs, records built apart are summed, and the means and logarithms are taken once at
 * the end. Until then the totals stay integers, so no rounding depends on the split. The record
 * owns its arrays until it is freed, and whether they are null steers what the later calls add.
 */
#include "cb/shares/sharefigures.h"

#include <algorithm>
#include <cstdint>

#include "cb/errorfunc.h"
#include "cb/figures/pairing.h"
#include "cb/scmeasure.h"
#include "cb/search.h"
#include "memctrl/counted.h"

namespace {

constexpr const char* kSource = "modules/cb";

// Scratch of a share's figures, written before it is read.
template <typename T>
using Scratch = UnclearedVector<T, "modules/cb">;

// SC needs the partition frequencies for its figure, so it gets rows even when no table is asked
// for.
bool WantsRows(const FigureRequest& request) {
  return request.Table || request.Measure->Figure == MeasureFigure::kCodeLength;
}

// Sums in 64 bits because the header's TotalFreq is wrapped to 32: two records of frequency 2^31 -
// 1 give 4294967294 here but -2 there.
std::int64_t ExactTotalFreq(const Codebook& records) {
  std::int64_t total = 0;
  for (int i = 0; i < records.CodebookSize; ++i) total += VectorFreq(records, i);
  return total;
}

// The share's own totals against the codebook, its pairs into pairs.
PairingTotals PairShare(const Codebook& records, const Codebook& codebook, const int* labels,
                        const Measure& measure, int* pairs) {
  PairingTotals totals{};
  totals.Entries = records.CodebookSize;
  totals.TotalFreq = ExactTotalFreq(records);
  totals.Divisor = VectorSize(records) * totals.TotalFreq;
  // Given labels replace the search. The error is summed only for a mean error measure; a code
  // length comes from the counts, so Error stays 0 for it.
  if (labels != nullptr) {
    std::copy(labels, labels + records.CodebookSize, pairs);
    if (measure.Figure == MeasureFigure::kMeanError) {
      totals.Error = ErrorSumForSolution(records, codebook, labels, measure.Type);
    }
    return totals;
  }
  // As ComputeRunFigures weights against a codebook.
  const bool weighted = measure.Report || WeightedBySetKinds(records, codebook);
  // Unweighted, every record counts once: 100 records of 16 elements with frequencies adding up to
  // 250 give 1600 instead of 4000. Divisors of shares are added, so all shares of a run must agree
  // on the weighting.
  if (!weighted) totals.Divisor = static_cast<std::int64_t>(VectorSize(records)) * totals.Entries;
  totals.Error = SearchTrainingSet(records, codebook, nullptr, weighted, measure, pairs);
  return totals;
}

// A total that shares fill in must be added here as well, or the merged figures would lack it.
void AddPairingTotals(PairingTotals& into, const PairingTotals& from) {
  into.Entries += from.Entries;
  into.TotalFreq += from.TotalFreq;
  AddErrorSum(into.Error, from.Error);
  into.Divisor += from.Divisor;
  into.AbsoluteError += from.AbsoluteError;
  into.Equal += from.Equal;
}

void AddPartitionTotals(PartitionTotals* into, const PartitionTotals* from, int count) {
  for (int p = 0; p < count; ++p) {
    into[p].Freq += from[p].Freq;
    into[p].Uniq += from[p].Uniq;
    into[p].SquaredError += from[p].SquaredError;
  }
}

// The lower index of two first records of negative Freq wins.
void MergeFirstNegative(ShareFigures& into, int first, int freq) {
  // A first of -1 means that no such record was found and changes nothing; with 120 stored, 45
  // replaces it and 200 does not.
  if (first >= 0 && (into.FirstNegative < 0 || first < into.FirstNegative)) {
    into.FirstNegative = first;
    into.NegativeFreq = freq;
  }
}

// The share's partition totals and, under SC, set-bit counts, added.
void AddShareCounts(const Share& share, const Codebook& codebook, const int* pairs,
                    const FigureRequest& request, ShareFigures& figures) {
  const Codebook& records = *share.Records;
  const int m = figures.Partitions;
  // PartitionTotalsOf sets its rows rather than adding to them, so it works on a scratch block;
  // given PartitionRows itself, it would wipe out the shares added before.
  Scratch<PartitionTotals> rows(m);
  PartitionTotalsOf(records, request.Table ? &codebook : nullptr, pairs, m, rows.data());
  AddPartitionTotals(figures.PartitionRows, rows.data(), m);
  if (figures.SetBits == nullptr) return;
  const std::int64_t counts = static_cast<std::int64_t>(m) * figures.VectorSize;
  Scratch<std::int64_t> setbits(counts);
  CountSetBits(records, pairs, 0, m, setbits.data());
  for (std::int64_t e = 0; e < counts; ++e) figures.SetBits[e] += setbits[e];
  for (int i = 0; i < records.CodebookSize; ++i) {
    // Indices rise within a share, so the first hit is its lowest and the scan can stop. Record 3
    // of a share with First 1000 is reported as 1003.
    if (VectorFreq(records, i) < 0) {
      MergeFirstNegative(figures, share.First + i, VectorFreq(records, i));
      break;
    }
  }
}

}  // namespace

void CreateShareFigures(ShareFigures& figures, const Codebook& codebook, int vectorsize,
                        const FigureRequest& request) {
  figures = ShareFigures{};
  figures.Partitions = codebook.CodebookSize;
  figures.VectorSize = vectorsize;
  figures.FirstNegative = -1;
  // An empty codebook still gets arrays of one element, because later calls take a non-null
  // pointer as the sign that the run wants these counts.
  const int m = std::max(figures.Partitions, 1);
  if (WantsRows(request)) {
    figures.PartitionRows = allocatetyped<PartitionTotals>(m, kSource, __LINE__);
    std::fill(figures.PartitionRows, figures.PartitionRows + m, PartitionTotals{});
  }
  if (request.Measure->Figure == MeasureFigure::kCodeLength) {
    const std::int64_t counts = static_cast<std::int64_t>(m) * vectorsize;
    figures.SetBits =
        allocatetyped<std::int64_t>(std::max<std::int64_t>(counts, 1), kSource, __LINE__);
    std::fill(figures.SetBits, figures.SetBits + counts, 0);
  }
}

void FreeShareFigures(ShareFigures& figures) {
  deallocateandclear(figures.PartitionRows, figures.SetBits);
}

void AddShareFigures(const Share& share, const Codebook& codebook, const int* labels,
                     const FigureRequest& request, ShareFigures& figures, int* pairs) {
  const Codebook& records = *share.Records;
  const Measure& measure = *request.Measure;
  // The pairs are needed further down even when the caller does not want them, so they then go to
  // a scratch block.
  Scratch<int> ownpairs(pairs != nullptr ? 0 : records.CodebookSize);
  int* own = pairs != nullptr ? pairs : ownpairs.data();
  PairingTotals totals = PairShare(records, codebook, labels, measure, own);
  // Runs after PairShare, which fills own, and before the share's totals are added to the record.
  if (measure.Report) AddAbsoluteErrors(records, codebook, own, totals);
  AddPairingTotals(figures.Forward, totals);
  if (figures.PartitionRows != nullptr) AddShareCounts(share, codebook, own, request, figures);
}

// Both records must be created with the same codebook, vector size and request: the sizes and
// pointers of into alone decide which arrays of from are read.
void MergeShareFigures(ShareFigures& into, const ShareFigures& from) {
  AddPairingTotals(into.Forward, from.Forward);
  if (into.PartitionRows != nullptr) {
    AddPartitionTotals(into.PartitionRows, from.PartitionRows, into.Partitions);
  }
  if (into.SetBits != nullptr) {
    const std::int64_t counts = static_cast<std::int64_t>(into.Partitions) * into.VectorSize;
    for (std::int64_t e = 0; e < counts; ++e) into.SetBits[e] += from.SetBits[e];
  }
  MergeFirstNegative(into, from.FirstNegative, from.NegativeFreq);
}

void FinishRunFigures(const ShareFigures& totals, const Codebook& codebook,
                      const FigureRequest& request, RunFigures& figures) {
  // Anything figures held is dropped, so dissimilarities and the second direction must be added
  // after this call.
  figures = RunFigures{};
  figures.Measure = request.Measure;
  figures.Directions = 1;
  figures.PerVectorSize = codebook.MaxValue == 1 ? VectorSize(codebook) : 0;
  figures.Totals[kForward] = totals.Forward;
  const Measure& measure = *request.Measure;
  if (measure.Report) {
    SetMeanFigures(figures, totals.VectorSize);
    if (request.Table) {
      SetTableRows(figures, totals.PartitionRows, totals.Partitions, VectorSize(codebook));
    }
  } else if (measure.Figure == MeasureFigure::kCodeLength) {
    const std::int64_t n = totals.Forward.TotalFreq;
    // When the check fails, Distortion keeps the value the reset above gave it.
    if (!CheckSCFrequencies(n, totals.FirstNegative, totals.NegativeFreq)) return;
    const int m = totals.Partitions;
    Scratch<std::int64_t> freq(m);
    for (int j = 0; j < m; ++j) freq[j] = totals.PartitionRows[j].Freq;
    figures.Distortion =
        AverageErrorForCountsSC(SCCounts{n, m, totals.VectorSize, freq.data(), totals.SetBits});
  } else {
    // The mean is taken over the merged totals, not over the shares' means: errors 10 and 2 with
    // divisors 4 and 8 give 12 / 12 = 1, whereas averaging 2.5 and 0.25 would give 1.375.
    figures.Distortion = MeanError(totals.Forward.Error, totals.Forward.Divisor);
  }
}
