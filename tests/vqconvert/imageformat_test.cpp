// PGM/PPM and PNG reading and writing.
#include <png.h>

#include <string>
#include <vector>

#include "convertsupport.h"
#include "readers/formats/pngformat.h"
#include "readers/formats/pnmformat.h"

namespace {

// ReadPnm's messages name the path given here, so the tests that compare messages pass a bare file
// name from inside a WorkingFolder.
void ReadPnmFile(const std::string& path, Image& image) {
  InputStream in(path.c_str(), false);
  ReadPnm(in, image);
}

void ReadPngFile(const std::string& path, Image& image) {
  InputStream in(path.c_str(), false);
  ReadPng(in, image);
}

std::vector<int> Samples(const Image& image) {
  return std::vector<int>(image.samples.begin(), image.samples.end());
}

// Fills the image with a repeatable scrambled pattern within maxval, so that shifted or lost
// samples are likely to show in a round trip. With maxval 255 the first four samples are 0, 239,
// 222 and 206.
void MakeImage(Image& image, int width, int height, int channels, int maxval) {
  image.width = width;
  image.height = height;
  image.channels = channels;
  image.maxval = maxval;
  image.samples.clear();
  // The size fields must be set before this, as the count is asked of the image itself. The
  // modulus is maxval + 1, so maxval itself can occur, and 65535 still fits 16 bits.
  for (std::int64_t i = 0; i < image.SampleCount(); ++i)
    image.samples.push_back(static_cast<std::uint16_t>((i * 7919 + i / 3) % (maxval + 1)));
}

// A PNG written directly with libpng: 2x1 pixels of the colour type, rows given as bytes.
void WriteRawPng(const std::string& path, int colourtype, int depth, const std::string& row,
                 const std::vector<png_color>& palette = {}) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  // The size is fixed, so row must hold two whole pixels: 2 bytes for an 8-bit palette, 4 for grey
  // with alpha, 8 for RGBA.
  png_set_IHDR(png, info, 2, 1, depth, colourtype, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The palette has to be set before png_write_info, which writes the chunks that go ahead of the
  // pixel data.
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_write_info(png, info);
  png_write_row(png, reinterpret_cast<png_const_bytep>(row.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

}  // namespace

TEST(PnmFormat, ReadsTheFourKindsWithCommentsAndWideSamples) {
  struct Case {
    std::string bytes;
    int channels, maxval;
    std::vector<int> samples;
  };
  // The binary cases give their length because a zero byte would end a plain C string early. Above
  // maxval 255 a sample takes two bytes, high byte first: 01 02 is 258, and 03 e8 is 1000. Samples
  // are kept as stored, not scaled to another maxval.
  const Case cases[] = {
      {"P2\n# a comment\n3 1 # another\n9\n0 9\n 4\n", 1, 9, {0, 9, 4}},
      {"P3 1 1 255 10 20 30", 3, 255, {10, 20, 30}},
      {std::string("P5\n2 1\n255\n\x00\xff", 13), 1, 255, {0, 255}},
      {std::string("P5 2 1 65535\n\x01\x02\xff\xfe", 17), 1, 65535, {258, 65534}},
      {std::string("P6\n1 1\n1000\n\x03\xe8\x00\x00\x00\x07", 18), 3, 1000, {1000, 0, 7}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteBytes(dir.file("a"), c.bytes);
    Image image;
    ReadPnmFile(dir.file("a"), image);
    EXPECT_EQ(image.channels, c.channels) << c.bytes;
    EXPECT_EQ(image.maxval, c.maxval) << c.bytes;
    EXPECT_EQ(Samples(image), c.samples) << c.bytes;
  }
}

TEST(PnmFormat, WrittenImagesReadBack) {
  for (int channels : {1, 3}) {
    // 255 and 256 lie on either side of the step from one to two bytes per sample in the binary
    // kinds.
    for (int maxval : {1, 255, 256, 65535}) {
      Image image;
      MakeImage(image, 5, 3, channels, maxval);
      TempDir dir;
      {
        // The inner block commits and destroys the stream before the file is opened for reading.
        OutputStream out(dir.file("a.pnm").c_str(), false, false);
        WritePnm(image, Format::kPnm, out);
        out.Commit();
      }
      Image back;
      ReadPnmFile(dir.file("a.pnm"), back);
      EXPECT_EQ(Samples(back), Samples(image)) << channels << " " << maxval;
      EXPECT_EQ(back.maxval, maxval);
      EXPECT_EQ(back.width, 5);
    }
  }
}

TEST(PnmFormat, MalformedImagesAreRefused) {
  TempDir dir;
  WorkingFolder here(dir.path());
  auto read = [](const std::string& bytes) {
    WriteBytes("t.pgm", bytes);
    Image image;
    ReadPnmFile("t.pgm", image);
  };
  // Positions in the messages are (x, y) from 0. In the 2x2 binary image the third byte, 10, is
  // sample 2 and so pixel (0, 1). The P3 image needs 2 x 1 x 3 = 6 samples and gets 4.
  const std::pair<std::string, std::string> cases[] = {
      {"P4\n1 1\n", "not a PGM or PPM image (expected P2, P3, P5 or P6 at the start)"},
      {"P2\n2 2\n0\n0 0 0 0\n", "maxval 0; expected 1 to 65535"},
      {"P2\n2 2\n70000\n", "maxval is larger than 65535"},
      {"P2\n0 2\n255\n", "an image of 0x2 pixels"},
      {"P2\n2 x\n", "header: expected the height"},
      {"P2\n2 1\n9\n3 10\n", "pixel (1, 0): sample 10 is above maxval 9"},
      {"P3\n2 1\n9\n1 2 3 4\n", "file ends after 4 of 6 samples"},
      {"P2\n2 1\n9\n1 x\n", "pixel (1, 0): expected a decimal sample"},
      {std::string("P5\n2 2\n9\n\x01\x02\x0a\x00", 13),
       "pixel (0, 1): sample 10 is above maxval 9"},
      {std::string("P5\n2 2\n255\n\x01\x02\x03", 14),
       "2x2 pixels need 4 bytes of samples, the file holds 3"},
      {"P5\n2 2\n255", "header: expected white space after the maxval"},
  };
  for (const auto& [bytes, message] : cases)
    EXPECT_FAILS_WITH(read(bytes), "vqconvert: t.pgm: " + message + "\n");

  Image grey;
  MakeImage(grey, 1, 1, 1, 255);
  // The same grey image would be accepted as kPnm, which takes one or three channels; kPpm insists
  // on colour. No Commit follows, since WritePnm is expected to fail first.
  auto write = [&](Format format) {
    OutputStream out("o.ppm", false, true);
    WritePnm(grey, format, out);
  };
  EXPECT_FAILS_WITH(
      write(Format::kPpm),
      "vqconvert: o.ppm: a PPM holds colour images; this one is grey (write .pgm or .pnm)\n");
}

TEST(PngFormat, GreyAndColourRoundTripAtTheSmallestBitDepth) {
  struct Case {
    int channels, maxval;
    const char* description;
  };
  // The writer derives the depth from maxval: 3 needs 2 bits, 15 needs 4. A row of 7 grey pixels
  // takes 7, 14 or 28 bits at the three lowest depths, so its last byte is partly padding, which
  // must not come back as samples.
  const Case cases[] = {{1, 1, "PNG, grey, 1 bit"},       {1, 3, "PNG, grey, 2 bits"},
                        {1, 15, "PNG, grey, 4 bits"},     {1, 255, "PNG, grey, 8 bits"},
                        {1, 65535, "PNG, grey, 16 bits"}, {3, 255, "PNG, RGB, 8 bits"},
                        {3, 65535, "PNG, RGB, 16 bits"}};
  for (const Case& c : cases) {
    Image image;
    MakeImage(image, 7, 3, c.channels, c.maxval);
    TempDir dir;
    {
      OutputStream out(dir.file("a.png").c_str(), false, false);
      WritePng(image, out);
      out.Commit();
    }
    Image back;
    ReadPngFile(dir.file("a.png"), back);
    EXPECT_EQ(back.description, c.description);
    EXPECT_EQ(back.maxval, c.maxval);
    EXPECT_EQ(back.channels, c.channels);
    EXPECT_EQ(back.width, 7);
    EXPECT_EQ(back.height, 3);
    EXPECT_EQ(Samples(back), Samples(image)) << c.description;
  }
}

TEST(PngFormat, PalettesBecomeRgbAndAlphaIsDropped) {
  TempDir dir;
  // The row holds palette indices 1 and 0, so the second colour must come out first; a reader that
  // ignored the indices would give the palette's own order.
  WriteRawPng(dir.file("p.png"), PNG_COLOR_TYPE_PALETTE, 8, std::string("\x01\x00", 2),
              {{10, 20, 30}, {40, 50, 60}});
  Image palette;
  ReadPngFile(dir.file("p.png"), palette);
  EXPECT_EQ(palette.channels, 3);
  EXPECT_EQ(palette.maxval, 255);
  EXPECT_EQ(Samples(palette), (std::vector<int>{40, 50, 60, 10, 20, 30}));

  // The second pixel has alpha 0 and still reads as 4, 5, 6: alpha is left out, not blended into
  // the colour.
  WriteRawPng(dir.file("a.png"), PNG_COLOR_TYPE_RGB_ALPHA, 8,
              std::string("\x01\x02\x03\xff\x04\x05\x06\x00", 8));
  Image alpha;
  ReadPngFile(dir.file("a.png"), alpha);
  EXPECT_EQ(alpha.description, "PNG, RGBA, 8 bits");
  EXPECT_EQ(Samples(alpha), (std::vector<int>{1, 2, 3, 4, 5, 6}));

  WriteRawPng(dir.file("g.png"), PNG_COLOR_TYPE_GRAY_ALPHA, 8, std::string("\x07\x01\x08\x02", 4));
  Image greyalpha;
  ReadPngFile(dir.file("g.png"), greyalpha);
  EXPECT_EQ(greyalpha.channels, 1);
  EXPECT_EQ(Samples(greyalpha), (std::vector<int>{7, 8}));
}

TEST(PngFormat, BadFilesAreRefusedWithAMessage) {
  TempDir dir;
  WorkingFolder here(dir.path());
  Image image;
  MakeImage(image, 64, 64, 3, 255);
  {
    OutputStream out("good.png", false, false);
    WritePng(image, out);
    out.Commit();
  }
  const std::string good = ReadBytes("good.png");
  auto read = [](const std::string& bytes) {
    WriteBytes("t.png", bytes);
    Image result;
    ReadPngFile("t.png", result);
  };
  EXPECT_FAILS_WITH(read("GIF89a....."), "vqconvert: t.png: not a PNG file (no PNG signature)\n");
  // Cutting the file in half removes at least the closing IEND chunk, so the reader runs out of
  // bytes before the image is complete.
  EXPECT_FAILS_WITH(read(good.substr(0, good.size() / 2)),
                    "vqconvert: t.png: bad PNG: the file ends early\n");
  // The signature takes bytes 0 to 7 and the chunk's length and type bytes 8 to 15. The width
  // follows at 16, so byte 20 is the first byte of the height.
  std::string corrupt = good;
  corrupt[20] ^= 0x55;  // inside the header chunk: its checksum no longer matches
  EXPECT_FAILS_WITH(read(corrupt), "vqconvert: t.png: bad PNG: IHDR: CRC error\n");
}

TEST(PngFormat, AnInterlacedImageReadsAsItsPixels) {
  // 11x9 grey pixels (several rows and columns of every Adam7 pass), written
  // interlaced by libpng itself.
  constexpr int kWidth = 11, kHeight = 9;
  std::vector<std::string> rows;
  std::vector<int> expected;
  for (int y = 0; y < kHeight; ++y) {
    std::string row;
    for (int x = 0; x < kWidth; ++x) {
      // The values run from 0 to 98, so each pixel is unique and any misplaced one shows.
      row += static_cast<char>(y * kWidth + x);
      expected.push_back(y * kWidth + x);
    }
    rows.push_back(row);
  }
  TempDir dir;
  std::FILE* file = std::fopen(dir.file("i.png").c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_ADAM7,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  // Pointers are taken once rows is complete: growing the vector could move the strings and leave
  // earlier pointers dangling.
  for (std::string& row : rows) pointers.push_back(reinterpret_cast<png_bytep>(row.data()));
  // Interlacing goes over the image once per pass, so libpng is given all the rows at once.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  Image image;
  ReadPngFile(dir.file("i.png"), image);
  EXPECT_EQ(image.width, kWidth);
  EXPECT_EQ(image.height, kHeight);
  EXPECT_EQ(Samples(image), expected);
}
