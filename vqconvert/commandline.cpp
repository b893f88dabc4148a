/*
 * Turns the command line of vqconvert into Options. CLI11 parses the arguments into a CommandLine
 * record, while plain switches go straight into Options; three further steps then check the values
 * and copy them over. Each step returns -1 to go on or an exit status to stop with, so a bad
 * argument ends the parse with a message and a status for the caller. The order of the steps
 * decides which of several bad arguments is reported.
 */
#include "vqconvert/commandline.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <string>

#include "readers/failure.h"
#include "readers/formats/npyformat.h"

namespace {

constexpr const char* kDescription =
    "vqconvert: converts vectors, images, labels and partitionings to and from the\n"
    "file formats of vqstat: vqconvert [options] INPUT OUTPUT, or vqconvert --info FILE.";

// This text is the end of the --help output and states the defaults and formats users rely on, so
// a change of behaviour in the options has to be repeated here by hand.
constexpr const char* kFooter =
    R"(Formats, by extension (--from / --to name one by its extension without dot):
  .ts .cb       training set, codebook (version 2 written; versions 0 to 2 read)
  .pa           partitioning (with --training-set; from or to labels)
  .csv .tsv .txt  text table: one vector per line; .txt columns are separated
                by blanks or tabs; a further .gz means gzip
  .npy          NumPy array of shape (n, d) or (n, BY, BX); bool, int8..int64,
                uint8..uint64, float32, float64; either byte order; C or Fortran
  .fvecs .ivecs .bvecs .fbin .u8bin .i8bin   ANN benchmark formats
  .pgm .ppm .pnm .png   images (P2, P5, P3, P6, PNG)
  .labels       one partition label per line (also .txt/.csv to or from .pa)

Choices:
  Images are cut into BXxBY blocks (default 4x4), each block a vector of its
  rows one after the other, blocks in row-major order. Colour images go by
  planes (all red blocks, then green, then blue) unless --colour interleaved
  (a vector holds the red, green and blue samples of each pixel in turn).
  Sides that are not multiples of the block are refused unless --pad, which
  extends the image by copying its last column and row. PNG alpha is dropped.
  BytesPerElement: from a .ts/.cb input its own, else the fewest bytes that
  hold every element (1 up to 255, 2 up to 65535, 3 up to 16777215, else 4;
  any negative element needs 4). MaxValue: from a .ts/.cb input its own, from
  an image its maxval, else the largest element.
  A text table's first row is a header when a field is neither empty nor a
  number (--header / --no-header decide instead). Columns named freq or
  frequency and name hold frequencies and names unless --freq-column /
  --name-column name others (by header name, or by number from 1).
  "-" is standard input or output; the format must then be given with
  --from / --to. Native files through "-" are read and written whole.

Exit status: 0 success, 1 error, 2 usage error.)";

// Returns the status instead of exiting, so that a check can report and stop in one return
// statement.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "vqconvert: %s\nTry 'vqconvert --help' for more information.\n",
               message.c_str());
  return kStatusUsage;
}

Text ToText(const std::string& text) { return Text(text.c_str(), text.size()); }

// Standard output as the failure path words it: the help is longer than the
// stream's buffer, and a write that fails on the way keeps no reason.
int PrintOut(const std::string& text) {
  // The flush is part of the check: fwrite may only have filled the stream's buffer, and an error
  // of the device would then show up first in fflush.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    FailStandardOutput(errno);
  return kStatusSuccess;
}

// A block or image size (SizeOptionError); -1 when it is good.
int ParseSize(const std::string& text, const char* option, const char* form, const char* what,
              int& x, int& y) {
  const std::string problem = SizeOptionError(text, option, form, what, x, y);
  // -1 cannot be mistaken for an exit status, as those used here are 0, 1 and 2.
  return problem.empty() ? -1 : UsageError(problem);
}

// The arguments as CLI11 leaves them, before they are checked and taken into
// the options; the option records tell whether a value was given.
struct CommandLine {
  // An empty string stands for an option that was not given.
  std::string input, output, info, from, to, block, generationmethod, freqcolumn, namecolumn;
  std::string colour, imagesize, trainingset, codebook, dtype;  // colour "": planes, not given
  double scale = 0;
  // For bytes and channels 0 means not given. For the other three 0 is a possible value, so their
  // option records are asked instead.
  int bytes = 0, maxvalue = 0, headervalue6 = 0, headervalue8 = 0, channels = 0;
  bool header = false, noheader = false;
  // The records belong to the CLI::App and are valid only while it exists; ParseCommandLine keeps
  // both in the same scope.
  CLI::Option* scaleoption = nullptr;
  CLI::Option* maxoption = nullptr;
  CLI::Option* methodoption = nullptr;
  CLI::Option* h6option = nullptr;
  CLI::Option* h8option = nullptr;
};

