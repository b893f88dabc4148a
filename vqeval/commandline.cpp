/*
 * Turns argv into Settings in two stages. CLI11 first writes plain flags straight into settings
 * and values that need checking into a Given; then CheckReading, CheckNames and CheckRun convert
 * those values and refuse combinations that cannot run. Each check returns -1 to go on or the exit
 * status after printing its message, so the first problem ends the run. CheckReading has to come
 * first, because CheckNames looks at the formats it fills in.
 */
#include "vqeval/commandline.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "cb/distance.h"
#include "readers/failure.h"
#include "vqversion.h"

namespace {

constexpr const char* kDescription =
    "vqeval: the figures of vqstat (MSE, MAE, equal vectors, the partition table, the\n"
    "double-way error, SC, Jaccard and Dice) for a training set against a codebook, a\n"
    "partitioning or labels, as text, JSON, JSON lines, CSV or TSV. Both inputs may be\n"
    "in any format vqconvert reads.";

constexpr const char* kFooter =
    R"(Inputs, by extension (--from / --second-from name one by its extension):
  .ts .cb       training set, codebook; .pa partitioning (SECOND only)
  .csv .tsv .txt  text table, one vector per line (a further .gz: gzip)
  .npy          NumPy array (n, d) or (n, BY, BX); as SECOND one of shape
                (n,) holds labels
  .fvecs .ivecs .bvecs .fbin .u8bin .i8bin   ANN benchmark formats
  .pgm .ppm .pnm .png   images, cut into BXxBY blocks (default 4x4)
  .labels       one partition label per training vector (SECOND only; also
                a table of one column against longer training vectors)
  A name without extension is tried as vqstat tries it (TRAINING with .ts,
  then .cb; SECOND with .cb, .pa, .ts); a file with another extension is
  recognised by its first bytes when it is a training set, codebook,
  partitioning, .npy or image.

Output formats (--format):
  text   an aligned summary for people (the default)
  json   one object, schema 1 (see the man page vqeval(1))
  jsonl  the summary object on the first line, then one object per table row
  csv, tsv  with --table the table with a header row; else "name,value" rows

Exit status: 0 success, 1 error, 2 usage error, 130 interrupted.)";

// Pairs a word of the command line with its code. The codes are plain ints, with enum values cast,
// so that one struct and one pair of templates serve all three tables.
struct Named {
  const char* name;
  int value;
};
// Read in both directions: CheckRun goes from name to code, MeasureName from code to name. A code
// entered twice would be shown under its first name.
constexpr Named kMeasures[] = {{"mse", kDistanceMSE},
                               {"sc", kDistanceSC},
                               {"jaccard", kDistanceJaccard},
                               {"dice", kDistanceDice}};
constexpr Named kFormats[] = {{"text", static_cast<int>(OutputFormat::kText)},
                              {"json", static_cast<int>(OutputFormat::kJson)},
                              {"jsonl", static_cast<int>(OutputFormat::kJsonl)},
                              {"csv", static_cast<int>(OutputFormat::kCsv)},
                              {"tsv", static_cast<int>(OutputFormat::kTsv)}};
// The names here must include the default of Given::progress, which is looked up even when
// --progress is absent; the same holds for the formats and measures above.
constexpr Named kProgressModes[] = {{"auto", static_cast<int>(ProgressMode::kAuto)},
                                    {"always", static_cast<int>(ProgressMode::kAlways)},
                                    {"never", static_cast<int>(ProgressMode::kNever)}};

// Compares names exactly, case included, so "MSE" is not found. N is deduced from the array, so a
// new entry needs no count changed. On failure value keeps what it held.
template <std::size_t N>
bool Lookup(const Named (&table)[N], const std::string& name, int& value) {
  for (const Named& entry : table) {
    if (name == entry.name) {
      value = entry.value;
      return true;
    }
  }
  return false;
}

// Joins the names of a table for an error message, so that the message follows the table:
// kMeasures gives "mse, sc, jaccard, dice".
template <std::size_t N>
std::string Choices(const Named (&table)[N]) {
  std::string text;
  // The text is empty only before the first name, so the comma goes between names and not at
  // either end.
  for (const Named& entry : table) text += std::string(text.empty() ? "" : ", ") + entry.name;
  return text;
}

// Returns the status as well as printing, so that a check can report and leave in one return
// statement.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "vqeval: %s\nTry 'vqeval --help' for more information.\n", message.c_str());
  return kStatusUsage;
}

Text ToText(const std::string& text) { return Text(text.c_str(), text.size()); }

