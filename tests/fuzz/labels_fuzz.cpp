// The labels reader on any bytes: bit 0 of the first byte says --one-based
// (and bit 1 gzip: the text compressed by the target and read through gzip),
// the rest is the file. A read either ends with a message naming the file or
// yields labels from 0 whose largest is right; the same bytes
// through a pipe give the same outcome; and the labels, written one a line as
// the converter writes them and read back, come back equal.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzztarget.h"
#include "readerfuzz.h"
#include "readers/formats/labels.h"
#include "readers/streams/outputstream.h"

namespace {

std::unique_ptr<Labels> Read(const std::string& path, bool gzip, bool onebased) {
  std::unique_ptr<Labels> result;
  fuzz::KeepReaderMessages();
  const bool returned = fuzz::Survives([&] {
    auto labels = std::make_unique<Labels>();
    {
      InputStream in(path.c_str(), gzip);
      ReadLabels(in, onebased, *labels);
    }
    result = std::move(labels);
  });
  if (!returned && fuzz::ReaderMessages().compare(0, 11 + path.size(), "vqconvert: " + path) != 0)
    fuzz::Fail("a refusal that does not name its file: " + fuzz::ReaderMessages());
  if (result == nullptr) return result;
  int largest = -1;
  for (int label : result->values) {
    if (label < 0) fuzz::Fail("a negative label was kept");
    largest = std::max(largest, label);
  }
  if (result->values.empty() || largest != result->largest) fuzz::Fail("largest label wrong");
  return result;
}

void CheckSame(const Labels& a, const Labels& b, const char* what) {
  if (a.values != b.values || a.largest != b.largest) fuzz::Fail(std::string(what) + " differs");
}

}  // namespace

int FuzzOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return -1;
  const bool onebased = (data[0] & 1) != 0;
  const bool gzip = (data[0] & 2) != 0;
  const std::string input = fuzz::FileIn("input");
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (gzip)
    fuzz::WriteThrough(input, true, [&](OutputStream& out) { out.Write(text); });
  else
    fuzz::WriteFile(input, text);
  std::unique_ptr<Labels> labels = Read(input, gzip, onebased);
  const std::string bytes = fuzz::ReadFile(input);
  if (bytes.size() <= 65536) {
    int ends[2];
    if (pipe(ends) != 0) fuzz::Fail("no pipe");
    if (!bytes.empty() &&
        write(ends[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      fuzz::Fail("pipe write");
    close(ends[1]);
    std::unique_ptr<Labels> piped =
        Read("/proc/self/fd/" + std::to_string(ends[0]), gzip, onebased);
    close(ends[0]);
    if ((piped == nullptr) != (labels == nullptr)) fuzz::Fail("file and pipe disagree");
    if (piped != nullptr) CheckSame(*labels, *piped, "a read through a pipe");
  }
  if (labels == nullptr) return 0;
  const std::string path = fuzz::FileIn("out.labels");
  fuzz::WriteThrough(path, false, [&](OutputStream& out) {
    for (int label : labels->values) out.Write(std::to_string(label + (onebased ? 1 : 0)) + "\n");
  });
  std::unique_ptr<Labels> again = Read(path, false, onebased);
  if (again == nullptr) fuzz::Fail("written labels do not read back: " + fuzz::ReaderMessages());
  CheckSame(*labels, *again, "the round trip");
  return 0;
}
