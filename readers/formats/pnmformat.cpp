/*
 * Parses and writes Netpbm images through a byte stream, keeping samples as 16-bit values whatever
 * their stored form. Reading takes the header first, which fixes channels, size and maxval; from
 * these follow the sample count and the bytes per sample. The need is compared with what the file
 * still holds, where that is known, and only then is the raster read in pieces. Text and binary
 * rasters share one loop and one range check. The number parser looks ahead with Peek, so the byte
 * after a number stays in the stream for the next step.
 */
#include "readers/formats/pnmformat.h"

#include <algorithm>
#include <cinttypes>
#include <limits>

#include "readers/failure.h"
#include "readers/memorybudget.h"

namespace {

// Takes an int because Peek and Get give -1 at the end of the file, which is not white space and
// so ends the skipping.
bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips white space and comments, which run to the end of their line.
void SkipSpace(InputStream& in) {
  // Loops because comments and white space may alternate; a comment's line feed is consumed with
  // it.
  for (;;) {
    int c = in.Peek();
    if (c == '#') {
      while (c != -1 && c != '\n') c = in.Get();
    } else if (IsSpace(c)) {
      in.Get();
    } else {
      return;
    }
  }
}

// A decimal number of the header or of a text raster; -1 when none stands there.
std::int64_t ReadNumber(InputStream& in, const char* what, std::int64_t limit) {
  SkipSpace(in);
  int c = in.Peek();
  // The offending byte is left unread, so the caller can still tell the end of the file from a
  // stray character. A minus sign counts as no number.
  if (c < '0' || c > '9') return -1;
  std::int64_t value = 0;
  while (c >= '0' && c <= '9') {
    value = value * 10 + (in.Get() - '0');
    // Checked after each digit, so the value cannot overflow however long the digits run: with
    // limit 65535, "70000" fails at its fifth digit.
    if (value > limit) Fail("%s: %s is larger than %" PRId64, in.Name(), what, limit);
    c = in.Peek();
  }
  return value;
}

std::int64_t HeaderNumber(InputStream& in, const char* what, std::int64_t limit) {
  std::int64_t value = ReadNumber(in, what, limit);
  if (value < 0) Fail("%s: header: expected the %s", in.Name(), what);
  return value;
}

// The header up to the white space after the maxval; true for a text raster.
bool ReadPnmHeader(InputStream& in, Image& image) {
  const char* file = in.Name();
  const int p = in.Get();
  const int kind = in.Get();
  if (p != 'P' || (kind != '2' && kind != '3' && kind != '5' && kind != '6'))
    Fail("%s: not a PGM or PPM image (expected P2, P3, P5 or P6 at the start)", file);
  image.channels = kind == '3' || kind == '6' ? 3 : 1;
  // Limiting both sizes to the range of int makes the casts below lossless.
  const std::int64_t width = HeaderNumber(in, "width", std::numeric_limits<int>::max());
  const std::int64_t height = HeaderNumber(in, "height", std::numeric_limits<int>::max());
  const std::int64_t maxval = HeaderNumber(in, "maxval", 65535);
  if (width == 0 || height == 0)
    Fail("%s: an image of %" PRId64 "x%" PRId64 " pixels", file, width, height);
  if (maxval == 0) Fail("%s: maxval 0; expected 1 to 65535", file);
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.maxval = static_cast<int>(maxval);
  const char* names[] = {"", "",          "P2 (grey, text)", "P3 (colour, text)",
                         "", "P5 (grey)", "P6 (colour)"};
  image.description = names[kind - '0'];
  // Exactly one byte is taken here. In a binary raster the next byte is already a sample, and one
  // of value 10 or 32 would look like white space.
  if (!IsSpace(in.Get())) Fail("%s: header: expected white space after the maxval", file);
  return kind == '2' || kind == '3';
}

// The next sample of a text raster, sample i of total.
std::int64_t TextSample(InputStream& in, const Image& image, std::int64_t i, std::int64_t total) {
  // The limit is wider than maxval on purpose: a sample that is merely above maxval gets through
  // to the caller's check, whose message names the pixel.
  const std::int64_t value = ReadNumber(in, "a sample", std::numeric_limits<int>::max());
  if (value >= 0) return value;
  const std::int64_t rowsamples = std::int64_t{image.width} * image.channels;
  if (in.Peek() == -1)
    Fail("%s: file ends after %" PRId64 " of %" PRId64 " samples", in.Name(), i, total);
  // Sample i is turned into column and row: in an RGB image 4 pixels wide, a row has 12 samples,
  // so sample 17 lies in pixel (1, 1).
  Fail("%s: pixel (%" PRId64 ", %" PRId64 "): expected a decimal sample", in.Name(),
       i % rowsamples / image.channels, i / rowsamples);
}

// The raster after the header: total samples of bytes each (binary) or text.
void ReadPnmSamples(InputStream& in, Image& image, bool text, std::int64_t total, int bytes) {
  const char* file = in.Name();
  // In pieces, so that a header alone cannot make it allocate for all.
  constexpr std::int64_t kPiece = 1 << 16;
  const std::int64_t rowsamples = std::int64_t{image.width} * image.channels;
  Buffer<unsigned char> raw;
  for (std::int64_t done = 0; done < total;) {
    // A total of 150000 samples is read as 65536, 65536 and 18928.
    const std::int64_t count = std::min(total - done, kPiece);
    const std::size_t start = image.samples.size();
    if (start + count > image.samples.capacity())
      CheckMemoryBudget(static_cast<std::int64_t>(start + count) * 2);
    image.samples.resize(start + static_cast<std::size_t>(count));
    std::uint16_t* samples = image.samples.data() + start;
    if (!text) {
      raw.resize(static_cast<std::size_t>(count * bytes));
      if (in.Read(raw.data(), raw.size()) != raw.size())
        Fail("%s: file ends inside row %" PRId64 " of %d", file, (done + count - 1) / rowsamples,
             image.height);
    }
    for (std::int64_t j = 0; j < count; ++j) {
      const std::int64_t i = done + j;
      // Two-byte samples come high byte first: 0x01, 0x02 is 258.
      const std::int64_t value = text         ? TextSample(in, image, i, total)
                                 : bytes == 1 ? raw[j]
                                              : raw[2 * j] << 8 | raw[2 * j + 1];
      if (value > image.maxval)
        Fail("%s: pixel (%" PRId64 ", %" PRId64 "): sample %" PRId64 " is above maxval %d", file,
             i % rowsamples / image.channels, i / rowsamples, value, image.maxval);
      samples[j] = static_cast<std::uint16_t>(value);
    }
    done += count;
  }
}

}  // namespace