// The command line's own values, before they are checked.
struct Given {
  // Empty stands for "not given" here: CheckReading skips an empty block, and CheckNames refuses
  // an empty training or second.
  std::string training, second, from, secondfrom, block, freqcolumn, namecolumn;
  // These defaults pass through the same checks as typed values, so each must be a name the checks
  // accept. An empty output becomes "-" in CheckNames.
  std::string colour = "planes", measure = "mse", format = "text", output, progress = "auto";
  double scale = 0;
  bool header = false, noheader = false;
  // Kept to ask count() whether the option was given, which the value alone cannot tell. The app
  // owns the option, so the pointer is good only while the app in ParseCommandLine lives.
  CLI::Option* scaleoption = nullptr;
  CLI::Option* threadsoption = nullptr;
};

// CLI11 keeps references to the variables bound here and writes them during parse, so given and
// settings must outlive the parse, not just this call.
void AddReadingOptions(CLI::App& app, Given& given, Settings& settings) {
  app.add_option("--from", given.from, "format of TRAINING (an extension: csv, npy, ts, ...)")
      ->type_name("FORMAT");
  app.add_option("--second-from", given.secondfrom, "format of SECOND")->type_name("FORMAT");
  // Bound to a double, so CLI11 itself refuses text that is not a number; the option is kept
  // because CheckReading also wants the text as typed.
  given.scaleoption = app.add_option("-s,--scale", given.scale,
                                     "multiply every value by S and round to nearest, ties to even "
                                     "(needed for real values)")
                          ->type_name("S");
  app.add_option("-b,--block", given.block, "block size: vector shape, or image block (4x4)")
      ->type_name("BXxBY");
  app.add_flag("-m,--merge", settings.reading.merge,
               "merge equal training vectors, summing their frequencies");
  app.add_flag("-l,--labels", settings.labels,
               "SECOND holds labels, one per training vector (without it: a .labels file, a "
               "table of one column or a .npy of one dimension)");
  app.add_flag("--one-based", settings.reading.onebased, "labels count from 1 (default: from 0)");
  app.add_option("--freq-column", given.freqcolumn, "text table column of frequencies")
      ->type_name("COLUMN");
  app.add_option("--name-column", given.namecolumn, "text table column of vector names")
      ->type_name("COLUMN");
  // Two flags rather than one value, so that TableOptionsError receives both and can tell "neither
  // given" from either choice.
  app.add_flag("--header", given.header, "the first row of a text table names the columns");
  app.add_flag("--no-header", given.noheader, "the first row of a text table is data");
  app.add_flag("-p,--pad", settings.reading.pad,
               "pad an image by copying its edges to whole blocks");
  app.add_flag("--binary", settings.reading.binary,
               "binary data: elements 0 and 1 (or bool) become the 0 and 1000000 of the "
               "binary measures");
  app.add_option("--colour,--color", given.colour,
                 "colour images as planes (default) or interleaved")
      ->type_name("HOW");
}

void AddRunOptions(CLI::App& app, Given& given, Settings& settings) {
  // Names without a dash are positional and are filled in the order they are added, so TRAINING
  // must stay before SECOND. Neither is marked required: a missing one passes the parse and is
  // refused by CheckNames.
  app.add_option("TRAINING", given.training, "the training set (\"-\": standard input)");
  app.add_option("SECOND", given.second, "a codebook, a partitioning or labels");
  app.add_flag("-t,--table", settings.table,
               "the per-partition table and the average dissimilarity (MSE only)");
  app.add_flag("-w,--double-way", settings.doubleway,
               "both directions between two sets of the same size (MSE only)");
  app.add_option("--measure", given.measure, "mse (default), sc, jaccard or dice")
      ->type_name("NAME");
  app.add_option("--format", given.format, "text (default), json, jsonl, csv or tsv")
      ->type_name("FORMAT");
  app.add_option("-o,--output", given.output,
                 "write the results to FILE (default: standard output)")
      ->type_name("FILE");
  app.add_flag("-f,--force", settings.force, "replace an existing output file");
  // The number goes straight into settings, so the option is kept to let CheckRun judge only a
  // number the user gave and leave the default alone.
  given.threadsoption =
      app.add_option("-j,--threads", settings.threads, "threads to compute on (default: all cores)")
          ->type_name("N");
  app.add_option("--progress", given.progress, "progress bar: auto (on a terminal), always, never")
      ->type_name("WHEN");
  app.add_flag("-q,--quiet", settings.quiet, "no warnings on standard error");
}

