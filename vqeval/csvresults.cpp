// CSV and TSV: with --table the table, a header row and a row per code vector
// (its elements in columns code_vector_0, code_vector_1, ...); otherwise a
// "name,value" header and one row per figure. Fields hold numbers only, so
// nothing is quoted.
#include <cstdio>

#include "vqeval/jsonwriter.h"
#include "vqeval/resultformats.h"

namespace {

void Put(OutputStream& out, std::string_view text) { out.Write(text); }

// The longest value, -9223372036854775808, takes 20 characters and the closing null, so 24 bytes
// cannot overflow.
void PutInteger(OutputStream& out, long long value) {
  char text[24];
  const int length = std::snprintf(text, sizeof text, "%lld", value);
  out.Write(text, static_cast<std::size_t>(length));
}

// Uses the JSON writer's number text, so a figure reads the same in both formats. That writer's
// "null" is the sign of a value that is not finite.
void PutDouble(OutputStream& out, double value) {
  const DoubleText text = JsonDouble(value);
  // A value that is not finite stays empty, as pandas reads a missing one.
  if (std::string_view(text.text, text.length) != "null") out.Write(text.text, text.length);
}

// Writes 1 + dimension + 5 columns: for vectors of 2 elements index, code_vector_0, code_vector_1,
// then the five figures. The header and the row loop list them separately and must be changed
// together.
void WriteTable(const Results& results, char separator, OutputStream& out) {
  const Codebook& codebook = results.run.codebook();
  const RunFigures& figures = results.figures;
  const int dimension = VectorSize(codebook);
  Put(out, "index");
  for (int j = 0; j < dimension; ++j) {
    out.Put(separator);
    Put(out, "code_vector_");
    PutInteger(out, j);
  }
  // The order here must match the order of the writes at the end of each row below.
  for (const char* name : {"freq", "uniq", "sqerror", "mse", "dissimilarity"}) {
    out.Put(separator);
    Put(out, name);
  }
  out.Put('\n');
  // Row i describes code vector i, so one index serves both the figures and the codebook.
  for (int i = 0; i < figures.RowCount; ++i) {
    const PartitionRow& row = figures.Rows[i];
    PutInteger(out, i);
    const int* vector = Vector(codebook, i);
    for (int j = 0; j < dimension; ++j) {
      out.Put(separator);
      PutInteger(out, vector[j]);
    }
    out.Put(separator);
    PutInteger(out, row.Freq);
    out.Put(separator);
    PutInteger(out, row.Uniq);
    out.Put(separator);
    // This figure comes as ready text, so it bypasses PutDouble and its test for values that are
    // not finite.
    Put(out, SquaredErrorText(row));
    out.Put(separator);
    PutDouble(out, row.MSE);
    out.Put(separator);
    PutDouble(out, row.Dissimilarity);
    out.Put('\n');
  }
}

void NameValue(OutputStream& out, char separator, const char* name, double value) {
  Put(out, name);
  out.Put(separator);
  PutDouble(out, value);
  out.Put('\n');
}

// Integer figures are cast to long long at the call to select this overload; a plain int would
// convert equally well to double and be ambiguous.
void NameValue(OutputStream& out, char separator, const char* name, long long value) {
  Put(out, name);
  out.Put(separator);
  PutInteger(out, value);
  out.Put('\n');
}

// Writes one of two sets of rows: the double-way figures alone, or the one-way figures ending with
// the distortion.
void WriteFigureRows(const Results& results, char separator, OutputStream& out) {
  const RunFigures& figures = results.figures;
  Put(out, "name");
  out.Put(separator);
  Put(out, "value\n");
  if (results.DoubleWay()) {
    // Indexed by the direction constants, so kForward, kBackward and kAverage must lie within 0 to
    // 2 and agree with the digit in each name.
    const char* mse[] = {"double_way.mse.0", "double_way.mse.1", "double_way.mse.2"};
    const char* mae[] = {"double_way.mae.0", "double_way.mae.1", "double_way.mae.2"};
    for (int d : {kForward, kBackward, kAverage}) NameValue(out, separator, mse[d], results.MSE(d));
    for (int d : {kForward, kBackward, kAverage}) NameValue(out, separator, mae[d], results.MAE(d));
    // Equal vectors are counted per direction, with no average row.
    NameValue(out, separator, "double_way.equal.0",
              static_cast<long long>(figures.Equal[kForward]));
    NameValue(out, separator, "double_way.equal.1",
              static_cast<long long>(figures.Equal[kBackward]));
    return;
  }
  // Without a report, the distortion below is the only figure written.
  if (results.Report()) {
    NameValue(out, separator, "mse", results.MSE(kForward));
    NameValue(out, separator, "mae", results.MAE(kForward));
    NameValue(out, separator, "equal", static_cast<long long>(figures.Equal[kForward]));
  }
  NameValue(out, separator, "distortion", results.Distortion());
}

}  // namespace

// The table replaces the figure rows. CheckRun refuses --table with --double-way, so testing the
// table first hides no double-way figures.
void WriteDelimited(const Results& results, char separator, OutputStream& out) {
  if (results.Table())
    WriteTable(results, separator, out);
  else
    WriteFigureRows(results, separator, out);
}
