// The text summary: the inputs, then the figures with their names in one
// column and their values aligned in the next, rounded as vqstat prints them
// (four decimals; the average dissimilarity six), then the table with its
// columns as wide as their widest entry.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "cb/distance.h"
#include "readers/failure.h"
#include "vqeval/resultformats.h"

namespace {

constexpr int kNameColumn = 14;

void Printf(OutputStream& out, const char* format, ...) VQ_PRINTF(2, 3);
void Printf(OutputStream& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  Text text(static_cast<std::size_t>(std::max(length, 0)), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  out.Write(text);
}

void SetLine(OutputStream& out, const char* role, const InputFile& file, const Codebook& set,
             int duplicates) {
  Printf(out, "%-*s%s (%s): %d vectors of %d elements (%dx%d), total frequency %d, %d duplicates\n",
         kNameColumn, role, file.name.c_str(), FormatText(file.format).c_str(), set.CodebookSize,
         VectorSize(set), set.BlockSizeX, set.BlockSizeY, set.TotalFreq, duplicates);
}

void WriteInputs(const Results& results, OutputStream& out) {
  const Run& run = results.run;
  SetLine(out, "training set", run.trainingfile, run.trainingset.record, run.trainingduplicates);
  const InputFile& second = run.secondfile;
  if (run.kind == SecondKind::kCodebook) {
    SetLine(out, "codebook", second, run.givencodebook.record, run.codebookduplicates);
  } else {
    Printf(out, "%-*s%s (%s): %d vectors in %d partitions\n", kNameColumn, KindName(run.kind),
           second.name.c_str(), FormatText(second.format).c_str(), run.partitioning.TrainingSetSize,
           run.partitioning.NumberOfPartitions);
  }
  Printf(out, "%-*s%s%s\n\n", kNameColumn, "measure", MeasureName(results.settings.measure),
         !results.Report()     ? ""
         : results.PerVector() ? " (errors per vector)"
                               : " (errors per element)");
}

void WriteDoubleWay(const Results& results, OutputStream& out) {
  Printf(out, "%-*s%12s %12s %12s\n", kNameColumn, "", "TS->CB", "CB->TS", "average");
  Printf(out, "%-*s%12.4f %12.4f %12.4f\n", kNameColumn, "mse", results.MSE(kForward),
         results.MSE(kBackward), results.MSE(kAverage));
  Printf(out, "%-*s%12.4f %12.4f %12.4f\n", kNameColumn, "mae", results.MAE(kForward),
         results.MAE(kBackward), results.MAE(kAverage));
  Printf(out, "%-*s%12d %12d\n", kNameColumn, "equal", results.figures.Equal[kForward],
         results.figures.Equal[kBackward]);
}

// The columns of the table: their texts, then each padded to its widest.
struct TableTexts {
  Buffer<Text> cells;  // row after row, kColumns each
  int widths[7] = {};
};
constexpr int kColumns = 7;
constexpr const char* kHeadings[kColumns] = {"index",   "code vector", "freq",  "uniq",
                                             "sqerror", "mse",         "dissim"};

Text Formatted(const char* format, ...) VQ_PRINTF(1, 2);
Text Formatted(const char* format, ...) {
  char text[64];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return Text(text);
}

void AddRow(TableTexts& table, const Codebook& codebook, const PartitionRow& row, int index) {
  Text vector;
  const int* elements = Vector(codebook, index);
  for (int j = 0; j < VectorSize(codebook); ++j) {
    if (j > 0) vector += ' ';
    vector += Formatted("%d", elements[j]);
  }
  Text cells[kColumns] = {Formatted("%d", index),
                          vector,
                          Formatted("%lld", static_cast<long long>(row.Freq)),
                          Formatted("%d", row.Uniq),
                          SquaredErrorText(row),
                          Formatted("%.4f", row.MSE),
                          Formatted("%.4f", row.Dissimilarity)};
  for (int c = 0; c < kColumns; ++c) {
    table.widths[c] = std::max(table.widths[c], static_cast<int>(cells[c].size()));
    table.cells.push_back(std::move(cells[c]));
  }
}

void WriteTable(const Results& results, OutputStream& out) {
  const RunFigures& figures = results.figures;
  TableTexts table;
  for (int c = 0; c < kColumns; ++c) table.widths[c] = static_cast<int>(Text(kHeadings[c]).size());
  for (int i = 0; i < figures.RowCount; ++i)
    AddRow(table, results.run.codebook(), figures.Rows[i], i);
  // The code vector reads from the left, every other column from the right.
  out.Write("\n");
  for (int c = 0; c < kColumns; ++c)
    Printf(out, c == 1 ? "  %-*s" : c == 0 ? "%*s" : "  %*s", table.widths[c], kHeadings[c]);
  out.Write("\n");
  for (std::size_t k = 0; k < table.cells.size(); ++k) {
    const int c = static_cast<int>(k % kColumns);
    Printf(out,
           c == 1   ? "  %-*s"
           : c == 0 ? "%*s"
                    : "  %*s",
           table.widths[c], table.cells[k].c_str());
    if (c == kColumns - 1) out.Write("\n");
  }
  Printf(out, "\n%-*s%f\n", kNameColumn + 8, "average dissimilarity", figures.AverageDissimilarity);
}

}  // namespace

void WriteText(const Results& results, OutputStream& out) {
  WriteInputs(results, out);
  if (results.DoubleWay()) return WriteDoubleWay(results, out);
  if (results.Report()) {
    Printf(out, "%-*s%12.4f\n", kNameColumn, "mse", results.MSE(kForward));
    Printf(out, "%-*s%12.4f\n", kNameColumn, "mae", results.MAE(kForward));
    Printf(out, "%-*s%12d\n", kNameColumn, "equal", results.figures.Equal[kForward]);
  } else {
    Printf(out, "%-*s%12.4f\n", kNameColumn, "distortion", results.Distortion());
  }
  if (results.Table()) WriteTable(results, out);
}
