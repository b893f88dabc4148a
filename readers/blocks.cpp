/*
 * Turns images into block vectors and vectors back into images, with one walk, ForEachElement,
 * setting the order for both directions, so that AssembleImage puts each sample where CutImage
 * found it. BlockCount must run before the walk: it finds sides that do not divide and counts
 * beyond 31 bits, while the walk itself rounds the sides up without a check. VectorShape and
 * ChooseBlock convert between blocks in pixels and BlockSizeX, which counts samples. GeometryText
 * and ParseGeometryText write and read the text that keeps an image's shape.
 */
#include "readers/blocks.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "readers/checkedsize.h"
#include "readers/failure.h"

namespace {

// The blocks along one side, rounded up: a side of 10 with blocks of 4 gives (10 + 3) / 4 = 3 with
// pad and -1 without. The sum is formed in 64 bits, so a side near 2147483647 does not overflow;
// block must be at least 1.
std::int64_t Blocks(std::int64_t side, int block, bool pad) {
  if (side % block != 0 && !pad) return -1;
  return (side + block - 1) / block;
}

// Visits every element of every block in cutting order: visit(vector,
// element, x, y, c) with the pixel in the padded image.
template <typename Visit>
void ForEachElement(const ImageGeometry& geometry, const BlockLayout& layout, Visit&& visit) {
  // Rounding up is harmless for sides that divide evenly, and the callers have dealt with the
  // others through BlockCount.
  const std::int64_t across = Blocks(geometry.width, layout.blockx, true);
  const std::int64_t down = Blocks(geometry.height, layout.blocky, true);
  // An image of one channel goes as a single plane whatever its colour field says.
  const bool planes = layout.colour == Colour::kPlanes || geometry.channels == 1;
  const int planecount = planes ? geometry.channels : 1;
  const int perpixel = planes ? 1 : geometry.channels;
  std::int64_t vector = 0;
  for (int plane = 0; plane < planecount; ++plane) {
    for (std::int64_t by = 0; by < down; ++by) {
      for (std::int64_t bx = 0; bx < across; ++bx) {
        int element = 0;
        for (int y = 0; y < layout.blocky; ++y) {
          for (int x = 0; x < layout.blockx; ++x) {
            for (int c = 0; c < perpixel; ++c) {
              // x and y may lie beyond the image: at width 10 and blocks of 4, the third block
              // visits columns 8 to 11. The visitor has to deal with 10 and 11.
              visit(vector, element++, bx * layout.blockx + x, by * layout.blocky + y,
                    planes ? plane : c);
            }
          }
        }
        ++vector;
      }
    }
  }
}

}  // namespace

int SquareSide(std::int64_t count) {
  if (count < 1) return 0;
  // Floating point only proposes the side, and the integer product decides: 16 gives 4 and 4 * 4
  // matches, 12 gives 3 and 9 does not.
  const auto side = static_cast<std::int64_t>(std::llround(std::sqrt(static_cast<double>(count))));
  return side * side == count ? static_cast<int>(side) : 0;
}

int SamplesPerPixel(int channels, Colour colour) {
  return channels > 1 && colour == Colour::kInterleaved ? channels : 1;
}

// Blocks of 4x4 pixels with three channels give 12x4 when interleaved and 4x4 by planes.
void VectorShape(const BlockLayout& layout, int channels, int& blocksizex, int& blocksizey) {
  blocksizex = layout.blockx * SamplesPerPixel(channels, layout.colour);
  blocksizey = layout.blocky;
}

