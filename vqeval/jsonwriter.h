// JSON text written straight into an output stream, value after value: the
// writer places the commas, line breaks and indentation. Strings are escaped
// by nlohmann-json (bytes that are not UTF-8 become U+FFFD); integers of any
// size are written in full as decimal digits; doubles in the shortest text
// that reads back as the same double (std::to_chars), with ".0" after a whole
// number so that it reads back as a real, and a value that is not finite as
// null. A container opened compact stays on one line with its contents.
#pragma once

#include <cstdint>
#include <string_view>

#include "readers/counted.h"
#include "readers/streams/outputstream.h"

class JsonWriter {
 public:
  // pretty: objects and arrays not opened compact put every member on a line
  // of its own, indented by two blanks a level; otherwise all on one line.
  JsonWriter(OutputStream& out, bool pretty) : out_(out), pretty_(pretty) {}
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void BeginObject(bool compact = false) { Open('{', compact); }
  void EndObject() { Close('}'); }
  void BeginArray(bool compact = false) { Open('[', compact); }
  void EndArray() { Close(']'); }
  // The key of the next member of the open object.
  void Key(std::string_view key);

  void String(std::string_view text);
  void Integer(std::int64_t value);
  // An integer given as its decimal text ("-123").
  void IntegerText(std::string_view digits);
  void Double(double value);
  void Bool(bool value);
  void Null();

  // Ends the document's line (after its outermost value).
  void EndLine() { out_.Put('\n'); }

 private:
  static constexpr int kDeepest = 16;
  void Open(char bracket, bool compact);
  void Close(char bracket);
  void BeforeValue();
  void Quoted(std::string_view text);
  void Raw(std::string_view text) { out_.Write(text); }

  OutputStream& out_;
  bool pretty_;
  int depth_ = 0;
  bool compact_[kDeepest] = {};
  bool empty_[kDeepest] = {};
  bool afterkey_ = false;
};

// The shortest text that reads back as the same double, as JsonWriter writes
// it ("0.1", "1.0", "1e+20", "null" for a value that is not finite).
struct DoubleText {
  char text[40];
  std::size_t length;
};
DoubleText JsonDouble(double value);

// The text as a JSON string, quotes included (nlohmann-json's escaping).
Text JsonString(std::string_view text);
