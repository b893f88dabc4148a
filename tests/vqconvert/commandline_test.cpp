/*
 * Runs the command line parser on argument lists and checks its status, its exact standard error
 * and the options it fills in, then checks how a file name selects a format. Parse supplies the
 * program name, captures the output and returns all three results together. The accepted command
 * line sets nearly every option at once, while each refused one has a single defect.
 */
#include "vqconvert/commandline.h"

#include <string>
#include <vector>

#include "convertsupport.h"

namespace {

// The status is -1 when the arguments are accepted and work remains, 0 when the call is already
// complete, as for --version, and 2 for a usage error. The options are worth reading only with -1.
struct Parsed {
  int status;
  std::string err;
  Options options;
};

Parsed Parse(const std::vector<std::string>& args) {
  // The pointers borrow the text of args, which the caller keeps alive until Parse returns; the
  // parsed options are returned by value after that.
  std::vector<const char*> argv{"vqconvert"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  Parsed parsed;
  // Only standard error is kept. Standard output is captured too and dropped, so the --version
  // text does not mix with the test's own output.
  parsed.err = CaptureOutput([&] {
                 parsed.status =
                     ParseCommandLine(static_cast<int>(argv.size()), argv.data(), parsed.options);
               }).err;
  return parsed;
}

}  // namespace

TEST(CommandLine, UsageErrorsEndWithStatusTwoAndAPointerToHelp) {
  // Each pair holds the arguments without the program name and the message without its prefix and
  // closing hint. 65536x65536 is 2^32, which would become 0 in 32 bits, so the product has to be
  // formed in a wider type. The factor of twenty nines exceeds even 64 bits, and that message
  // therefore states no product.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"in.csv"}, "INPUT and OUTPUT are required (or --info FILE)"},
      {{"a.csv", "b.ts", "c"}, "The following argument was not expected: c"},
      {{"--info", "a.ts", "b.ts"}, "--info takes one file and no INPUT or OUTPUT"},
      {{"a", "b", "--from", "xls"}, "unknown format: --from xls"},
      {{"a", "b", "--to", "npy.gz"}, "unknown format: --to npy.gz"},
      {{"a", "b", "--block", "4"}, "--block needs BXxBY with two positive numbers, not 4"},
      {{"a", "b", "--block", "0x4"}, "--block needs BXxBY with two positive numbers, not 0x4"},
      {{"a", "b", "--block", "3x"}, "--block needs BXxBY with two positive numbers, not 3x"},
      {{"a", "b", "--block", "65536x65536"},
       "--block 65536x65536: a block may hold at most 2147483647 pixels, not 4294967296"},
      {{"a", "b", "--block", "99999999999999999999x1"},
       "--block 99999999999999999999x1: a block may hold at most 2147483647 pixels"},
      {{"a", "b", "--image-size", "100000x100000"},
       "--image-size 100000x100000: an image may hold at most 2147483647 pixels, not "
       "10000000000"},
      {{"a", "b", "--bytes", "5"}, "--bytes must be 1, 2, 3 or 4, not 5"},
      {{"a", "b", "--scale", "0"}, "--scale needs a positive number, not 0"},
      {{"a", "b", "--scale", "x"}, "Could not convert: --scale = x"},
      {{"a", "b", "--header", "--no-header"}, "--header and --no-header exclude each other"},
      {{"a", "b", "--colour", "rgb"}, "--colour must be planes or interleaved, not rgb"},
      {{"a", "b", "--channels", "2"}, "--channels must be 1 or 3, not 2"},
      {{"a", "b", "--dtype", "complex64"},
       "unknown --dtype complex64 (bool, int8..int64, uint8..uint64, float32, float64, or <i4, "
       ">u2, ...)"},
      {{"a", "b", "--binary", "--scale", "2"}, "--binary and --scale exclude each other"},
      {{"-", "b.ts"}, "reading standard input needs --from FORMAT"},
      {{"a.csv", "-"}, "writing standard output needs --to FORMAT"},
      {{"-", "b.pa", "--from", "txt", "--training-set", "-"},
       "standard input can serve one file only"},
  };
  for (const auto& [args, message] : cases) {
    Parsed parsed = Parse(args);
    EXPECT_EQ(parsed.status, 2) << message;
    // The whole text is compared, so a second message or a missing hint fails as well.
    EXPECT_EQ(parsed.err,
              "vqconvert: " + message + "\nTry 'vqconvert --help' for more information.\n");
  }
}

