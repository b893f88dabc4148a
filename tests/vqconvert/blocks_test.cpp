/*
 * Tests the way from an image to block vectors and back, and the text that records an image's
 * geometry. Counting gives each sample its own storage position as value, so an expected vector
 * reads as a list of positions. Cut runs CutImage through a VectorBuilder into the caller's store,
 * and AssembleImage later takes its rows from such a store.
 */
#include "readers/blocks.h"

#include <vector>

#include "convertsupport.h"

namespace {

// An image whose samples count up from 0 in storage order.
Image Counting(int width, int height, int channels) {
  // Width, height and channels must be set before the loop, which asks SampleCount for its bound.
  // The 16-bit values stay distinct up to 65536 samples; the largest image here has 7 x 5 x 3 =
  // 105.
  Image image;
  image.width = width;
  image.height = height;
  image.channels = channels;
  image.maxval = 65535;
  for (std::int64_t i = 0; i < image.SampleCount(); ++i)
    image.samples.push_back(static_cast<std::uint16_t>(i));
  return image;
}

// Returns all rows of the store, not just the new ones, so pass an empty store for each image. The
// caller owns it because the assembly test still reads its rows afterwards.
std::vector<std::vector<int>> Cut(const Image& image, const BlockLayout& layout,
                                  VectorStore& store) {
  VectorBuilder builder(&store, ValueRules{}, "i.pgm");
  CutImage(image, layout, "i.pgm", builder);
  std::vector<std::vector<int>> rows;
  for (std::int64_t i = 0; i < store.Size(); ++i)
    rows.emplace_back(store.Row(i), store.Row(i) + store.Dimension());
  return rows;
}

BlockLayout Layout(int x, int y, Colour colour = Colour::kPlanes, bool pad = false) {
  BlockLayout layout;
  layout.blockx = x;
  layout.blocky = y;
  layout.colour = colour;
  layout.pad = pad;
  return layout;
}

}  // namespace

TEST(Blocks, BlocksAreRowMajorVectorsInRowMajorOrder) {
  // 4x4 grey: samples 0..15 row by row.
  VectorStore store(false);
  // The second block starts at column 2: samples 2 and 3, then 6 and 7 one image row (4 samples)
  // further on.
  EXPECT_EQ(Cut(Counting(4, 4, 1), Layout(2, 2), store),
            (std::vector<std::vector<int>>{
                {0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}}));
}

TEST(Blocks, ColourGoesByPlanesOrInterleaved) {
  // 2x1 RGB: pixel 0 = (0, 1, 2), pixel 1 = (3, 4, 5).
  VectorStore planes(false);
  // Samples are stored pixel by pixel, so plane 0 takes positions 0 and 3, and each channel yields
  // a vector of its own.
  EXPECT_EQ(Cut(Counting(2, 1, 3), Layout(2, 1), planes),
            (std::vector<std::vector<int>>{{0, 3}, {1, 4}, {2, 5}}));
  VectorStore interleaved(false);
  EXPECT_EQ(Cut(Counting(2, 1, 3), Layout(2, 1, Colour::kInterleaved), interleaved),
            (std::vector<std::vector<int>>{{0, 1, 2, 3, 4, 5}}));
  int x = 0, y = 0;
  // Interleaving widens the vector, not its height: 4 pixels x 3 channels = 12 elements per row, 4
  // rows.
  VectorShape(Layout(4, 4, Colour::kInterleaved), 3, x, y);
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 4);
}

TEST(Blocks, PaddingCopiesTheLastColumnAndRowElseTheImageIsRefused) {
  // 3x3 grey 0..8 in 2x2 blocks: padded to 4x4 by edge copy.
  VectorStore store(false);
  // The added column repeats 2, 5, 8 and the added row repeats 6, 7, 8; the last block holds only
  // the corner sample and its copies, hence four times 8.
  EXPECT_EQ(
      Cut(Counting(3, 3, 1), Layout(2, 2, Colour::kPlanes, true), store),
      (std::vector<std::vector<int>>{{0, 1, 3, 4}, {2, 2, 5, 5}, {6, 7, 6, 7}, {8, 8, 8, 8}}));
  VectorStore refused(false);
  // Only the width is off, as 4 is a multiple of 2; one side that does not fit is enough for a
  // refusal.
  EXPECT_FAILS_WITH(Cut(Counting(3, 4, 1), Layout(2, 2), refused),
                    "vqconvert: i.pgm: the image is 3x4 pixels, not a multiple of the 2x2 block "
                    "(--pad extends it by copying its edges)\n");
}

