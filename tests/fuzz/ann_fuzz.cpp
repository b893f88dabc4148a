// The readers of the ANN benchmark formats on any bytes: the first byte
// chooses .fvecs, .ivecs, .bvecs, .fbin, .u8bin or .i8bin, the rest is the
// file. A read either ends with a message naming the file or yields a
// consistent set; the same bytes through a pipe give the same outcome; and the
// set, written in its format and read back, comes back equal.
#include <cstdint>
#include <string>

#include "fuzztarget.h"
#include "readerfuzz.h"
#include "readers/formats/annformat.h"
#include "readers/streams/outputstream.h"

namespace {

constexpr Format kFormats[] = {Format::kFvecs, Format::kIvecs, Format::kBvecs,
                               Format::kFbin,  Format::kU8bin, Format::kI8bin};

fuzz::VectorRead AnnRead(Format format) {
  return [format](InputStream& in, VectorBuilder& builder) { ReadAnn(in, format, builder); };
}

}  // namespace

int FuzzOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return -1;
  const Format format = kFormats[data[0] % 6];
  const std::string input = fuzz::FileIn("input");
  fuzz::WriteFile(input, data + 1, size - 1);
  std::unique_ptr<VectorStore> store = fuzz::ReadVectors(input, false, AnnRead(format));
  fuzz::CheckPipeRead(data + 1, size - 1, false, AnnRead(format), store.get());
  if (store == nullptr) return 0;
  const std::string path = fuzz::FileIn("out");
  if (!fuzz::WriteThrough(path, false, [&](OutputStream& out) { WriteAnn(*store, format, out); }))
    fuzz::Fail("a set that was read cannot be written: " + fuzz::ReaderMessages());
  std::unique_ptr<VectorStore> again = fuzz::ReadVectors(path, false, AnnRead(format));
  if (again == nullptr) fuzz::Fail("a written file does not read back: " + fuzz::ReaderMessages());
  fuzz::CheckSameVectors(*store, *again, false, false, "round trip");
  return 0;
}
