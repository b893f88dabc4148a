// The PNG reader on any bytes. Before the read, the target sets the checksum
// of every whole chunk to the one its bytes call for, so that mutations reach
// the decoder instead of ending at the first checksum. A read either ends with
// a message naming the file or yields an image whose samples fill it and lie
// within its maxval; the same bytes through a pipe give the same outcome; and
// the image, written and read back, comes back with the same samples (and the
// same maxval where a PNG bit depth holds it exactly).
#include <zlib.h>

#include <cstdint>
#include <string>

#include "fuzztarget.h"
#include "readerfuzz.h"
#include "readers/formats/pngformat.h"
#include "readers/streams/outputstream.h"

namespace {

std::uint32_t BigEndian32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// Chunks after the 8-byte signature: length, type, data, CRC of type and data.
std::string WithChecksums(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  auto* p = reinterpret_cast<unsigned char*>(bytes.data());
  std::size_t at = 8;
  while (at + 12 <= size) {
    const std::uint32_t length = BigEndian32(p + at);
    if (length > size - at - 12) break;
    const uLong crc = crc32(0, p + at + 4, static_cast<uInt>(length) + 4);
    for (int i = 0; i < 4; ++i)
      p[at + 8 + length + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
  return bytes;
}

bool MaxvalKept(int maxval) {
  return maxval == 1 || maxval == 3 || maxval == 15 || maxval == 255 || maxval == 65535;
}

}  // namespace

int FuzzOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = WithChecksums(data, size);
  const std::string input = fuzz::FileIn("input.png");
  fuzz::WriteFile(input, bytes);
  std::unique_ptr<Image> image = fuzz::ReadImage(input, ReadPng);
  fuzz::CheckPipeImage(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), ReadPng,
                       image.get());
  if (image == nullptr) return 0;
  const std::string path = fuzz::FileIn("out.png");
  if (!fuzz::WriteThrough(path, false, [&](OutputStream& out) { WritePng(*image, out); }))
    fuzz::Fail("an image that was read cannot be written: " + fuzz::ReaderMessages());
  std::unique_ptr<Image> again = fuzz::ReadImage(path, ReadPng);
  if (again == nullptr) fuzz::Fail("a written image does not read back: " + fuzz::ReaderMessages());
  fuzz::CheckSameImage(*image, *again, MaxvalKept(image->maxval), "round trip");
  return 0;
}
