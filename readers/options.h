// The settings of one vqconvert run, as the command line gives them; vqeval
// fills the reading ones (format, scale, block, table columns, image cutting,
// labels) with the same meaning.
#pragma once

#include <optional>
#include <string>

#include "readers/counted.h"
#include "readers/formats/formats.h"

// How a colour image becomes vectors: one plane after the other, each cut into
// blocks of its own (vectors of BX x BY elements), or the samples of a pixel
// side by side (vectors of BX x BY x 3 elements, BlockSizeX = 3 x BX).
enum class Colour { kPlanes, kInterleaved };

// Whether the first row of a text table names its columns.
enum class HeaderRow { kDetect, kPresent, kAbsent };

struct Options {
  Text input;       // "-": standard input
  Text output;      // "-": standard output
  Text info;        // --info FILE; empty when not given
  FileFormat from;  // kNone: from the input's extension
  FileFormat to;    // kNone: from the output's extension

  std::optional<double> scale;
  int blockx = 0;  // 0: not given
  int blocky = 0;
  bool merge = false;
  bool onebased = false;
  bool force = false;
  bool pad = false;
  bool binary = false;  // 0/1 (and bool) elements read as 0/1000000

  int bytes = 0;  // BytesPerElement; 0: from the data
  std::optional<int> maxvalue;
  std::optional<int> headervalue6;
  std::optional<int> headervalue8;
  std::optional<Text> generationmethod;

  Text freqcolumn;  // a header name or a column number from 1; empty: none
  Text namecolumn;
  HeaderRow header = HeaderRow::kDetect;

  Colour colour = Colour::kPlanes;
  bool colourgiven = false;  // --colour named the layout (else it may be inferred)
  int imagewidth = 0;        // --image-size; 0: not given
  int imageheight = 0;
  int channels = 0;  // 0: not given

  Text trainingset;  // --training-set
  Text codebook;     // --codebook

  Text dtype;  // .npy output element type; empty: int32, little-endian
  bool fortranorder = false;
};

// The value of a size option of a command line (--block, --image-size):
// "AxB" (or "AXB") of two positive numbers, each after optional blanks and a
// '+', that hold at most 2147483647 pixels together. Sets x and y and returns
// an empty text; otherwise the usage message, "<option> needs <form> with two
// positive numbers, not <text>" or "<option> <text>: <what> may hold at most
// 2147483647 pixels, not <product>" (the product left out beyond 64 bits).
std::string SizeOptionError(const std::string& text, const char* option, const char* form,
                            const char* what, int& x, int& y);

// The checks below take a value of the command line into options: each
// returns an empty text when it is good, otherwise the usage message.

// --from FORMAT (or another option naming a format by its extension) into
// format; an empty text leaves format as it is. "unknown format: <option>
// <text>" when no format has that name.
std::string FormatOptionError(const std::string& text, const char* option, FileFormat& format);

// A --scale that was given, as its text and the value parsed from it, into
// options.scale: "--binary and --scale exclude each other" with
// options.binary, else "--scale needs a positive number, not <text>" unless
// the value is positive and finite.
std::string ScaleOptionError(const std::string& text, double value, Options& options);

// The text table's columns of frequencies and names (empty: none) and its
// header row: --header and --no-header exclude each other.
std::string TableOptionsError(const std::string& freqcolumn, const std::string& namecolumn,
                              bool header, bool noheader, Options& options);
