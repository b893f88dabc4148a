// The settings of one vqeval run, as the command line gives them.
#pragma once

#include "readers/counted.h"
#include "readers/formats/formats.h"
#include "readers/options.h"

// How the results are written.
enum class OutputFormat { kText, kJson, kJsonl, kCsv, kTsv };

// When the progress bar is drawn on standard error: on a terminal (kAuto),
// always, or never.
enum class ProgressMode { kAuto, kAlways, kNever };

struct Settings {
  Text training;  // TRAINING as given ("-": standard input)
  Text second;    // SECOND as given
  // The reading options, with vqconvert's meaning: reading.from is the
  // format of TRAINING (kNone: from its name or content), and scale, block,
  // table columns, image cutting and --one-based apply to both inputs;
  // reading.merge merges the training set only.
  Options reading;
  FileFormat secondfrom;  // --second-from; kNone: from the name or content
  bool labels = false;    // SECOND holds labels, whatever its format

  bool table = false;
  bool doubleway = false;
  int measure = 0;  // a distance code of cb/distance.h: kDistanceMSE, ...

  OutputFormat format = OutputFormat::kText;
  Text output;  // "-" or empty: standard output
  bool force = false;
  int threads = 0;  // 0: as OpenMP decides (OMP_NUM_THREADS, else every core)
  ProgressMode progress = ProgressMode::kAuto;
  bool quiet = false;  // no warnings on standard error
};

// The value of --measure that selects a distance code: "mse", "sc",
// "jaccard" or "dice".
const char* MeasureName(int code);