void ReadPnm(InputStream& in, Image& image) {
  const bool text = ReadPnmHeader(in, image);
  const std::int64_t total = image.SampleCount();
  const int bytes = image.maxval < 256 ? 1 : 2;
  // 640x480 RGB pixels need 921600 bytes at maxval 255 and twice that at maxval 256.
  const std::int64_t needed = SizeProduct({total, bytes});
  if (total < 0 || needed < 0)
    Fail("%s: an image of %dx%d pixels has more samples than can be held", in.Name(), image.width,
         image.height);
  const std::int64_t remaining = in.Remaining();
  // A negative count means the length left is not known, and a text raster has no fixed size; in
  // both cases a short file shows up only while the samples are read. Bytes beyond the raster are
  // accepted.
  if (!text && remaining >= 0 && remaining < needed)
    Fail("%s: %dx%d pixels need %" PRId64 " bytes of samples, the file holds %" PRId64, in.Name(),
         image.width, image.height, needed, remaining);
  ReadPnmSamples(in, image, text, total, bytes);
}

void WritePnm(const Image& image, Format format, OutputStream& out) {
  // The format only restricts the image here; the magic number written below follows the channel
  // count.
  if (format == Format::kPgm && image.channels != 1)
    Fail("%s: a PGM holds grey images; this one has colour (write .ppm or .pnm)", out.Name());
  if (format == Format::kPpm && image.channels != 3)
    Fail("%s: a PPM holds colour images; this one is grey (write .pgm or .pnm)", out.Name());
  char header[64];
  const int length =
      std::snprintf(header, sizeof header, "P%c\n%d %d\n%d\n", image.channels == 1 ? '5' : '6',
                    image.width, image.height, image.maxval);
  out.Write(header, static_cast<std::size_t>(length));
  // Must agree with the reader's choice of one byte for a maxval below 256. Samples are written as
  // they are, so the caller has to keep them within maxval.
  const bool wide = image.maxval > 255;
  for (std::uint16_t sample : image.samples) {
    if (wide) out.Put(static_cast<char>(sample >> 8));
    out.Put(static_cast<char>(sample & 0xFF));
  }
}
