/*
 * Holds the ranges of the element widths and the conversions between numbers and text.
 * BytesForRange searches the ranges of LimitsOfBytes, and ParseNumber tries a 64-bit integer
 * before it falls back to a double.
 */
#include "readers/values.h"

#include <charconv>
#include <cstdlib>
#include <limits>

#include "readers/counted.h"

ElementLimits LimitsOfBytes(int bytes) {
  switch (bytes) {
    case 1:
      return {0, 255};
    case 2:
      return {0, 65535};
    case 3:
      return {0, 16777215};
    // Width 0, which stands for no restriction in ValueRules, lands here with 4 and gets the full
    // signed range.
    default:
      return {std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
  }
}

int BytesForRange(std::int64_t min, std::int64_t max) {
  if (min < 0) return 4;
  // For 0 to 300, one byte stops at 255 and two reach 65535, so the result is 2.
  for (int bytes = 1; bytes < 4; ++bytes) {
    if (max <= LimitsOfBytes(bytes).max) return bytes;
  }
  return 4;
}

RealText FormatReal(double value) {
  RealText result;
  auto [end, error] = std::to_chars(result.text, result.text + sizeof result.text - 1, value);
  // A failed conversion gives an empty text, still terminated.
  if (error != std::errc()) end = result.text;
  *end = '\0';
  return result;
}

ParsedNumber ParseNumber(const char* begin, const char* end) {
  ParsedNumber number;
  const char* p = begin;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  const char* digits = p;
  std::uint64_t value = 0;
  // Up to 19 digits cannot overflow 64 unsigned bits.
  const char* last = end - p > 19 ? p + 19 : end;
  for (; p < last && static_cast<unsigned>(*p - '0') < 10; ++p)
    value = value * 10 + static_cast<unsigned>(*p - '0');
  // A 20th digit leaves p short of end, so the text goes on to the real-number path, even if it
  // only has leading zeros.
  if (p == end && p > digits) {
    // The negative side reaches one further: -9223372036854775808 is still an integer.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (value <= limit) {
      number.kind = NumberKind::kInteger;
      number.integer =
          negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
      return number;
    }
  }
  // Real numbers, and integers beyond 64 bits as the nearest double.
  const char* start = begin < end && *begin == '+' ? begin + 1 : begin;
  // from_chars accepts no leading '+', so one was skipped; a second sign, as in "+-5", is refused
  // here.
  if (start < end && (*start == '+' || *start == '-') && start != begin) return number;
  double real = 0;
  auto [stop, error] = std::from_chars(start, end, real);
  // The whole text must be used: "1.5x" stops at the x and stays kNone.
  if (stop != end || start == end) return number;
  if (error == std::errc::result_out_of_range) {
    // Beyond the range of a double: strtod gives the infinity or the tiny
    // value that stands for it.
    Text copy(start, end);
    real = std::strtod(copy.c_str(), nullptr);
  } else if (error != std::errc()) {
    return number;
  }
  number.kind = NumberKind::kReal;
  number.real = real;
  return number;
}
