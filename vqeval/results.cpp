/*
 * Writes a run's figures as JSON and hands the other formats to their own writers. WriteResults
 * gathers its arguments by reference into a Results and switches on the format; JSON and JSON
 * lines share WriteJson and differ in indentation and in where the table rows go. The helpers
 * append to one JsonWriter, so the order of the calls is the order of the keys in the output, and
 * each Key must be followed by its value, array or object.
 */
#include "vqeval/results.h"

#include "cb/distance.h"
#include "vqeval/jsonwriter.h"
#include "vqeval/resultformats.h"
#include "vqeval/settings.h"
#include "vqversion.h"

namespace {

// Adds its keys to the object the caller has open, so that the training set and a given codebook
// show the same facts under the same names.
void WriteSetFacts(JsonWriter& json, const Codebook& set, int duplicates) {
  json.Key("vectors");
  json.Integer(set.CodebookSize);
  json.Key("dimension");
  json.Integer(VectorSize(set));
  json.Key("block_size");
  json.BeginArray(true);
  json.Integer(set.BlockSizeX);
  json.Integer(set.BlockSizeY);
  json.EndArray();
  json.Key("total_freq");
  json.Integer(set.TotalFreq);
  json.Key("max_value");
  json.Integer(set.MaxValue);
  json.Key("duplicates");
  json.Integer(duplicates);
}

// Opens the object of an input under key, with the file's name and format.
void BeginInput(JsonWriter& json, const char* key, const InputFile& file) {
  json.Key(key);
  // Left open on return: the caller adds the keys of its kind of input and must call EndObject
  // itself.
  json.BeginObject(true);
  json.Key("path");
  json.String(file.name);
  json.Key("format");
  json.String(FormatText(file.format));
}

void WriteInputs(JsonWriter& json, const Run& run) {
  BeginInput(json, "training_set", run.trainingfile);
  WriteSetFacts(json, run.trainingset.record, run.trainingduplicates);
  json.EndObject();
  BeginInput(json, "second", run.secondfile);
  json.Key("kind");
  json.String(KindName(run.kind));
  // A partitioning or labels bring no code vectors to describe, so only their two counts are
  // written.
  if (run.kind == SecondKind::kCodebook) {
    WriteSetFacts(json, run.givencodebook.record, run.codebookduplicates);
  } else {
    json.Key("vectors");
    json.Integer(run.partitioning.TrainingSetSize);
    json.Key("partitions");
    json.Integer(run.partitioning.NumberOfPartitions);
  }
  json.EndObject();
}

// index picks the code vector as well as numbering the row, so the rows must be in the order of
// the codebook's vectors.
void WriteRow(JsonWriter& json, const Codebook& codebook, const PartitionRow& row, int index) {
  json.BeginObject(true);
  json.Key("index");
  json.Integer(index);
  json.Key("code_vector");
  json.BeginArray(true);
  const int* vector = Vector(codebook, index);
  for (int j = 0; j < VectorSize(codebook); ++j) json.Integer(vector[j]);
  json.EndArray();
  json.Key("freq");
  json.Integer(row.Freq);
  json.Key("uniq");
  json.Integer(row.Uniq);
  json.Key("sqerror");
  // Passed on as ready decimal digits, not through a double, which would round a large sum.
  json.IntegerText(SquaredErrorText(row));
  json.Key("mse");
  json.Double(row.MSE);
  json.Key("dissimilarity");
  json.Double(row.Dissimilarity);
  json.EndObject();
}

// figure points to Results::MSE or Results::MAE and is called once per direction, so the array
// reads forward, backward, average.
void WriteTriple(JsonWriter& json, const char* key, const Results& results,
                 double (Results::*figure)(int) const) {
  json.Key(key);
  json.BeginArray(true);
  for (int d : {kForward, kBackward, kAverage}) json.Double((results.*figure)(d));
  json.EndArray();
}

void WriteDoubleWay(JsonWriter& json, const Results& results) {
  json.Key("double_way");
  json.BeginObject(true);
  WriteTriple(json, "mse", results, &Results::MSE);
  WriteTriple(json, "mae", results, &Results::MAE);
  json.Key("equal");
  json.BeginArray(true);
  // Two entries, not three: the equal counts have no average.
  json.Integer(results.figures.Equal[kForward]);
  json.Integer(results.figures.Equal[kBackward]);
  json.EndArray();
  json.EndObject();
}

// The figures of the run but the table's rows.
void WriteFigures(JsonWriter& json, const Results& results) {
  json.Key("measure");
  json.String(MeasureName(results.settings.measure));
  if (results.Report()) {
    json.Key("per_vector");
    json.Bool(results.PerVector());
  }
  // A double-way run ends its figures here: the arrays stand in place of the single mse, mae,
  // equal and distortion.
  if (results.DoubleWay()) return WriteDoubleWay(json, results);
  if (results.Report()) {
    json.Key("mse");
    json.Double(results.MSE(kForward));
    json.Key("mae");
    json.Double(results.MAE(kForward));
    json.Key("equal");
    json.Integer(results.figures.Equal[kForward]);
  }
  // With an mse measure this repeats the forward mse, so a reader finds the result under one key
  // whatever the measure.
  json.Key("distortion");
  json.Double(results.Distortion());
  if (results.Table()) {
    json.Key("average_dissimilarity");
    json.Double(results.figures.AverageDissimilarity);
  }
}

void WriteWarnings(JsonWriter& json, const Buffer<Text>& warnings) {
  json.Key("warnings");
  // Written even when there are no warnings, as an empty array, so that the key is present in each
  // summary.
  json.BeginArray();
  for (const Text& warning : warnings) json.String(warning);
  json.EndArray();
}

// Fills the object WriteJson has opened. The table is left out because the two JSON formats place
// it differently.
void WriteSummary(JsonWriter& json, const Results& results) {
  json.Key("schema");
  json.Integer(kSchema);
  json.Key("program");
  json.String("vqeval");
  json.Key("version");
  json.String(VQ_VERSION);
  WriteInputs(json, results.run);
  WriteFigures(json, results);
  WriteWarnings(json, results.warnings);
}

}  // namespace

