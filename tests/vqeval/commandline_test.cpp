/*
 * Checks how vqeval's arguments become Settings and how wrong usage is reported. Parse adds the
 * program name, runs ParseCommandLine and returns status, captured error text and settings
 * together. A line that parses gives status -1, while a usage error gives 2 with one message and a
 * pointer to the help.
 */
#include "vqeval/commandline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cb/distance.h"
#include "testsupport.h"

namespace {

struct Parsed {
  int status;
  std::string err;
  Settings settings;
};

Parsed Parse(const std::vector<std::string>& args) {
  // The array holds pointers into the caller's strings, which outlive the call. The loop must
  // therefore take each argument by reference: pointers into loop copies would dangle.
  std::vector<const char*> argv{"vqeval"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  Parsed parsed;
  // The lambda fills status and settings by reference while its output is captured; only the error
  // text comes back as a result.
  parsed.err = CaptureOutput([&] {
                 parsed.status =
                     ParseCommandLine(static_cast<int>(argv.size()), argv.data(), parsed.settings);
               }).err;
  return parsed;
}

}  // namespace

// One long command line mixes short and long options, with the two file names last, so options
// that disturb each other's values would show.
TEST(CommandLine, ReadingOptionsMeanWhatVqconvertsMean) {
  const Parsed parsed = Parse({"-s",
                               "2.5",
                               "-b",
                               "4x2",
                               "--from",
                               "csv.gz",
                               "--second-from",
                               "npy",
                               "--one-based",
                               "--no-header",
                               "--freq-column",
                               "w",
                               "--colour",
                               "interleaved",
                               "-p",
                               "-m",
                               "-t",
                               "--measure",
                               "mse",
                               "--format",
                               "tsv",
                               "-o",
                               "out.tsv",
                               "-j",
                               "3",
                               "--progress",
                               "never",
                               "-q",
                               "data",
                               "book"});
  // An assertion ends the test here if parsing failed, before the scale is dereferenced below.
  ASSERT_EQ(parsed.status, -1) << parsed.err;
  const Settings& s = parsed.settings;
  EXPECT_EQ(*s.reading.scale, 2.5);
  EXPECT_EQ(s.reading.blockx, 4);
  EXPECT_EQ(s.reading.blocky, 2);
  // The value csv.gz is split into a format and a gzip flag. The second file has a format setting
  // of its own.
  EXPECT_EQ(s.reading.from.format, Format::kCsv);
  EXPECT_TRUE(s.reading.from.gzip);
  EXPECT_EQ(s.secondfrom.format, Format::kNpy);
  EXPECT_TRUE(s.reading.onebased && s.reading.pad && s.reading.merge);
  EXPECT_EQ(s.reading.header, HeaderRow::kAbsent);
  EXPECT_STREQ(s.reading.freqcolumn.c_str(), "w");
  EXPECT_EQ(s.reading.colour, Colour::kInterleaved);
  EXPECT_TRUE(s.table && s.quiet);
  EXPECT_EQ(s.measure, kDistanceMSE);
  EXPECT_EQ(s.format, OutputFormat::kTsv);
  EXPECT_STREQ(s.output.c_str(), "out.tsv");
  EXPECT_EQ(s.threads, 3);
  EXPECT_EQ(s.progress, ProgressMode::kNever);
  // The file names go by position: the first is the training set, the second the file to go with
  // it.
  EXPECT_STREQ(s.training.c_str(), "data");
  EXPECT_STREQ(s.second.c_str(), "book");
  // Without --output the results go to standard output.
  EXPECT_STREQ(Parse({"a", "b"}).settings.output.c_str(), "-");
  EXPECT_EQ(Parse({"--measure", "dice", "a", "b"}).settings.measure, kDistanceDice);
  // This option needs a line of its own because it excludes --scale, which the long line above
  // uses.
  EXPECT_TRUE(Parse({"--binary", "a", "b"}).settings.reading.binary);
}

// Each row holds the arguments and only the middle of the message; the loop adds the program name
// in front and the help line behind.
TEST(CommandLine, UsageErrorsEndWithStatusTwoAndAPointerToHelp) {
  // The block product must be worked out in more than 32 bits, as 65536 x 65536 = 4294967296 is
  // printed in full. In --scale -1 the -1 is taken as the value and not as an option. Standard
  // input, given as -, needs its format stated and can stand for one of the two files only, even
  // when both formats are given.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"a"}, "TRAINING and SECOND are required"},
      {{"a", "b", "c"}, "The following argument was not expected: c"},
      {{"a", "b", "--from", "xls"}, "unknown format: --from xls"},
      {{"a", "b", "--second-from", "npy.gz"}, "unknown format: --second-from npy.gz"},
      {{"a", "b", "--scale", "-1"}, "--scale needs a positive number, not -1"},
      {{"a", "b", "--block", "4"}, "--block needs BXxBY with two positive numbers, not 4"},
      {{"a", "b", "--block", "65536x65536"},
       "--block 65536x65536: a block may hold at most 2147483647 pixels, not 4294967296"},
      {{"a", "b", "--header", "--no-header"}, "--header and --no-header exclude each other"},
      {{"a", "b", "--binary", "-s", "2"}, "--binary and --scale exclude each other"},
      {{"a", "b", "--colour", "rgb"}, "--colour must be planes or interleaved, not rgb"},
      {{"a", "b", "--format", "xml"},
       "--format must be one of text, json, jsonl, csv, tsv, not xml"},
      {{"a", "b", "--progress", "yes"}, "--progress must be one of auto, always, never, not yes"},
      {{"a", "b", "--threads", "0"}, "--threads needs a positive number, not 0"},
      {{"a", "b", "-w", "--measure", "jaccard"}, "--double-way is a figure of --measure mse only"},
      {{"a", "b", "-w", "-t"}, "--table and --double-way exclude each other"},
      {{"a", "b", "-m", "-l"},
       "--merge and --labels exclude each other: labels belong to the training set's vectors in "
       "their order"},
      {{"-", "b"}, "reading standard input needs --from FORMAT"},
      {{"a", "-"}, "reading standard input needs --second-from FORMAT"},
      {{"-", "-", "--from", "csv", "--second-from", "csv"},
       "standard input can serve one file only"},
  };
  for (const auto& [args, message] : cases) {
    const Parsed parsed = Parse(args);
    EXPECT_EQ(parsed.status, 2) << message;
    // The whole error text is compared, so a second message or a missing line end fails as well.
    EXPECT_EQ(parsed.err, "vqeval: " + message + "\nTry 'vqeval --help' for more information.\n");
  }
}