void ChooseBlock(const Options& options, int blocksizex, int blocksizey, bool recorded,
                 int samplesperpixel, const char* name, BlockLayout& layout) {
  // The division below truncates (13 samples at 3 a pixel give 4), so pixelsx counts only when
  // whole holds; both uses test that first.
  const bool whole = blocksizex % samplesperpixel == 0;
  const int pixelsx = blocksizex / samplesperpixel;
  if (options.blockx != 0) {
    layout.blockx = options.blockx;
    layout.blocky = options.blocky;
    // A shape that was not recorded cannot contradict --block, so it draws no warning.
    if (recorded && whole && (pixelsx != layout.blockx || blocksizey != layout.blocky))
      Warn("%s: its vectors are %dx%d blocks, but the image's blocks are %dx%d (--block)", name,
           pixelsx, blocksizey, layout.blockx, layout.blocky);
    return;
  }
  if (!whole)
    Fail("%s: BlockSizeX %d does not hold whole pixels of %d samples", name, blocksizex,
         samplesperpixel);
  layout.blockx = pixelsx;
  layout.blocky = blocksizey;
  // A 16x1 shape gives side 4 and the hint to try 4x4, 12x1 gives 0 and 1x1 gives 1, both silent.
  // The layout stays 16x1 in spite of the hint.
  const int side = SquareSide(pixelsx);
  if (blocksizey == 1 && side > 1)
    Warn(
        "%s: its vectors are %dx1 blocks, so the image's blocks are too; if they are %dx%d "
        "blocks, give --block %dx%d",
        name, pixelsx, side, side, side, side);
}

std::int64_t BlockCount(const ImageGeometry& geometry, const BlockLayout& layout) {
  const std::int64_t across = Blocks(geometry.width, layout.blockx, layout.pad);
  const std::int64_t down = Blocks(geometry.height, layout.blocky, layout.pad);
  // This has to come before the product, where two sides of -1 would multiply to a plausible 1.
  if (across < 0 || down < 0) return -1;
  const bool planes = layout.colour == Colour::kPlanes || geometry.channels == 1;
  const std::int64_t count = SizeProduct({across, down, planes ? geometry.channels : 1});
  // The -1 of a product that overflowed passes through unchanged.
  return count > std::numeric_limits<int>::max() ? -1 : count;
}

void CutImage(const Image& image, const BlockLayout& layout, const char* file,
              VectorBuilder& builder) {
  const ImageGeometry geometry{image.width, image.height, image.channels, layout.colour};
  if (BlockCount(geometry, layout) < 0) {
    // BlockCount has one -1 for two failures, so the sides are tested again to pick the message.
    // With pad set only the count can be at fault.
    if (!layout.pad && (image.width % layout.blockx != 0 || image.height % layout.blocky != 0))
      Fail(
          "%s: the image is %dx%d pixels, not a multiple of the %dx%d block (--pad extends it "
          "by copying its edges)",
          file, image.width, image.height, layout.blockx, layout.blocky);
    Fail("%s: the image makes more than 2147483647 blocks", file);
  }
  const std::int64_t elements =
      SizeProduct({layout.blockx, layout.blocky, SamplesPerPixel(image.channels, layout.colour)});
  if (elements > std::numeric_limits<int>::max())
    Fail("%s: blocks of %dx%d pixels make vectors of more than 2147483647 elements", file,
         layout.blockx, layout.blocky);
  const int dimension = static_cast<int>(elements);
  builder.SetDimension(dimension);
  ForEachElement(geometry, layout,
                 [&](std::int64_t, int element, std::int64_t x, std::int64_t y, int c) {
                   // Clamping makes the padding: at width 10, columns 10 and 11 read column 9.
                   // Without pad the sides divide evenly and the clamp has no effect.
                   const std::int64_t sx = x < image.width ? x : image.width - 1;
                   const std::int64_t sy = y < image.height ? y : image.height - 1;
                   builder.Integer(image.At(sx, sy, c));
                   // The element number restarts at 0 in each block, so its last value, 15 for a
                   // 4x4 grey block, closes the vector.
                   if (element == dimension - 1) builder.EndVector();
                 });
}

Text GeometryText(const ImageGeometry& geometry) {
  // The longest text, two sides of ten digits and "rgb interleaved", takes 43 characters and the
  // terminator.
  char text[80];
  if (geometry.channels == 1)
    std::snprintf(text, sizeof text, "image %dx%d grey", geometry.width, geometry.height);
  else
    std::snprintf(text, sizeof text, "image %dx%d rgb %s", geometry.width, geometry.height,
                  geometry.colour == Colour::kPlanes ? "planes" : "interleaved");
  return Text(text);
}

