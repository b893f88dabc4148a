/*
 * Connects libpng to the program's streams, memory accounting and error reporting, and moves
 * samples between libpng's byte rows and the 16-bit samples of an Image. One PngContext on the
 * stack serves as both the I/O and the error pointer, so it has to outlive the libpng structs.
 * Reading checks the signature, asks libpng for the conversions wanted, then takes the row layout
 * from libpng and appends the rows from top to bottom. Writing picks a bit depth from maxval and
 * hands over one row at a time.
 */
#include "readers/formats/pngformat.h"

#include <png.h>

#include <cinttypes>
#include <cstring>

#include "readers/checkedsize.h"
#include "readers/failure.h"
#include "readers/memorybudget.h"

namespace {

// An interlaced image is decoded whole; more than this is refused.
constexpr std::int64_t kLargestInterlaced = std::int64_t{1} << 30;

// Only the stream of the direction in use is set: in for reading, out for writing. The file name
// is kept for messages.
struct PngContext {
  InputStream* in = nullptr;
  OutputStream* out = nullptr;
  const char* file = "";
};

// libpng requires that its error handler does not return, and no jump buffer is set up here, so
// errors leave through Fail.
[[noreturn]] void PngError(png_structp png, png_const_charp message) {
  const auto* context = static_cast<const PngContext*>(png_get_error_ptr(png));
  Fail("%s: bad PNG: %s", context->file, message);
}

// With a null handler libpng would print its warnings to stderr; this one drops them.
void PngWarning(png_structp, png_const_charp) {}

png_voidp PngAllocate(png_structp, png_alloc_size_t size) {
  return allocatememory(static_cast<std::int64_t>(size), kSource, __LINE__);
}

void PngRelease(png_structp, png_voidp block) { deallocate(block); }

// libpng has no way to accept a short count from a read function, so a short read has to become an
// error here.
void PngRead(png_structp png, png_bytep data, std::size_t length) {
  auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
  if (context->in->Read(data, length) != length) png_error(png, "the file ends early");
}

void PngWrite(png_structp png, png_bytep data, std::size_t length) {
  static_cast<PngContext*>(png_get_io_ptr(png))->out->Write(data, length);
}

// Given explicitly because for a null flush function libpng falls back on one that treats the I/O
// pointer as a FILE*, and here that pointer is a PngContext.
void PngFlush(png_structp) {}

const char* ColourTypeName(int type) {
  switch (type) {
    case PNG_COLOR_TYPE_GRAY:
      return "grey";
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return "grey and alpha";
    case PNG_COLOR_TYPE_RGB:
      return "RGB";
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return "RGBA";
    case PNG_COLOR_TYPE_PALETTE:
      return "palette";
    default:
      return "unknown";
  }
}

void AppendRow(Image& image, const unsigned char* row, int bitdepth) {
  const std::size_t count = static_cast<std::size_t>(image.width) * image.channels;
  const std::size_t start = image.samples.size();
  // A sample takes two bytes, hence the factor: a first row of 100 RGB pixels is 300 samples and
  // asks for 600 bytes. The budget is consulted only when the resize has to grow the storage.
  if (start + count > image.samples.capacity())
    CheckMemoryBudget(static_cast<std::int64_t>(start + count) * 2);
  image.samples.resize(start + count);
  // Taken after the resize, which may move the samples.
  std::uint16_t* samples = image.samples.data() + start;
  // PNG stores 16-bit samples high byte first, so the bytes 0x12, 0x34 become 0x1234.
  for (std::size_t i = 0; i < count; ++i)
    samples[i] =
        bitdepth == 16 ? static_cast<std::uint16_t>(row[2 * i] << 8 | row[2 * i + 1]) : row[i];
}

// The rows of the image, decoded row by row, or whole when interlaced.
void ReadPngRows(png_structp png, const char* file, int passes, std::size_t rowbytes, int depth,
                 Image& image) {
  const auto height = static_cast<png_uint_32>(image.height);
  if (passes == 1) {
    Buffer<unsigned char> row(rowbytes);
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, row.data(), nullptr);
      AppendRow(image, row.data(), depth);
    }
    return;
  }
  const std::int64_t bytes = SizeProduct({static_cast<std::int64_t>(rowbytes), height});
  if (bytes < 0 || bytes > kLargestInterlaced)
    Fail("%s: an interlaced image of %dx%d pixels is too large", file, image.width, image.height);
  // The passes fill the rows in turn, so the image is held whole; a row is
  // taken only when the first pass that has pixels in it is read, so that a
  // header alone cannot make the reader allocate for the whole image.
  Buffer<Buffer<unsigned char>> rows;
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      // A row without pixels in this pass still needs its call, or libpng's row counter would fall
      // behind. Pass 0 has rows 0, 8, 16 and so on; the odd rows come only in pass 6.
      if (!PNG_ROW_IN_INTERLACE_PASS(y, pass)) {
        png_read_row(png, nullptr, nullptr);  // libpng passes over it
        continue;
      }
      if (rows.size() <= y) rows.resize(y + 1);
      if (rows[y].empty()) {
        CheckMemoryBudget(static_cast<std::int64_t>(rowbytes) * (y + 1));
        rows[y].resize(rowbytes);
      }
      // Merges the pixels of this pass into those already there, so row y must get the same buffer
      // in each pass, not cleared in between.
      png_read_row(png, rows[y].data(), nullptr);
    }
  }
  for (png_uint_32 y = 0; y < height; ++y) {
    if (y >= rows.size() || rows[y].empty()) Fail("%s: bad PNG: row %u has no pixels", file, y);
    AppendRow(image, rows[y].data(), depth);
  }
}

}  // namespace

