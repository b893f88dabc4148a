/*
 * Checks integers made of 64-bit limbs against known values: their decimal text, their arithmetic
 * across limb borders and their rounding to double. Text runs DecimalText and checks the length it
 * returns on the way, while Power builds the values that sit on limb and sign borders. The
 * rounding test also uses Text to print a value that fails.
 */
#include "cb/dissimilarity/wideint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

template <int Limbs>
std::string Text(const WideInt<Limbs>& value) {
  char text[WideTextSize<Limbs>()];
  const int length = DecimalText(value, text);
  EXPECT_EQ(length, static_cast<int>(std::string(text).size()));
  return text;
}

// 2^bits as a wide integer.
template <int Limbs>
WideInt<Limbs> Power(int bits) {
  // The top bit is the sign, so with two limbs a shift by 127 gives -2^127, the most negative
  // value.
  return WideInt<Limbs>::Of(1).ShiftedLeft(bits);
}

TEST(WideInt, DecimalTextAtChunkAndWidthLimits) {
  const Int128 ten19 = static_cast<Int128>(10000000000000000000ULL);
  EXPECT_EQ(Text(WideInt<2>::Of(0)), "0");
  EXPECT_EQ(Text(WideInt<2>::Of(-1)), "-1");
  EXPECT_EQ(Text(WideInt<2>::Of(ten19 - 1)), "9999999999999999999");
  EXPECT_EQ(Text(WideInt<2>::Of(ten19)), "10000000000000000000");
  // 10^38 + 7 still fits below 2^127 (about 1.7 x 10^38); its lower 19 digits are eighteen zeros
  // and a 7, so the inner zeros must be written out.
  EXPECT_EQ(Text(WideInt<2>::Of(ten19 * ten19 + 7)), "100000000000000000000000000000000000007");
  EXPECT_EQ(Text(Power<2>(64)), "18446744073709551616");
  EXPECT_EQ(Text(Power<2>(127)), "-170141183460469231731687303715884105728");
  EXPECT_EQ(Text(Power<2>(127) - WideInt<2>::Of(1)), "170141183460469231731687303715884105727");
  EXPECT_EQ(Text(Power<3>(191) - WideInt<3>::Of(1)),
            "3138550867693340381917894711603833208051177722232017256447");
  EXPECT_EQ(Text(Power<3>(191)), "-3138550867693340381917894711603833208051177722232017256448");
  EXPECT_EQ(Text(Power<8>(511) - WideInt<8>::Of(1)),
            "67039039649712985497870124991029230637396829102961966888617807218608820150367734884"
            "00937149083451713845015929093243025426876941405973284973216824503042047");
  char text[WideTextSize<2>()];
  // The cast comes before the product, which passes 2^64 and would wrap in 64 bits.
  DecimalText(static_cast<Int128>(4) * 18446744065119617025ULL, text);
  EXPECT_STREQ(text, "73786976260478468100");
}

TEST(WideInt, ArithmeticKeepsSignsAcrossLimbs) {
  const WideInt<4> a = WideInt<4>::Of(-3).ShiftedLeft(100);  // -3 x 2^100
  const WideInt<4> b = WideInt<4>::Of(5).ShiftedLeft(70);
  EXPECT_TRUE((a * b) == WideInt<4>::Of(-15).ShiftedLeft(170));
  EXPECT_TRUE((a * a) == WideInt<4>::Of(9).ShiftedLeft(200));
  EXPECT_TRUE((a + a.Negated()).IsZero());
  EXPECT_TRUE(a.IsNegative());
  EXPECT_TRUE((b - a) == WideInt<4>::Of(5).ShiftedLeft(70) + WideInt<4>::Of(3).ShiftedLeft(100));
  // Widening must copy the sign into the new limbs, or a would turn into a large positive number.
  EXPECT_TRUE(a.As<8>().IsNegative());
  EXPECT_TRUE(a.As<8>().As<4>() == a);
}

TEST(WideInt, ToDoubleRoundsToNearestWithTiesToEven) {
  const struct {
    WideInt<3> value;
    double expected;
  } cases[] = {
      {WideInt<3>::Of((Int128{1} << 53) + 1), std::ldexp(1.0, 53)},      // tie, even below
      {WideInt<3>::Of((Int128{1} << 53) + 3), std::ldexp(1.0, 53) + 4},  // tie, even above
      {Power<3>(117) + Power<3>(64), std::ldexp(1.0, 117)},              // tie beyond a limb
      {Power<3>(117) + Power<3>(64) + WideInt<3>::Of(1),                 // just above it: a
       std::ldexp(1.0, 117) + std::ldexp(1.0, 65)},                      // low limb decides
      {Power<3>(117) + WideInt<3>::Of(3).ShiftedLeft(64),
       std::ldexp(1.0, 117) + std::ldexp(1.0, 66)},
      {(Power<3>(117) + Power<3>(64) + WideInt<3>::Of(1)).Negated(),
       -(std::ldexp(1.0, 117) + std::ldexp(1.0, 65))},
      {Power<3>(190), std::ldexp(1.0, 190)},
      {Power<3>(191), -std::ldexp(1.0, 191)},  // the most negative value
      {WideInt<3>::Of(-7), -7.0},
  };
  // A double keeps 53 bits, so at 2^117 neighbours lie 2^65 apart and 2^64 is exactly half a step:
  // alone it rounds down to the even 2^117, with 1 more it rounds up.
  for (const auto& c : cases) EXPECT_EQ(ToDouble(c.value), c.expected) << Text(c.value);
  EXPECT_EQ(ToDouble(Power<8>(500)), std::ldexp(1.0, 500));
}

}  // namespace