bool ParseGeometryText(const char* text, ImageGeometry& geometry) {
  // "image WxH " with sides of 1 to 2147483647, read without overflow.
  if (std::strncmp(text, "image ", 6) != 0) return false;
  const char* rest = text + 6;
  int sides[2] = {0, 0};
  for (int s = 0; s < 2; ++s) {
    std::int64_t value = 0;
    const char* digits = rest;
    // The loop stops at the first value above 2147483647, which is at most ten times that limit
    // plus 9 and so fits 64 bits; the test below then refuses it.
    while (*rest >= '0' && *rest <= '9' && value <= std::numeric_limits<int>::max())
      value = value * 10 + (*rest++ - '0');
    if (rest == digits || value < 1 || value > std::numeric_limits<int>::max()) return false;
    // The end of the text matches neither separator, so a cut-off text such as "image 64" returns
    // here before anything past its end is read.
    if (*rest++ != (s == 0 ? 'x' : ' ')) return false;
    sides[s] = static_cast<int>(value);
  }
  const int width = sides[0];
  const int height = sides[1];
  ImageGeometry parsed{width, height, 1, Colour::kPlanes};
  // The whole rest is compared, so text after a known ending is refused too.
  if (std::strcmp(rest, "grey") == 0) {
  } else if (std::strcmp(rest, "rgb planes") == 0) {
    parsed.channels = 3;
  } else if (std::strcmp(rest, "rgb interleaved") == 0) {
    parsed.channels = 3;
    parsed.colour = Colour::kInterleaved;
  } else {
    return false;
  }
  // Written only on success: after a false return the caller's geometry is as it was.
  geometry = parsed;
  return true;
}

void AssembleImage(const ImageGeometry& geometry, const BlockLayout& layout, int maxval,
                   std::int64_t count, const std::function<const int*(std::int64_t)>& vector,
                   const char* source, Image& image) {
  // Vectors of a padded image include its filled-up edge blocks, so the count rounds up whatever
  // the layout says: 10x10 pixels in 4x4 blocks need 3 * 3 = 9.
  BlockLayout padded = layout;
  padded.pad = true;
  const std::int64_t needed = BlockCount(geometry, padded);
  if (needed != count)
    Fail("%s: %" PRId64 " vector%s, but a %dx%d image of %dx%d blocks takes %" PRId64
         " (vectors in image order are needed: not merged)",
         source, count, count == 1 ? "" : "s", geometry.width, geometry.height, layout.blockx,
         layout.blocky, needed);
  image.width = geometry.width;
  image.height = geometry.height;
  image.channels = geometry.channels;
  image.maxval = maxval;
  // Tested before the cast below, which would turn a negative count into a huge size.
  if (image.SampleCount() < 0)
    Fail("%s: an image of %dx%d pixels has more samples than can be held", source, image.width,
         image.height);
  image.samples.assign(static_cast<std::size_t>(image.SampleCount()), 0);
  const int* row = nullptr;
  ForEachElement(geometry, layout,
                 [&](std::int64_t i, int element, std::int64_t x, std::int64_t y, int c) {
                   // Fetched once per block and used until the next one starts, so the pointer
                   // must stay valid that long.
                   if (element == 0) row = vector(i);
                   const int value = row[element];
                   // Padding elements are checked too, although they are dropped below. The cast
                   // to 16 bits keeps the value as long as maxval is at most 65535.
                   if (value < 0 || value > maxval)
                     Fail("%s: vector %" PRId64
                          ", element %d: value %d lies outside the image's samples 0 to %d",
                          source, i, element, value, maxval);
                   if (x < geometry.width && y < geometry.height)
                     image.At(x, y, c) = static_cast<std::uint16_t>(value);
                 });
}
