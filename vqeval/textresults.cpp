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

// The longest names put in this column, "training set" and "partitioning", have 12 characters,
// which leaves two spaces before the value.
constexpr int kNameColumn = 14;

void Printf(OutputStream& out, const char* format, ...) VQ_PRINTF(2, 3);
// Formats twice: once without a buffer to learn the length, then into a text of that size, so
// lines with long file names are not cut.
void Printf(OutputStream& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  // vsnprintf uses up the list it is given, so the measuring pass works on a copy and args stays
  // fresh for the second pass.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  // vsnprintf returns a negative length on failure; taken as 0, it gives an empty text instead of
  // a huge size.
  Text text(static_cast<std::size_t>(std::max(length, 0)), '\0');
  // The extra byte is for the terminating null, which falls on the text's own terminator and is
  // not written out.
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
  // The note on errors applies to the mse measures only; others get the bare name. The second line
  // end leaves a blank line before the figures.
  Printf(out, "%-*s%s%s\n\n", kNameColumn, "measure", MeasureName(results.settings.measure),
         !results.Report()     ? ""
         : results.PerVector() ? " (errors per vector)"
                               : " (errors per element)");
}

// Each row uses the name column and then fields of 12, so the headings stand over their figures;
// equal leaves the average column blank.
void WriteDoubleWay(const Results& results, OutputStream& out) {
  Printf(out, "%-*s%12s %12s %12s\n", kNameColumn, "", "TS->CB", "CB->TS", "average");
  Printf(out, "%-*s%12.4f %12.4f %12.4f\n", kNameColumn, "mse", results.MSE(kForward),
         results.MSE(kBackward), results.MSE(kAverage));
  Printf(out, "%-*s%12.4f %12.4f %12.4f\n", kNameColumn, "mae", results.MAE(kForward),
         results.MAE(kBackward), results.MAE(kAverage));
  Printf(out, "%-*s%12d %12d\n", kNameColumn, "equal", results.figures.Equal[kForward],
         results.figures.Equal[kBackward]);
}

// The table's columns: the texts of a row, formatted once to find each
// column's widest and again to print it, so that no text of a large table is
// held.
constexpr int kColumns = 7;
// In the order of the cells TextsOf fills; PrintRow also relies on the code vector being column 1.
constexpr const char* kHeadings[kColumns] = {"index",   "code vector", "freq",  "uniq",
                                             "sqerror", "mse",         "dissim"};

Text Formatted(const char* format, ...) VQ_PRINTF(1, 2);
// Meant for one number at a time: vsnprintf cuts the text at 63 characters.
Text Formatted(const char* format, ...) {
  char text[64];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return Text(text);
}

// Wraps the array so that a function can return it by value.
struct RowTexts {
  Text cells[kColumns];
};

// Builds the texts of one row. The code vector's elements are joined by single spaces, so 3, 0 and
// 12 give "3 0 12". WriteTable calls this twice per row, and both calls must give the same texts
// for the columns to line up.
RowTexts TextsOf(const Codebook& codebook, const PartitionRow& row, int index) {
  RowTexts texts;
  Text& vector = texts.cells[1];
  const int* elements = Vector(codebook, index);
  for (int j = 0; j < VectorSize(codebook); ++j) {
    if (j > 0) vector += ' ';
    vector += Formatted("%d", elements[j]);
  }
  texts.cells[0] = Formatted("%d", index);
  // The cast makes the argument match %lld whatever integer type Freq has.
  texts.cells[2] = Formatted("%lld", static_cast<long long>(row.Freq));
  texts.cells[3] = Formatted("%d", row.Uniq);
  // Exact digits, unlike the two rounded columns after it.
  texts.cells[4] = SquaredErrorText(row);
  texts.cells[5] = Formatted("%.4f", row.MSE);
  texts.cells[6] = Formatted("%.4f", row.Dissimilarity);
  return texts;
}

// The code vector reads from the left, every other column from the right.
void PrintRow(OutputStream& out, const int* widths, const Text* cells) {
  // The widths are minimums, so a longer cell would push the row out of line rather than be cut.
  // The first column has no gap before it, the others two spaces.
  for (int c = 0; c < kColumns; ++c)
    Printf(out, c == 1 ? "  %-*s" : c == 0 ? "%*s" : "  %*s", widths[c], cells[c].c_str());
  out.Write("\n");
}

void WriteTable(const Results& results, OutputStream& out) {
  const RunFigures& figures = results.figures;
  const Codebook& codebook = results.run.codebook();
  Text headings[kColumns];
  int widths[kColumns];
  // The headings set the least widths, so a table without rows still prints a proper heading line.
  for (int c = 0; c < kColumns; ++c) {
    headings[c] = kHeadings[c];
    widths[c] = static_cast<int>(headings[c].size());
  }
  // First pass: only the widths are kept, and each row's texts are dropped before the next, at the
  // cost of formatting each row again below.
  for (int i = 0; i < figures.RowCount; ++i) {
    const RowTexts texts = TextsOf(codebook, figures.Rows[i], i);
    for (int c = 0; c < kColumns; ++c)
      widths[c] = std::max(widths[c], static_cast<int>(texts.cells[c].size()));
  }
  out.Write("\n");
  PrintRow(out, widths, headings);
  for (int i = 0; i < figures.RowCount; ++i)
    PrintRow(out, widths, TextsOf(codebook, figures.Rows[i], i).cells);
  // "average dissimilarity" has 21 characters, too long for the name column; 14 + 8 = 22 leaves
  // one space. %f gives the six decimals.
  Printf(out, "\n%-*s%f\n", kNameColumn + 8, "average dissimilarity", figures.AverageDissimilarity);
}

}  // namespace

void WriteText(const Results& results, OutputStream& out) {
  WriteInputs(results, out);
  // The double-way figures end the summary: neither single figures nor a table follow.
  if (results.DoubleWay()) return WriteDoubleWay(results, out);
  if (results.Report()) {
    Printf(out, "%-*s%12.4f\n", kNameColumn, "mse", results.MSE(kForward));
    Printf(out, "%-*s%12.4f\n", kNameColumn, "mae", results.MAE(kForward));
    Printf(out, "%-*s%12d\n", kNameColumn, "equal", results.figures.Equal[kForward]);
  } else {
    // Measures other than the mse ones have this single figure in place of mse, mae and equal.
    Printf(out, "%-*s%12.4f\n", kNameColumn, "distortion", results.Distortion());
  }
  if (results.Table()) WriteTable(results, out);
}