// Returns -1 when the reading options are good. The helpers return an error text, empty for none,
// and each step runs only while problem is empty, so the first error found is the one reported.
int CheckReading(const Given& given, Settings& settings) {
  Options& reading = settings.reading;
  std::string problem = FormatOptionError(given.from, "--from", reading.from);
  if (problem.empty())
    problem = FormatOptionError(given.secondfrom, "--second-from", settings.secondfrom);
  // The count test keeps the default 0 of given.scale from being judged as a scale the user typed.
  // Both the text and the parsed number are handed over.
  if (problem.empty() && given.scaleoption->count() > 0)
    problem = ScaleOptionError(given.scaleoption->as<std::string>(), given.scale, reading);
  // Without --block, blockx and blocky keep their defaults; Transforms in inputs.cpp takes a
  // blockx other than 0 to mean that a block was asked for.
  if (problem.empty() && !given.block.empty())
    problem =
        SizeOptionError(given.block, "--block", "BXxBY", "a block", reading.blockx, reading.blocky);
  if (problem.empty())
    problem = TableOptionsError(given.freqcolumn, given.namecolumn, given.header, given.noheader,
                                reading);
  if (!problem.empty()) return UsageError(problem);
  if (given.colour != "planes" && given.colour != "interleaved")
    return UsageError("--colour must be planes or interleaved, not " + given.colour);
  reading.colour = given.colour == "interleaved" ? Colour::kInterleaved : Colour::kPlanes;
  return -1;
}

// Checks the two names against each other and against the formats, then stores them. It relies on
// CheckReading having filled reading.from and secondfrom.
int CheckNames(const Given& given, Settings& settings) {
  if (given.training.empty() || given.second.empty())
    return UsageError("TRAINING and SECOND are required");
  // Standard input has no extension to go by, and reading its first bytes to recognise it would
  // use them up, so the format must be named.
  if (given.training == "-" && settings.reading.from.format == Format::kNone)
    return UsageError("reading standard input needs --from FORMAT");
  if (given.second == "-" && settings.secondfrom.format == Format::kNone)
    return UsageError("reading standard input needs --second-from FORMAT");
  if (given.training == "-" && given.second == "-")
    return UsageError("standard input can serve one file only");
  settings.training = ToText(given.training);
  settings.second = ToText(given.second);
  settings.output = ToText(given.output.empty() ? std::string("-") : given.output);
  return -1;
}

// Translates the named choices into codes, then refuses options that contradict each other. The
// lookups come first because the later tests use the measure's code.
int CheckRun(const Given& given, Settings& settings) {
  if (!Lookup(kMeasures, given.measure, settings.measure))
    return UsageError("--measure must be one of " + Choices(kMeasures) + ", not " + given.measure);
  // Lookup writes an int, so the enum settings go through this variable. The casts back are sound
  // because the table values were cast from the same enums.
  int value = 0;
  if (!Lookup(kFormats, given.format, value))
    return UsageError("--format must be one of " + Choices(kFormats) + ", not " + given.format);
  settings.format = static_cast<OutputFormat>(value);
  if (!Lookup(kProgressModes, given.progress, value))
    return UsageError("--progress must be one of " + Choices(kProgressModes) + ", not " +
                      given.progress);
  settings.progress = static_cast<ProgressMode>(value);
  // Only a number that was given is tested: "-j 0" is refused, while the default passes whatever
  // it is.
  if (given.threadsoption->count() > 0 && settings.threads < 1)
    return UsageError("--threads needs a positive number, not " + std::to_string(settings.threads));
  // When both flags are set with another measure, the message names --table; their own conflict is
  // tested only after this.
  if (settings.measure != kDistanceMSE && (settings.table || settings.doubleway))
    return UsageError(std::string(settings.table ? "--table" : "--double-way") +
                      " is a figure of --measure mse only");
  if (settings.table && settings.doubleway)
    return UsageError("--table and --double-way exclude each other");
  // Merging joins equal vectors, so the n-th label would no longer belong to the n-th vector.
  if (settings.reading.merge && settings.labels)
    return UsageError(
        "--merge and --labels exclude each other: labels belong to the training "
        "set's vectors in their order");
  return -1;
}

}  // namespace

// The reverse of the measure lookup, for messages. The result points to a string literal and need
// not be freed or copied.
const char* MeasureName(int code) {
  for (const Named& entry : kMeasures) {
    if (entry.value == code) return entry.name;
  }
  return "unknown";
}

int ParseCommandLine(int argc, const char* const* argv, Settings& settings) {
  CLI::App app{kDescription, "vqeval"};
  app.footer(kFooter);
  app.set_version_flag("-V,--version", std::string("vqeval ") + VQ_VERSION);
  app.get_formatter()->column_width(30);
  Given given;
  AddRunOptions(app, given, settings);
  AddReadingOptions(app, given, settings);
  // CLI11 reports --help and --version by throwing, and those exceptions derive from ParseError.
  // Their handlers must stay ahead of the ParseError one, or asking for help would end as a usage
  // error.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return kStatusSuccess;
  } catch (const CLI::CallForAllHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return kStatusSuccess;
  } catch (const CLI::CallForVersion& version) {
    std::printf("%s\n", version.what());
    return kStatusSuccess;
  } catch (const CLI::ParseError& error) {
    return UsageError(error.what());
  }
  // Each check runs only while the status is still -1; a usage status from one skips the rest and
  // is returned as it is.
  int status = CheckReading(given, settings);
  if (status < 0) status = CheckNames(given, settings);
  if (status < 0) status = CheckRun(given, settings);
  return status;
}