TEST(Blocks, AssemblingTheCutBlocksGivesTheImageBackInEveryLayout) {
  for (Colour colour : {Colour::kPlanes, Colour::kInterleaved}) {
    for (int channels : {1, 3}) {
      // 7x5 fits 3x2 blocks in neither direction. Padding makes it 9x6, which is 9 blocks: with
      // three channels that is 27 vectors by planes, or 9 vectors of 18 elements interleaved.
      const Image image = Counting(7, 5, channels);
      const BlockLayout layout = Layout(3, 2, colour, true);
      VectorStore store(false);
      Cut(image, layout, store);
      Image back;
      // The geometry names the size before padding, so assembly has to drop the copied edge
      // samples for the comparison to hold.
      AssembleImage(
          ImageGeometry{7, 5, channels, colour}, layout, 65535, store.Size(),
          [&](std::int64_t i) { return store.Row(i); }, "s.ts", back);
      EXPECT_EQ(back.samples, image.samples) << channels;
      EXPECT_EQ(back.width, 7);
    }
  }
}

TEST(Blocks, AssemblyRefusesAWrongCountAndSamplesOutsideTheImage) {
  const int row[4] = {0, 1, 2, 300};
  auto assemble = [&](std::int64_t count, int maxval) {
    Image image;
    // The callback returns the same row for any index. With a count of 2 the message is about the
    // count although the row also holds 300, so the count is judged before the samples.
    AssembleImage(
        ImageGeometry{2, 2, 1, Colour::kPlanes}, Layout(2, 2), maxval, count,
        [&](std::int64_t) { return row; }, "s.ts", image);
  };
  EXPECT_FAILS_WITH(assemble(2, 255),
                    "vqconvert: s.ts: 2 vectors, but a 2x2 image of 2x2 blocks takes 1 (vectors in "
                    "image order are needed: not merged)\n");
  EXPECT_FAILS_WITH(
      assemble(1, 255),
      "vqconvert: s.ts: vector 0, element 3: value 300 lies outside the image's samples 0 "
      "to 255\n");
}

TEST(Blocks, TheGenerationMethodRecordsTheImage) {
  struct Case {
    const char* text;
    bool valid;
    ImageGeometry geometry;
  };
  // 2147483647 is the largest int and the next number must be refused. 4294967297 is 2^32 + 1,
  // which would turn into a plausible width of 1 if it were cut to 32 bits. An rgb text without
  // its sample order is refused as well.
  const Case cases[] = {{"image 64x48 grey", true, {64, 48, 1, Colour::kPlanes}},
                        {"image 5x3 rgb planes", true, {5, 3, 3, Colour::kPlanes}},
                        {"image 5x3 rgb interleaved", true, {5, 3, 3, Colour::kInterleaved}},
                        {"image 5x3 rgb", false, {}},
                        {"image 0x3 grey", false, {}},
                        {"image 2147483647x1 grey", true, {2147483647, 1, 1, Colour::kPlanes}},
                        {"image 2147483648x1 grey", false, {}},
                        {"image 4294967297x1 grey", false, {}},
                        {"image -3x2 grey", false, {}},
                        {"4x4 blocks of a 64x64 synthetic image", false, {}}};
  for (const Case& c : cases) {
    ImageGeometry parsed;
    ASSERT_EQ(ParseGeometryText(c.text, parsed), c.valid) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(parsed.width, c.geometry.width);
    EXPECT_EQ(parsed.channels, c.geometry.channels);
    EXPECT_EQ(parsed.colour, c.geometry.colour);
    // The height has no check of its own; it is covered here, since the text written from the
    // parsed geometry must equal the input.
    EXPECT_EQ(GeometryText(parsed), c.text);
  }
}
