/*
 * Writes JSON as it is produced, keeping for each nesting depth whether the container is compact
 * and still empty. Keys and values pass through BeforeValue, which derives commas, line breaks and
 * indentation from those flags. Inside an object the caller must alternate Key and one value, and
 * must pair each opening with its closing call.
 */
#include "vqeval/jsonwriter.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

namespace {

// A JSON value type whose blocks (strings included) go through the memory
// accounting like every other block of the tool.
template <typename T>
using JsonAllocator = Counted<T, "vqconvert">;
using CountedJson = nlohmann::basic_json<std::map, std::vector, Text, bool, std::int64_t,
                                         std::uint64_t, double, JsonAllocator>;

// Printable ASCII without quote or backslash stands in a JSON string as it is:
// the text nlohmann-json writes too, without building a value for it.
bool Plain(std::string_view text) {
  // Where char is signed, bytes from 0x80 up are negative and fail the first test, so text beyond
  // ASCII goes to the library either way.
  for (const char c : text) {
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace

Text JsonString(std::string_view text) {
  return CountedJson(Text(text.data(), text.size()))
      .dump(-1, ' ', false, CountedJson::error_handler_t::replace);
}

DoubleText JsonDouble(double value) {
  DoubleText result{};
  if (!std::isfinite(value)) {
    std::memcpy(result.text, "null", 4);
    result.length = 4;
    return result;
  }
  // Three bytes are held back: two for ".0" and one for the zero that ends the strpbrk search,
  // present because the buffer starts zeroed. So 3.0 is written "3" and becomes "3.0", while
  // "1e+20" stays.
  const auto [end, error] = std::to_chars(result.text, result.text + sizeof result.text - 3, value);
  assert(error == std::errc());
  result.length = static_cast<std::size_t>(end - result.text);
  if (std::strpbrk(result.text, ".e") == nullptr) {
    std::memcpy(end, ".0", 2);
    result.length += 2;
  }
  return result;
}

void JsonWriter::Open(char bracket, bool compact) {
  BeforeValue();
  assert(depth_ + 1 < kDeepest);
  out_.Put(bracket);
  ++depth_;
  compact_[depth_] = compact || !pretty_ || compact_[depth_ - 1];
  empty_[depth_] = true;
}

void JsonWriter::Close(char bracket) {
  assert(depth_ > 0);
  // An empty container closes on the line it opened, as "[]"; otherwise the bracket stands one
  // level left of the members.
  if (!compact_[depth_] && !empty_[depth_]) {
    out_.Put('\n');
    for (int i = 1; i < depth_; ++i) Raw("  ");
  }
  --depth_;
  out_.Put(bracket);
}

void JsonWriter::BeforeValue() {
  // The key has already placed the comma and indentation for the pair, so its value follows
  // directly.
  if (afterkey_) {
    afterkey_ = false;
    return;
  }
  if (depth_ == 0) return;
  if (!empty_[depth_]) out_.Put(',');
  if (compact_[depth_]) {
    if (!empty_[depth_]) out_.Put(' ');
  } else {
    out_.Put('\n');
    for (int i = 0; i < depth_; ++i) Raw("  ");
  }
  empty_[depth_] = false;
}

void JsonWriter::Quoted(std::string_view text) {
  if (Plain(text)) {
    out_.Put('"');
    Raw(text);
    out_.Put('"');
  } else {
    Raw(JsonString(text));
  }
}

void JsonWriter::Key(std::string_view key) {
  BeforeValue();
  Quoted(key);
  Raw(": ");
  afterkey_ = true;
}

void JsonWriter::String(std::string_view text) {
  BeforeValue();
  Quoted(text);
}

void JsonWriter::Integer(std::int64_t value) {
  char text[24];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  IntegerText(std::string_view(text, static_cast<std::size_t>(end - text)));
}

void JsonWriter::IntegerText(std::string_view digits) {
  BeforeValue();
  Raw(digits);
}

void JsonWriter::Double(double value) {
  BeforeValue();
  const DoubleText text = JsonDouble(value);
  Raw(std::string_view(text.text, text.length));
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  Raw(value ? "true" : "false");
}

void JsonWriter::Null() {
  BeforeValue();
  Raw("null");
}