// CLI11 keeps references to the variables named here and fills them during the parse, so line and
// options must outlive the call to app.parse. Switches that need no check are bound to options
// directly; the rest goes to line first.
void DeclareOptions(CLI::App& app, CommandLine& line, Options& options) {
  app.add_option("INPUT", line.input, "file to convert (\"-\": standard input)");
  app.add_option("OUTPUT", line.output, "file to write (\"-\": standard output)");
  app.add_option("-i,--info", line.info, "print the header fields, counts and ranges of FILE")
      ->type_name("FILE");
  app.add_option("--from", line.from, "format of INPUT (an extension: csv, npy, ts, ...)")
      ->type_name("FORMAT");
  app.add_option("--to", line.to, "format of OUTPUT")->type_name("FORMAT");
  // The option record is kept besides the number, because the check of the scale also needs the
  // text as it was typed.
  line.scaleoption = app.add_option("-s,--scale", line.scale,
                                    "multiply every value by S and round to nearest, ties to even "
                                    "(needed for real values)")
                         ->type_name("S");
  app.add_option("-b,--block", line.block, "block size: vector shape, or image block (default 4x4)")
      ->type_name("BXxBY");
  app.add_flag("-m,--merge", options.merge, "merge equal vectors, summing their frequencies");
  app.add_option("--bytes", line.bytes, "BytesPerElement of a .ts/.cb, 1 to 4")->type_name("N");
  line.maxoption =
      app.add_option("--max-value", line.maxvalue, "MaxValue of a .ts/.cb, or an image's maxval")
          ->type_name("N");
  line.methodoption = app.add_option("--generation-method", line.generationmethod,
                                     "generation-method line of a .ts/.cb")
                          ->type_name("TEXT");
  line.h6option =
      app.add_option("--header-value6", line.headervalue6, "the sixth (reserved) header value")
          ->type_name("N");
  line.h8option =
      app.add_option("--header-value8", line.headervalue8, "the eighth (reserved) header value")
          ->type_name("N");
  app.add_option("--freq-column", line.freqcolumn, "text table column of frequencies")
      ->type_name("COLUMN");
  app.add_option("--name-column", line.namecolumn, "text table column of vector names")
      ->type_name("COLUMN");
  app.add_flag("--header", line.header, "the first row of a text table names the columns");
  app.add_flag("--no-header", line.noheader, "the first row of a text table is data");
  app.add_flag("--one-based", options.onebased, "labels count from 1 (default: from 0)");
  app.add_option("-t,--training-set", line.trainingset,
                 "the set a labels file or a partitioning belongs to")
      ->type_name("FILE");
  app.add_option("-c,--codebook", line.codebook,
                 "quantize the input image: each block becomes its nearest code vector")
      ->type_name("FILE");
  app.add_flag("-p,--pad", options.pad, "pad an image by copying its edges to whole blocks");
  app.add_option("--colour,--color", line.colour,
                 "colour images as planes (default) or interleaved")
      ->type_name("HOW");
  app.add_option("--image-size", line.imagesize, "size of the image a set of blocks came from")
      ->type_name("WxH");
  app.add_option("--channels", line.channels, "channels of that image: 1 or 3")->type_name("N");
  app.add_option("--dtype", line.dtype, ".npy element type (int32, <u2, >f8, ...; default <i4)")
      ->type_name("TYPE");
  app.add_flag("--fortran-order", options.fortranorder, "write a .npy in Fortran order");
  app.add_flag("--binary", options.binary,
               "binary data: elements 0 and 1 (or bool) become the 0 and 1000000 of vqstat's "
               "binary measures");
  app.add_flag("-f,--force", options.force, "replace an existing output file");
}

// -1 when the arguments parse; otherwise the status after --help, --version
// or a usage error.
int ParseArguments(CLI::App& app, int argc, const char* const* argv) {
  // CLI11 reports help and version requests as exceptions derived from ParseError. Their handlers
  // must therefore come before the general one, or --help would end as a usage error.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    return PrintOut(app.help());
  } catch (const CLI::CallForAllHelp&) {
    return PrintOut(app.help());
  } catch (const CLI::CallForVersion& version) {
    // The exception's text is the version string set in ParseCommandLine.
    return PrintOut(std::string(version.what()) + "\n");
  } catch (const CLI::ParseError& error) {
    return UsageError(error.what());
  }
  return -1;
}

