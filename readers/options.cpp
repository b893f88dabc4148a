/*
 * Checks option values from the command line and stores the good ones, reporting problems as text
 * instead of ending the run. An empty result means success, so a caller must test it before
 * relying on the values. Sizes pass through ParseDimensions and ParseSide, which tell malformed
 * text from numbers that are merely too large, because the two get different messages.
 */
#include "readers/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "readers/checkedsize.h"

namespace {

// A positive number, as scanf reads one (leading blanks and a '+' allowed);
// false for anything else. A number beyond 64 bits sets huge.
bool ParseSide(const char* begin, const char* end, std::int64_t& value, bool& huge) {
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  // from_chars takes no leading '+', so it is skipped here; a '-' behind it is refused below.
  if (begin < end && *begin == '+') ++begin;
  const auto result = std::from_chars(begin, end, value);
  // The whole side must be consumed, so "16 " fails on its trailing blank. The test for an empty
  // side comes before *begin is read.
  if (result.ptr != end || begin == end || *begin == '-') return false;
  if (result.ec == std::errc::result_out_of_range) huge = true;
  // Out of range leaves value unset, so huge alone makes such a side acceptable here.
  return result.ec == std::errc() ? value >= 1 : huge;
}

// "AxB" (or "AXB") of two positive numbers; 0 when the text is not of that
// form, else their product, -1 beyond 64 bits (more than an option allows).
std::int64_t ParseDimensions(const std::string& text, std::int64_t& x, std::int64_t& y) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // The split is at the first x: "4x4x4" leaves "4x4" as the second side, which ParseSide refuses.
  const char* separator = std::find_if(begin, end, [](char c) { return c == 'x' || c == 'X'; });
  if (separator == end) return 0;
  bool huge = false;
  if (!ParseSide(begin, separator, x, huge) || !ParseSide(separator + 1, end, y, huge)) return 0;
  return huge ? -1 : SizeProduct({x, y});
}

}  // namespace

std::string SizeOptionError(const std::string& text, const char* option, const char* form,
                            const char* what, int& x, int& y) {
  std::int64_t a = 0, b = 0;
  const std::int64_t product = ParseDimensions(text, a, b);
  if (product == 0)
    return std::string(option) + " needs " + form + " with two positive numbers, not " + text;
  if (product < 0 || product > std::numeric_limits<int>::max())
    return std::string(option) + " " + text + ": " + what + " may hold at most 2147483647 pixels" +
           (product > 0 ? ", not " + std::to_string(product) : std::string());
  // Both sides are at least 1, so neither exceeds the product and the casts fit. 65536x32768 makes
  // 2147483648 and is refused above by one pixel, with x and y untouched.
  x = static_cast<int>(a);
  y = static_cast<int>(b);
  return std::string();
}

std::string FormatOptionError(const std::string& text, const char* option, FileFormat& format) {
  if (text.empty()) return std::string();
  // An unknown name still overwrites format, with a value whose format is kNone.
  format = FormatOfOption(text.c_str());
  if (format.format == Format::kNone) return "unknown format: " + std::string(option) + " " + text;
  return std::string();
}

std::string ScaleOptionError(const std::string& text, double value, Options& options) {
  if (options.binary) return "--binary and --scale exclude each other";
  // NaN compares false with 0, so the finite test is what catches it.
  if (!std::isfinite(value) || value <= 0) return "--scale needs a positive number, not " + text;
  options.scale = value;
  return std::string();
}

std::string TableOptionsError(const std::string& freqcolumn, const std::string& namecolumn,
                              bool header, bool noheader, Options& options) {
  // The columns are stored before the header flags are compared, so they change even when an error
  // is returned.
  options.freqcolumn = Text(freqcolumn.c_str(), freqcolumn.size());
  options.namecolumn = Text(namecolumn.c_str(), namecolumn.size());
  if (header && noheader) return "--header and --no-header exclude each other";
  if (header) options.header = HeaderRow::kPresent;
  if (noheader) options.header = HeaderRow::kAbsent;
  return std::string();
}