void ReadPng(InputStream& in, Image& image) {
  PngContext context;
  context.in = &in;
  context.file = in.Name();
  unsigned char signature[8];
  if (in.Read(signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0)
    Fail("%s: not a PNG file (no PNG signature)", context.file);
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &context, PngError, PngWarning,
                                             &context, PngAllocate, PngRelease);
  if (png == nullptr) Fail("%s: cannot start the PNG decoder", context.file);
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) Fail("%s: cannot start the PNG decoder", context.file);
  png_set_read_fn(png, &context, PngRead);
  // The eight signature bytes are already consumed; without this libpng would look for them in the
  // stream again.
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int bitdepth = 0, colourtype = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bitdepth, &colourtype, &interlace, nullptr, nullptr);
  char description[96];
  std::snprintf(description, sizeof description, "PNG, %s, %d bit%s%s", ColourTypeName(colourtype),
                bitdepth, bitdepth == 1 ? "" : "s",
                interlace != PNG_INTERLACE_NONE ? ", interlaced" : "");
  image.description = description;

  // The largest value at the stored depth: 15 for 4 bits, 65535 for 16. A palette image is the
  // exception, as its indices are replaced by 8-bit colours.
  int maxval = (1 << bitdepth) - 1;
  if (colourtype == PNG_COLOR_TYPE_PALETTE) {
    png_set_palette_to_rgb(png);
    maxval = 255;
  } else if (bitdepth < 8) {
    png_set_packing(png);  // one byte per sample, values kept
  }
  if (colourtype & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
  // 7 for an interlaced image, otherwise 1.
  const int passes = png_set_interlace_handling(png);
  // The conversions must be requested before this call, and the channels, depth and row size
  // queried after it, since only then do they describe the converted rows. A 4-bit grey image
  // reports depth 8 from here on, while its maxval stays 15.
  png_read_update_info(png, info);
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.channels = png_get_channels(png, info);
  image.maxval = maxval;
  const int depth = png_get_bit_depth(png, info);
  const std::size_t rowbytes = png_get_rowbytes(png, info);
  if (image.channels != 1 && image.channels != 3)
    Fail("%s: %d channels after decoding; expected grey or RGB", context.file, image.channels);

  ReadPngRows(png, context.file, passes, rowbytes, depth, image);
  png_destroy_read_struct(&png, &info, nullptr);
}

void WritePng(const Image& image, OutputStream& out) {
  PngContext context;
  context.out = &out;
  context.file = out.Name();
  png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &context, PngError, PngWarning,
                                              &context, PngAllocate, PngRelease);
  if (png == nullptr) Fail("%s: cannot start the PNG encoder", context.file);
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) Fail("%s: cannot start the PNG encoder", context.file);
  png_set_write_fn(png, &context, PngWrite, PngFlush);
  // Grey with maxval 3 gets 2 bits, with 15 gets 4 and with 100 gets 8. PNG has no RGB below 8
  // bits, hence the test of the channels.
  int depth = image.maxval > 255 ? 16 : 8;
  if (image.channels == 1 && image.maxval <= 15)
    depth = image.maxval <= 1 ? 1 : image.maxval <= 3 ? 2 : 4;
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), depth,
               image.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The rows below hold one byte per sample; libpng packs them, at depth 1 eight samples to a
  // byte.
  if (depth < 8) png_set_packing(png);
  const std::size_t count = static_cast<std::size_t>(image.width) * image.channels;
  Buffer<unsigned char> row(depth == 16 ? 2 * count : count);
  for (int y = 0; y < image.height; ++y) {
    const std::uint16_t* samples = image.samples.data() + static_cast<std::size_t>(y) * count;
    for (std::size_t i = 0; i < count; ++i) {
      if (depth == 16) {
        row[2 * i] = static_cast<unsigned char>(samples[i] >> 8);
        row[2 * i + 1] = static_cast<unsigned char>(samples[i] & 0xFF);
      } else {
        row[i] = static_cast<unsigned char>(samples[i]);
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}