TEST(CommandLine, OptionsArriveAsGiven) {
  // Several values here are easy to mistake: "-" is the input, -3 and -5 are numbers that look
  // like options, and the empty string is a value in its own right. CSV.GZ checks that the case of
  // a format name does not matter.
  Parsed parsed = Parse({"-",
                         "out.npy",
                         "--from",
                         "CSV.GZ",
                         "-s",
                         "0.5",
                         "-b",
                         "4x2",
                         "-m",
                         "--bytes",
                         "2",
                         "--max-value",
                         "-3",
                         "--header-value6",
                         "-5",
                         "--generation-method",
                         "",
                         "-p",
                         "-f",
                         "--colour",
                         "interleaved",
                         "--one-based",
                         "--dtype",
                         ">u2",
                         "--fortran-order"});
  // Stops here if the line was refused, because the optionals dereferenced below would then be
  // empty.
  ASSERT_EQ(parsed.status, -1) << parsed.err;
  const Options& o = parsed.options;
  EXPECT_EQ(o.from.format, Format::kCsv);
  EXPECT_TRUE(o.from.gzip);
  // 0.5 is exact in binary, so comparing for equality is sound.
  EXPECT_EQ(*o.scale, 0.5);
  EXPECT_EQ(o.blockx, 4);
  EXPECT_EQ(o.blocky, 2);
  EXPECT_TRUE(o.merge && o.pad && o.force && o.onebased && o.fortranorder);
  EXPECT_EQ(o.bytes, 2);
  EXPECT_EQ(*o.maxvalue, -3);
  EXPECT_EQ(*o.headervalue6, -5);
  // An option that was not given stays empty instead of becoming 0, so a 0 given on purpose can be
  // told apart.
  EXPECT_FALSE(o.headervalue8.has_value());
  // An empty generation method that was given differs from one left out; the presence check must
  // precede the dereference in the next line.
  ASSERT_TRUE(o.generationmethod.has_value());
  EXPECT_EQ(*o.generationmethod, "");
  EXPECT_EQ(o.colour, Colour::kInterleaved);
  EXPECT_EQ(o.dtype, ">u2");
  // --version succeeds without INPUT and OUTPUT, which are otherwise required.
  EXPECT_EQ(Parse({"--version"}).status, 0);
}

TEST(Formats, ExtensionsNameFormatsIgnoringCaseAndGzipOnlyForText) {
  struct Case {
    const char* name;
    Format format;
    bool gzip;
  };
  // Only the end of the last path component counts: dir.csv/x has no extension, x.tar.csv is csv,
  // and .csv is a bare name without one. A .gz is taken off only before a text format, so x.npy.gz
  // names no format at all.
  const Case cases[] = {
      {"a.ts", Format::kTrainingSet, false}, {"dir.cb/x.CB", Format::kCodebook, false},
      {"x.tar.csv", Format::kCsv, false},    {"x.csv.gz", Format::kCsv, true},
      {"x.TXT.GZ", Format::kTxt, true},      {"l.labels.gz", Format::kLabels, true},
      {"x.npy.gz", Format::kNone, false},    {"x.gz", Format::kNone, false},
      {".csv", Format::kNone, false},        {"dir.csv/x", Format::kNone, false},
      {"x.u8bin", Format::kU8bin, false},    {"x.pnm", Format::kPnm, false}};
  for (const Case& c : cases) {
    const FileFormat format = FormatOfName(c.name);
    EXPECT_EQ(format.format, c.format) << c.name;
    // Checked for names without a format too: x.npy.gz and x.gz must not report gzip.
    EXPECT_EQ(format.gzip, c.gzip) << c.name;
  }
}
