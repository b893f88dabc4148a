// The rules that turn input values into the signed 32-bit elements of a set,
// and the element widths of the codebook format.
#pragma once

#include <cstdint>
#include <optional>

// What a BytesPerElement of 1 to 4 can hold: the reader takes 1 to 3 bytes as
// an unsigned number and 4 bytes as a signed 32-bit one.
struct ElementLimits {
  std::int64_t min;
  std::int64_t max;
};
ElementLimits LimitsOfBytes(int bytes);

// The fewest bytes per element that hold every value from min to max: 1 up to
// 255, 2 up to 65535, 3 up to 16777215, else 4; a negative min needs 4.
int BytesForRange(std::int64_t min, std::int64_t max);

// Conversion of a value: without a scale only whole numbers in the 32-bit
// range pass; with one, value x scale rounded to nearest with ties to even.
struct ValueRules {
  std::optional<double> scale;
  int bytes = 0;        // 0: any 32-bit value; 1 to 4: what that width holds
  bool binary = false;  // 0 and 1 become 0 and 1000000 (a set bit); any other is refused
};

// Largest absolute change and sum of squared changes that rounding made.
struct RoundingLoss {
  double largest = 0;
  double sumofsquares = 0;
  std::int64_t values = 0;
};

// The shortest text that reads back as the same double ("1.5", "1e+20").
struct RealText {
  char text[32];
};
RealText FormatReal(double value);

// A number written as text, the whole of [begin, end): an integer (optional
// sign and decimal digits, within 64 bits) or a real number ("1.5", "-2e3",
// "inf", "nan"; a leading '+' allowed); kNone for anything else.
enum class NumberKind { kNone, kInteger, kReal };
struct ParsedNumber {
  NumberKind kind = NumberKind::kNone;
  std::int64_t integer = 0;
  double real = 0;
};
ParsedNumber ParseNumber(const char* begin, const char* end);
