/*
 * Checks the JSON output from two sides: the text of single doubles and strings, and a whole
 * document sent through JsonWriter into a temporary file and read back as bytes. DoubleOf and
 * Written turn both into strings. Most expectations are literal text, so a change of spacing,
 * escaping or exponent form fails here; nlohmann::json serves as a second, independent reader for
 * the values.
 */
#include "vqeval/jsonwriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "testsupport.h"

namespace {

// The text a writer puts into a file, written by the function.
template <typename F>
std::string Written(bool pretty, F&& write) {
  TempDir dir;
  const std::string path = dir.file("out.json");
  {
    // The stream and the writer live in an inner scope, so both are gone before ReadBytes opens
    // the path.
    OutputStream out(path.c_str(), false, false);
    JsonWriter json(out, pretty);
    write(json);
    out.Commit();
  }
  return ReadBytes(path);
}

std::string DoubleOf(double value) {
  const DoubleText text = JsonDouble(value);
  return std::string(text.text, text.length);
}

}  // namespace

TEST(JsonDouble, ShortestTextThatReadsBackWithAMarkOfAReal) {
  const std::pair<double, const char*> cases[] = {
      {0.1, "0.1"},
      {1.0, "1.0"},
      {-0.0, "-0.0"},
      {150.9736328125, "150.9736328125"},
      {1e20, "1e+20"},
      {1e-7, "1e-07"},
      {123456789012345680.0, "123456789012345680.0"},  // fixed form where it is shorter
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::nan(""), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  // Comparing text rather than values tells -0.0 from 0.0 and lets NaN and infinity, for which
  // JSON has no number, be checked as null.
  for (const auto& [value, text] : cases) EXPECT_EQ(DoubleOf(value), text) << text;
}

TEST(JsonDouble, EveryDoubleReadsBackExactly) {
  // The fixed seed gives the same words on every run, so a failure can be repeated.
  std::mt19937_64 bits(5);
  for (int i = 0; i < 100000; ++i) {
    double value;
    const std::uint64_t word = bits();
    std::memcpy(&value, &word, sizeof value);
    // A random bit pattern is NaN or infinite about once in 2048 words; those print as null and
    // cannot read back.
    if (!std::isfinite(value)) continue;
    const nlohmann::json parsed = nlohmann::json::parse(DoubleOf(value));
    // A whole number written without a point or exponent would be parsed as an integer and fail
    // here.
    ASSERT_TRUE(parsed.is_number_float()) << DoubleOf(value);
    ASSERT_EQ(parsed.get<double>(), value) << DoubleOf(value);
  }
}

TEST(JsonWriter, StringsEscapedAndTextThatIsNotUtf8Replaced) {
  const std::pair<std::string, std::string> cases[] = {
      {"data.npy", "\"data.npy\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\tline\n\x01", "\"tab\\tline\\n\\u0001\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"bad\xff", "\"bad\xef\xbf\xbd\""},
  };
  for (const auto& [text, json] : cases) {
    // JsonWriter::String and JsonString must give the same text. The byte 0xff cannot occur in
    // UTF-8 and becomes U+FFFD (ef bf bd), while the valid pair c3 a9 passes unescaped.
    EXPECT_EQ(Written(false, [&](JsonWriter& w) { w.String(text); }), json);
    EXPECT_EQ(std::string(JsonString(text)), json);
  }
}

TEST(JsonWriter, IndentsWhatIsNotCompactAndKeepsIntegersWhole) {
  const std::string text = Written(true, [](JsonWriter& json) {
    json.BeginObject();
    json.Key("sqerror");
    // This value is below the least 64-bit integer, so it goes in as text and must come out digit
    // for digit.
    json.IntegerText("-73786976260478468100");
    json.Key("vector");
    // True keeps the array on one line even in an indented document; the object in "rows" does the
    // same inside an array that is spread out.
    json.BeginArray(true);
    json.Integer(std::numeric_limits<std::int64_t>::min());
    json.Integer(2);
    json.EndArray();
    json.Key("rows");
    json.BeginArray();
    json.BeginObject(true);
    json.Key("ok");
    json.Bool(true);
    json.Key("none");
    json.Null();
    json.EndObject();
    json.EndArray();
    json.Key("empty");
    json.BeginArray();
    json.EndArray();
    json.EndObject();
    json.EndLine();
  });
  EXPECT_EQ(text,
            "{\n"
            "  \"sqerror\": -73786976260478468100,\n"
            "  \"vector\": [-9223372036854775808, 2],\n"
            "  \"rows\": [\n"
            "    {\"ok\": true, \"none\": null}\n"
            "  ],\n"
            "  \"empty\": []\n"
            "}\n");
  EXPECT_EQ(nlohmann::json::parse(text)["vector"][1], 2);
}
