// The writers behind WriteResults, one per family of formats, and what they
// share: the texts of the figures.
#pragma once

#include "cb/figures/figures.h"
#include "readers/counted.h"
#include "readers/streams/outputstream.h"
#include "vqeval/inputs.h"
#include "vqeval/settings.h"

// Everything the results show.
struct Results {
  const Settings& settings;
  const Run& run;
  const RunFigures& figures;
  const Buffer<Text>& warnings;

  bool Report() const { return figures.Measure->Report; }  // mse, mae and equal
  bool DoubleWay() const { return figures.Directions == 2; }
  bool Table() const { return settings.table; }
  bool PerVector() const { return figures.PerVectorSize != 0; }
  // A figure of direction d (kForward, kBackward, kAverage) as vqstat reports it.
  double MSE(int d) const { return ReportedError(figures, figures.MSE[d]); }
  double MAE(int d) const { return ReportedError(figures, figures.MAE[d]); }
  // The figure of the measure: the MSE of the pairing, or SC, Jaccard, Dice.
  double Distortion() const { return Report() ? MSE(kForward) : figures.Distortion; }
};

// lines: JSON lines (compact summary, then a line per table row); else one
// indented object.
void WriteJson(const Results& results, bool lines, OutputStream& out);
void WriteDelimited(const Results& results, char separator, OutputStream& out);
void WriteText(const Results& results, OutputStream& out);

// The squared error of a table row in decimal.
Text SquaredErrorText(const PartitionRow& row);
// The name of the second input's kind: "codebook", "partitioning", "labels".
const char* KindName(SecondKind kind);
