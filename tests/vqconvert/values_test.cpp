/*
 * Checks how ParseNumber sorts text into integers, reals and non-numbers, and which byte width is
 * chosen for a range of element values. Both tests run through a table of cases, and a failing
 * check prints the case it belongs to.
 */
#include "readers/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

// The whole text must be a number, so a leading blank or trailing letters give kNone. A point or
// an exponent makes a real even of a whole value, and so does an integer one past the signed
// 64-bit range. Exponents too large give infinity, those too small give 0.
TEST(Values, ParseNumberTellsIntegersRealsAndText) {
  struct Case {
    const char* text;
    NumberKind kind;
    double value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"42", NumberKind::kInteger, 42},
      {"-7", NumberKind::kInteger, -7},
      {"+3", NumberKind::kInteger, 3},
      {"007", NumberKind::kInteger, 7},  // decimal, not octal
      {"9223372036854775807", NumberKind::kInteger, 9223372036854775807.0},
      {"-9223372036854775808", NumberKind::kInteger, -9223372036854775808.0},
      {"9223372036854775808", NumberKind::kReal, 9223372036854775808.0},
      {"1.5", NumberKind::kReal, 1.5},
      {"-2e3", NumberKind::kReal, -2000},
      {"+1.0", NumberKind::kReal, 1},
      {"3.000000000000000000e+00", NumberKind::kReal, 3},
      {"inf", NumberKind::kReal, inf},
      {"1e400", NumberKind::kReal, inf},
      {"-1e400", NumberKind::kReal, -inf},
      {"1e-400", NumberKind::kReal, 0},
      {"", NumberKind::kNone, 0},
      {"-", NumberKind::kNone, 0},
      {"+-1", NumberKind::kNone, 0},
      {"1,5", NumberKind::kNone, 0},
      {"0x10", NumberKind::kNone, 0},
      {" 1", NumberKind::kNone, 0},
      {"12abc", NumberKind::kNone, 0},
  };
  for (const Case& c : cases) {
    ParsedNumber number = ParseNumber(c.text, c.text + std::strlen(c.text));
    ASSERT_EQ(number.kind, c.kind) << c.text;
    if (c.kind == NumberKind::kInteger) {
      // Both sides are rounded to double: 9223372036854775807 becomes 2 to the power 63 on each
      // side and compares equal.
      EXPECT_EQ(static_cast<double>(number.integer), c.value) << c.text;
    } else if (c.kind == NumberKind::kReal) {
      EXPECT_EQ(number.real, c.value) << c.text;
    }
  }
  ParsedNumber nan = ParseNumber("nan", "nan" + 3);
  EXPECT_EQ(nan.kind, NumberKind::kReal);
  // NaN is unequal to itself, so it could not be a row checked with EXPECT_EQ above.
  EXPECT_TRUE(std::isnan(nan.real));
}

// Widths of one to three bytes are unsigned, so any negative minimum takes four: -1 to 0 needs 4,
// while 0 to 65535 needs 2 and 65536 moves on to 3.
TEST(Values, WidthsAreTheFewestBytesTheReaderTakesBackUnchanged) {
  struct Case {
    std::int64_t min, max;
    int bytes;
  };
  const Case cases[] = {{0, 0, 1},     {5, 255, 1},       {0, 256, 2},      {0, 65535, 2},
                        {0, 65536, 3}, {0, 16777215, 3},  {0, 16777216, 4}, {-1, 0, 4},
                        {-5, 3, 4},    {0, 2147483647, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(BytesForRange(c.min, c.max), c.bytes) << c.min << ".." << c.max;
    const ElementLimits limits = LimitsOfBytes(c.bytes);
    EXPECT_LE(limits.min, c.min);
    EXPECT_GE(limits.max, c.max);
  }
  EXPECT_EQ(LimitsOfBytes(4).min, std::numeric_limits<int>::min());
}
