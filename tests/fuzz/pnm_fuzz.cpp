// The PGM/PPM reader on any bytes. A read either ends with a message naming
// the file or yields an image whose samples fill it and lie within its maxval;
// the same bytes through a pipe give the same outcome; and the image, written
// (as P5 or P6) and read back, comes back equal.
#include <cstdint>
#include <string>

#include "fuzztarget.h"
#include "readerfuzz.h"
#include "readers/formats/pnmformat.h"
#include "readers/streams/outputstream.h"

int FuzzOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::FileIn("input");
  fuzz::WriteFile(input, data, size);
  std::unique_ptr<Image> image = fuzz::ReadImage(input, ReadPnm);
  fuzz::CheckPipeImage(data, size, ReadPnm, image.get());
  if (image == nullptr) return 0;
  const std::string path = fuzz::FileIn("out.pnm");
  if (!fuzz::WriteThrough(path, false,
                          [&](OutputStream& out) { WritePnm(*image, Format::kPnm, out); }))
    fuzz::Fail("an image that was read cannot be written: " + fuzz::ReaderMessages());
  std::unique_ptr<Image> again = fuzz::ReadImage(path, ReadPnm);
  if (again == nullptr) fuzz::Fail("a written image does not read back: " + fuzz::ReaderMessages());
  fuzz::CheckSameImage(*image, *again, true, "round trip");
  return 0;
}