const char* KindName(SecondKind kind) {
  switch (kind) {
    case SecondKind::kPartitioning:
      return "partitioning";
    case SecondKind::kLabels:
      return "labels";
    // Covers kCodebook and gives the function a value on every path.
    default:
      return "codebook";
  }
}

Text SquaredErrorText(const PartitionRow& row) {
  char text[WideTextSize<3>()];
  DecimalText(row.SquaredError, text);
  return Text(text);
}

void WriteJson(const Results& results, bool lines, OutputStream& out) {
  const RunFigures& figures = results.figures;
  const Codebook& codebook = results.run.codebook();
  // JSON lines must keep each object on one line, so indentation is turned off for them.
  JsonWriter json(out, !lines);
  json.BeginObject();
  WriteSummary(json, results);
  // Only the single-object format nests the rows here; for JSON lines they have to wait until the
  // summary's line is ended.
  if (results.Table() && !lines) {
    json.Key("table");
    json.BeginArray();
    for (int i = 0; i < figures.RowCount; ++i) WriteRow(json, codebook, figures.Rows[i], i);
    json.EndArray();
  }
  json.EndObject();
  json.EndLine();
  // From here on each row is an object of its own on its own line: a table of 3 rows gives 4
  // lines, the summary first.
  if (!lines || !results.Table()) return;
  for (int i = 0; i < figures.RowCount; ++i) {
    WriteRow(json, codebook, figures.Rows[i], i);
    json.EndLine();
  }
}

void WriteResults(const Settings& settings, const Run& run, const RunFigures& figures,
                  const Buffer<Text>& warnings, OutputStream& out) {
  // Holds references only, so it must not outlive the arguments of this call.
  const Results results{settings, run, figures, warnings};
  switch (settings.format) {
    case OutputFormat::kJson:
    case OutputFormat::kJsonl:
      return WriteJson(results, settings.format == OutputFormat::kJsonl, out);
    case OutputFormat::kCsv:
      return WriteDelimited(results, ',', out);
    case OutputFormat::kTsv:
      return WriteDelimited(results, '\t', out);
    default:
      return WriteText(results, out);
  }
}
