#include "vqeval/results.h"

#include "cb/distance.h"
#include "vqeval/jsonwriter.h"
#include "vqeval/resultformats.h"
#include "vqeval/settings.h"

namespace {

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

void WriteInputs(JsonWriter& json, const Run& run) {
  json.Key("training_set");
  json.BeginObject(true);
  json.Key("path");
  json.String(run.trainingfile.name);
  json.Key("format");
  json.String(FormatText(run.trainingfile.format));
  WriteSetFacts(json, run.trainingset.record, run.trainingduplicates);
  json.EndObject();
  json.Key("second");
  json.BeginObject(true);
  json.Key("path");
  json.String(run.secondfile.name);
  json.Key("format");
  json.String(FormatText(run.secondfile.format));
  json.Key("kind");
  json.String(KindName(run.kind));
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
  json.IntegerText(SquaredErrorText(row));
  json.Key("mse");
  json.Double(row.MSE);
  json.Key("dissimilarity");
  json.Double(row.Dissimilarity);
  json.EndObject();
}

void WriteTriple(JsonWriter& json, const char* key, const double* values) {
  json.Key(key);
  json.BeginArray(true);
  for (int j = 0; j < 3; ++j) json.Double(values[j]);
  json.EndArray();
}

void WriteDoubleWay(JsonWriter& json, const Figures& figures) {
  json.Key("double_way");
  json.BeginObject(true);
  WriteTriple(json, "mse", figures.doublemse);
  WriteTriple(json, "mae", figures.doublemae);
  json.Key("equal");
  json.BeginArray(true);
  json.Integer(figures.doubleequal[0]);
  json.Integer(figures.doubleequal[1]);
  json.EndArray();
  json.EndObject();
}

// The figures of the run but the table's rows.
void WriteFigures(JsonWriter& json, const Figures& figures) {
  json.Key("measure");
  json.String(MeasureName(figures.measure));
  if (figures.measure == kDistanceMSE) {
    json.Key("per_vector");
    json.Bool(figures.pervector);
  }
  if (figures.errors) {
    json.Key("mse");
    json.Double(figures.mse);
    json.Key("mae");
    json.Double(figures.mae);
    json.Key("equal");
    json.Integer(figures.equal);
  }
  if (!figures.doubleway) {
    json.Key("distortion");
    json.Double(figures.distortion);
  }
  if (figures.table) {
    json.Key("average_dissimilarity");
    json.Double(figures.averagedissimilarity);
  }
  if (figures.doubleway) WriteDoubleWay(json, figures);
}

void WriteWarnings(JsonWriter& json, const Buffer<Text>& warnings) {
  json.Key("warnings");
  json.BeginArray();
  for (const Text& warning : warnings) json.String(warning);
  json.EndArray();
}

void WriteSummary(JsonWriter& json, const Run& run, const Figures& figures,
                  const Buffer<Text>& warnings) {
  json.Key("schema");
  json.Integer(kSchema);
  json.Key("program");
  json.String("vqeval");
  json.Key("version");
  json.String(VQ_PROJECT_VERSION);
  WriteInputs(json, run);
  WriteFigures(json, figures);
  WriteWarnings(json, warnings);
}

}  // namespace

const char* KindName(SecondKind kind) {
  switch (kind) {
    case SecondKind::kPartitioning:
      return "partitioning";
    case SecondKind::kLabels:
      return "labels";
    default:
      return "codebook";
  }
}

Text SquaredErrorText(const PartitionRow& row) {
  char text[WideTextSize<3>()];
  DecimalText(row.SquaredError, text);
  return Text(text);
}

void WriteJson(const Run& run, const Figures& figures, const Buffer<Text>& warnings, bool lines,
               OutputStream& out) {
  JsonWriter json(out, !lines);
  json.BeginObject();
  WriteSummary(json, run, figures, warnings);
  if (figures.table && !lines) {
    json.Key("table");
    json.BeginArray();
    for (std::size_t i = 0; i < figures.rows.size(); ++i)
      WriteRow(json, run.codebook(), figures.rows[i], static_cast<int>(i));
    json.EndArray();
  }
  json.EndObject();
  json.EndLine();
  if (!lines || !figures.table) return;
  for (std::size_t i = 0; i < figures.rows.size(); ++i) {
    WriteRow(json, run.codebook(), figures.rows[i], static_cast<int>(i));
    json.EndLine();
  }
}

void WriteResults(const Settings& settings, const Run& run, const Figures& figures,
                  const Buffer<Text>& warnings, OutputStream& out) {
  switch (settings.format) {
    case OutputFormat::kJson:
    case OutputFormat::kJsonl:
      return WriteJson(run, figures, warnings, settings.format == OutputFormat::kJsonl, out);
    case OutputFormat::kCsv:
      return WriteDelimited(run, figures, ',', out);
    case OutputFormat::kTsv:
      return WriteDelimited(run, figures, '\t', out);
    default:
      return WriteText(run, figures, out);
  }
}
