// The text-table reader (.csv, .tsv, .txt, and their gzip) on any bytes. The
// first byte chooses the format (bits 0-1), the header rule (bits 2-3), how
// gzip comes in (bits 4-5: none; the text compressed by the target, which
// reads it back through gzip; the bytes themselves read as gzip) and a scale
// of 0.5 (bit 6); the second byte names the frequency column (bits 0-1, 0:
// none) and the name column (bits 2-3). The rest is the file. A read either
// ends with a message naming the file or yields a consistent set; the same
// bytes through a pipe give the same outcome; the general field splitter
// agrees with the one-pass reader of plain rows exactly, refusals included;
// and the set, written as a table (plain and gzip) and read back, comes back
// equal with its frequencies and names.
#include <cstdint>
#include <string>

#include "fuzztarget.h"
#include "readerfuzz.h"
#include "readers/formats/tableformat.h"
#include "readers/streams/outputstream.h"

namespace {

constexpr Format kFormats[] = {Format::kCsv, Format::kTsv, Format::kTxt, Format::kCsv};
constexpr HeaderRow kHeaders[] = {HeaderRow::kDetect, HeaderRow::kPresent, HeaderRow::kAbsent,
                                  HeaderRow::kDetect};

struct Setting {
  Format format;
  Options options;
  int gzip;  // 0 none, 1 compressed here, 2 the bytes read as gzip
  ValueRules rules;
};

Setting SettingOf(std::uint8_t mode, std::uint8_t columns) {
  Setting setting;
  setting.format = kFormats[mode & 3];
  setting.options.header = kHeaders[(mode >> 2) & 3];
  setting.gzip = (mode >> 4) & 3;
  if (setting.gzip == 3) setting.gzip = 0;
  if ((mode & 0x40) != 0) setting.rules.scale = 0.5;
  if ((columns & 3) != 0)
    setting.options.freqcolumn = Text(1, static_cast<char>('0' + (columns & 3)));
  if (((columns >> 2) & 3) != 0)
    setting.options.namecolumn = Text(1, static_cast<char>('0' + ((columns >> 2) & 3)));
  return setting;
}

fuzz::VectorRead TableRead(const Setting& setting, bool plainrows) {
  return [&setting, plainrows](InputStream& in, VectorBuilder& builder) {
    ReadTable(in, setting.format, setting.options, builder, plainrows);
  };
}

// The set written as a table and read back with the default rules.
void RoundTrip(const VectorStore& store, Format format, bool gzip) {
  const std::string path = fuzz::FileIn(gzip ? "out.gz" : "out");
  Options options;
  if (!fuzz::WriteThrough(path, gzip,
                          [&](OutputStream& out) { WriteTable(store, format, options, out); }))
    fuzz::Fail("a table that was read cannot be written: " + fuzz::ReaderMessages());
  Setting back;
  back.format = format;
  std::unique_ptr<VectorStore> again = fuzz::ReadVectors(path, gzip, TableRead(back, true));
  if (again == nullptr) fuzz::Fail("a written table does not read back: " + fuzz::ReaderMessages());
  fuzz::CheckSameVectors(store, *again, true, true, gzip ? "gzip round trip" : "round trip");
}

}  // namespace

int FuzzOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return -1;
  const Setting setting = SettingOf(data[0], data[1]);
  const std::uint8_t* text = data + 2;
  const std::size_t length = size - 2;
  std::string bytes(reinterpret_cast<const char*>(text), length);
  const std::string input = fuzz::FileIn("input");
  if (setting.gzip == 1) {
    fuzz::WriteThrough(input, true, [&](OutputStream& out) { out.Write(bytes); });
    bytes = fuzz::ReadFile(input);
  } else {
    fuzz::WriteFile(input, text, length);
  }
  const bool gzip = setting.gzip != 0;
  std::unique_ptr<VectorStore> store =
      fuzz::ReadVectors(input, gzip, TableRead(setting, true), setting.rules);
  const std::string plainmessage = store == nullptr ? fuzz::ReaderMessages() : std::string();
  std::unique_ptr<VectorStore> general =
      fuzz::ReadVectors(input, gzip, TableRead(setting, false), setting.rules);
  if ((store == nullptr) != (general == nullptr))
    fuzz::Fail("the plain-row reader and the general one disagree on success");
  if (store == nullptr && plainmessage != fuzz::ReaderMessages())
    fuzz::Fail("the plain-row reader says \"" + plainmessage + "\", the general one \"" +
               fuzz::ReaderMessages() + "\"");
  if (store != nullptr) fuzz::CheckSameVectors(*store, *general, true, true, "plain and general");
  fuzz::CheckPipeRead(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), gzip,
                      TableRead(setting, true), store.get(), setting.rules);
  if (store != nullptr) {
    RoundTrip(*store, setting.format, false);
    RoundTrip(*store, setting.format, true);
  }
  return 0;
}