// The names, the formats and the values of the set; -1 when they are good.
// The checks run in one order (these, then TakeTableAndImage, then
// CheckStandardStreams): of several bad arguments the first is named.
int TakeNamesAndValues(const CommandLine& line, Options& options) {
  options.input = ToText(line.input);
  options.output = ToText(line.output);
  options.info = ToText(line.info);
  if (!line.info.empty()) {
    // CLI11 fills positional arguments in the order of their declaration, so a single file name
    // given next to --info lands in INPUT, the one tested here.
    if (!line.input.empty()) return UsageError("--info takes one file and no INPUT or OUTPUT");
  } else if (line.input.empty() || line.output.empty()) {
    return UsageError("INPUT and OUTPUT are required (or --info FILE)");
  }
  // Each check returns an empty string when the value is good and stores the result in options. A
  // later check runs only while problem is still empty, so the first message is kept.
  std::string problem = FormatOptionError(line.from, "--from", options.from);
  if (problem.empty()) problem = FormatOptionError(line.to, "--to", options.to);
  if (problem.empty() && line.scaleoption->count() > 0)
    problem = ScaleOptionError(line.scaleoption->as<std::string>(), line.scale, options);
  if (problem.empty() && !line.block.empty())
    problem =
        SizeOptionError(line.block, "--block", "BXxBY", "a block", options.blockx, options.blocky);
  if (!problem.empty()) return UsageError(problem);
  // 0 is the value of an option not given and passes; of the others only 1 to 4 are accepted.
  if (line.bytes != 0 && (line.bytes < 1 || line.bytes > 4))
    return UsageError("--bytes must be 1, 2, 3 or 4, not " + std::to_string(line.bytes));
  options.bytes = line.bytes;
  // The count tells --max-value 0 from no option at all. Without the option the field keeps the
  // value Options started with, and the two header values and the generation method below work the
  // same way.
  if (line.maxoption->count() > 0) options.maxvalue = line.maxvalue;
  if (line.h6option->count() > 0) options.headervalue6 = line.headervalue6;
  if (line.h8option->count() > 0) options.headervalue8 = line.headervalue8;
  if (line.methodoption->count() > 0) options.generationmethod = ToText(line.generationmethod);
  return -1;
}

// The text table's columns and header row, the image's layout, the companion
// files and the .npy type; -1 when they are good.
int TakeTableAndImage(const CommandLine& line, Options& options) {
  // Checks the two column names and the two header switches together and stores the outcome in
  // options.
  const std::string problem =
      TableOptionsError(line.freqcolumn, line.namecolumn, line.header, line.noheader, options);
  if (!problem.empty()) return UsageError(problem);
  if (!line.colour.empty() && line.colour != "planes" && line.colour != "interleaved")
    return UsageError("--colour must be planes or interleaved, not " + line.colour);
  // An option not given leaves the string empty and ends as planes. The next line records whether
  // a choice was made, so that an explicit planes can still be told from the default.
  options.colour = line.colour == "interleaved" ? Colour::kInterleaved : Colour::kPlanes;
  options.colourgiven = !line.colour.empty();
  if (!line.imagesize.empty()) {
    const int status = ParseSize(line.imagesize, "--image-size", "WxH", "an image",
                                 options.imagewidth, options.imageheight);
    // Here the message has been printed already, so the status is only passed on; -1 means that
    // width and height are set.
    if (status >= 0) return status;
  }
  if (line.channels != 0 && line.channels != 1 && line.channels != 3)
    return UsageError("--channels must be 1 or 3, not " + std::to_string(line.channels));
  options.channels = line.channels;
  options.trainingset = ToText(line.trainingset);
  options.codebook = ToText(line.codebook);
  if (!line.dtype.empty()) {
    // The parsed type serves only to check the name and is then dropped. Options carries the name
    // as text, empty when the option was not given.
    NpyType type;
    if (!ParseNpyTypeName(line.dtype.c_str(), type))
      return UsageError("unknown --dtype " + line.dtype +
                        " (bool, int8..int64, uint8..uint64, float32, float64, or <i4, >u2, "
                        "...)");
  }
  options.dtype = ToText(line.dtype);
  return -1;
}

// Standard input and output need a format, and serve one file each.
int CheckStandardStreams(const CommandLine& line, const Options& options) {
  // The name "-" has no extension to tell the format, so --from or --to must do it. With --info
  // there is no output, and only the input format matters.
  if (line.info.empty()) {
    if (line.input == "-" && options.from.format == Format::kNone)
      return UsageError("reading standard input needs --from FORMAT");
    if (line.output == "-" && options.to.format == Format::kNone)
      return UsageError("writing standard output needs --to FORMAT");
  } else if (line.info == "-" && options.from.format == Format::kNone) {
    return UsageError("--info - needs --from FORMAT");
  }
  const bool stdinused = line.input == "-" || line.info == "-";
  // Once one of the two names is "-", their being equal means that both are. So -t - is refused
  // together with INPUT "-", and so is -t - with -c -, while -t - alone is accepted. An output of
  // "-" does not count, as it uses the other stream.
  if ((line.trainingset == "-" || line.codebook == "-") &&
      (stdinused || line.trainingset == line.codebook))
    return UsageError("standard input can serve one file only");
  return -1;
}

}  // namespace

// Returns -1 when options is complete and the program should go on; otherwise the exit status,
// after help, version or an error message has been printed. In that case options may be filled
// only in part.
int ParseCommandLine(int argc, const char* const* argv, Options& options) {
  CLI::App app{kDescription, "vqconvert"};
  app.footer(kFooter);
  app.set_version_flag("-V,--version", std::string("vqconvert ") + kVqconvertVersion);
  app.get_formatter()->column_width(30);
  CommandLine line;
  // Both line and options must exist before this call, since the parse writes into them through
  // the references bound here.
  DeclareOptions(app, line, options);
  if (const int status = ParseArguments(app, argc, argv); status != -1) return status;
  if (const int status = TakeNamesAndValues(line, options); status != -1) return status;
  if (const int status = TakeTableAndImage(line, options); status != -1) return status;
  // Comes last because it needs the formats that TakeNamesAndValues has stored in options.
  return CheckStandardStreams(line, options);
}
