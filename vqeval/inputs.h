// The inputs of a vqeval run: the two names resolved to files and formats,
// and the records a run computes on, read in vqstat's order (the training set,
// then the second file; duplicates counted; the pairing checked; the record
// the second file does not supply built). The system's own files are read by
// the modules' readers; every other format through the readers library, the
// set then seen by the modules through a view of its rows.
#pragma once

#include <cstdint>
#include <optional>

#include "cb/codebook.h"
#include "cb/partition.h"
#include "readers/counted.h"
#include "readers/formats/formats.h"
#include "readers/vectorset.h"
#include "vqeval/settings.h"

// What the second name holds.
enum class SecondKind { kCodebook, kPartitioning, kLabels };

// A name resolved: the name the file was found under (a name without
// extension completed as vqstat completes it) and its format. For the
// system's own formats, the file type its first line names.
struct InputFile {
  Text name;
  FileFormat format;
  int filetype = 0;  // kFileTypeTrainingSet, kFileTypeCodebook, kFileTypePartitioning; else 0
};

// A vector set as the modules see it: a record of its own (read by the
// modules' reader; FreeCodebook), or a view of the rows of a set the readers
// library read (source; ReleaseCodebookView).
struct LoadedSet {
  Codebook record{};
  std::optional<VectorSet> source;
};

// The records of one run, as vqstat has them before its computation: with a
// codebook, an empty partitioning (the figures make the pairing's where the
// table needs it); with a partitioning or labels, the partitioning they give and
// a codebook of one zero vector per partition (built), which an MSE run turns
// into the centroids.
struct Run {
  InputFile trainingfile;
  InputFile secondfile;
  SecondKind kind = SecondKind::kCodebook;
  LoadedSet trainingset;
  LoadedSet givencodebook;
  Codebook builtcodebook{};
  Partitioning partitioning{};
  int trainingduplicates = 0;
  int codebookduplicates = 0;  // codebooks only
  std::int64_t labels = 0;     // labels read (kLabels)

  const Codebook& codebook() const {
    return kind == SecondKind::kCodebook ? givencodebook.record : builtcodebook;
  }
  Codebook& codebook() {
    return kind == SecondKind::kCodebook ? givencodebook.record : builtcodebook;
  }
};

// Resolves both names, reads both inputs and builds the run's records.
// Warnings (duplicates, the modules' own) go through Warn; every refusal ends
// the run through Fail with the file's name.
void ReadRun(const Settings& settings, Run& run);

// Releases every record and store of the run.
void FreeRun(Run& run);

// The format's name as the results show it: its extension without dot, with
// ".gz" for a compressed one ("csv.gz").
Text FormatText(const FileFormat& format);
