/*
 * Builds synthetic vector sets by painting random gray images and cutting them into blocks. An
 * image starts as a canvas of plain ints, on which background, shapes, textures and noise are laid
 * in turn; it is then clamped to bytes, and for binary sets reduced to 0 and 1. The blocks are
 * copied into the set's vectors until it is full. All randomness comes from the BenchRandom passed
 * by reference, so equal starting states give equal sets, and adding, dropping or reordering a
 * draw changes everything drawn after it.
 */
#include "synthimages.h"

#include <algorithm>
#include <cstdint>

#include "cb/distance.h"
#include "memctrl/memctrl.h"

// The splitmix64 generator: the state advances by a fixed odd step, and a copy of it is scrambled
// into the result. The arithmetic relies on unsigned wraparound.
std::uint64_t NextRandom(BenchRandom& random) {
  std::uint64_t z = (random.State += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

// n must be positive, since it is the divisor of the remainder.
int RandomBelow(BenchRandom& random, int n) {
  return static_cast<int>(NextRandom(random) % static_cast<std::uint64_t>(n));
}

// Both ends are included, so high must not be below low: -3 to 3 draws below 7 and shifts by -3.
int RandomBetween(BenchRandom& random, int low, int high) {
  return low + RandomBelow(random, high - low + 1);
}

// Starts a separate stream from a seed and a label: the first output is dropped and the second
// becomes the new state.
BenchRandom DerivedRandom(std::uint64_t seed, std::uint64_t label) {
  BenchRandom mix{seed * 0x100000001b3u + label};
  NextRandom(mix);
  return BenchRandom{NextRandom(mix)};
}

namespace {

// A triangle wave of the given period (at least 2) between 0 and amplitude.
int Triangle(int t, int period, int amplitude) {
  int phase = t % period;
  // The remainder takes the sign of t, so negative positions are shifted up: with period 8 and
  // amplitude 40, t = -3 gives phase 5, rise 3 and the value 30.
  if (phase < 0) phase += period;
  const int half = period / 2;
  const int rise = phase < half ? phase : period - phase;
  return rise * amplitude / (half > 0 ? half : 1);
}

struct Canvas {
  int Width;
  int Height;
  int* Values;  // unclamped intensities
  // The index is widened before multiplying. There is no bounds check; the painters keep x and y
  // on the canvas.
  int& At(int x, int y) { return Values[static_cast<std::int64_t>(y) * Width + x]; }
};

// A smooth background: a tilted plane with slow hills.
void PaintBackground(Canvas& canvas, BenchRandom& random) {
  const int base = RandomBetween(random, 20, 235);
  const int slopex = RandomBetween(random, -120, 120);
  const int slopey = RandomBetween(random, -120, 120);
  const int hill = RandomBetween(random, 0, 40);
  const int periodx = RandomBetween(random, 96, 700);
  const int periody = RandomBetween(random, 96, 700);
  for (int y = 0; y < canvas.Height; y++) {
    for (int x = 0; x < canvas.Width; x++) {
      // Each slope is the change across the whole image, and multiplying before dividing keeps it
      // from truncating to 0: slope 120 at x 256 of 512 adds 60. Subtracting hill / 2 centres the
      // hills on the plane.
      canvas.At(x, y) = base + slopex * x / canvas.Width + slopey * y / canvas.Height +
                        Triangle(x, periodx, hill) / 2 + Triangle(y, periody, hill) / 2 - hill / 2;
    }
  }
}

// Flat or shaded rectangles, discs and bands with sharp edges.
void PaintShapes(Canvas& canvas, BenchRandom& random) {
  const int shapes = RandomBetween(random, 15, 60);
  for (int s = 0; s < shapes; s++) {
    const int kind = RandomBelow(random, 3);
    const int level = RandomBetween(random, 0, 255);
    const int shade = RandomBelow(random, 3) == 0 ? RandomBetween(random, -64, 64) : 0;
    const int cx = RandomBelow(random, canvas.Width);
    const int cy = RandomBelow(random, canvas.Height);
    const int rx = RandomBetween(random, 4, canvas.Width / 5);
    const int ry = RandomBetween(random, 4, canvas.Height / 5);
    const int x0 = std::max(0, cx - rx), x1 = std::min(canvas.Width - 1, cx + rx);
    const int y0 = std::max(0, cy - ry), y1 = std::min(canvas.Height - 1, cy + ry);
    const int slant = RandomBetween(random, -3, 3);
    for (int y = y0; y <= y1; y++) {
      for (int x = x0; x <= x1; x++) {
        const std::int64_t dx = x - cx, dy = y - cy;
        bool inside = true;
        if (kind == 1) {  // ellipse
          // The ellipse equation multiplied out by both squared radii, which avoids division; dx
          // and dy are 64-bit to hold the products.
          inside =
              dx * dx * ry * ry + dy * dy * rx * rx <= static_cast<std::int64_t>(rx) * rx * ry * ry;
        } else if (kind == 2) {  // a slanted band
          // Vertical distance from a line of slope slant through the centre; with ry 10 the band
          // covers offsets -2 to 2.
          const std::int64_t offset = dy - slant * dx;
          inside = offset >= -ry / 4 && offset <= ry / 4;
        }
        // Overwrites what is there, so later shapes cover earlier ones. The shade runs from left
        // to right through level at the centre: shade 64 with rx 15 adds 60 at the right edge.
        if (inside) canvas.At(x, y) = level + static_cast<int>(shade * dx / (rx + 1));
      }
    }
  }
}

// Patches of stripes, checkers or fine random texture added to what is there.
void PaintTextures(Canvas& canvas, BenchRandom& random) {
  const int patches = RandomBetween(random, 3, 12);
  for (int s = 0; s < patches; s++) {
    const int kind = RandomBelow(random, 3);
    const int amplitude = RandomBetween(random, 8, 70);
    const int period = RandomBetween(random, 3, 24);
    const int a = RandomBetween(random, -3, 3), b = RandomBetween(random, 1, 3);
    const int x0 = RandomBelow(random, canvas.Width), y0 = RandomBelow(random, canvas.Height);
    const int x1 = std::min(canvas.Width - 1, x0 + RandomBetween(random, 16, canvas.Width / 3));
    const int y1 = std::min(canvas.Height - 1, y0 + RandomBetween(random, 16, canvas.Height / 3));
    // Grain has its own stream, so the number of pixels in a patch does not shift the draws of
    // later patches.
    BenchRandom grain = DerivedRandom(NextRandom(random), 1);
    for (int y = y0; y <= y1; y++) {
      for (int x = x0; x <= x1; x++) {
        int add = 0;
        if (kind == 0) {
          add = Triangle(a * x + b * y, period, amplitude);
        } else if (kind == 1) {
          add = ((x / period + y / period) % 2) * amplitude;
        } else {
          add = RandomBelow(grain, amplitude + 1);
        }
        // Taking off half the amplitude lets the texture both darken and brighten, roughly keeping
        // the local mean.
        canvas.At(x, y) += add - amplitude / 2;
      }
    }
  }
}

// Sensor-like noise (a triangular distribution) on most images; synthetic
// graphics stay clean, which leaves many identical flat blocks.
void PaintNoise(Canvas& canvas, BenchRandom& random) {
  if (RandomBelow(random, 5) < 2) return;
  const int amplitude = RandomBetween(random, 1, 6);
  for (int y = 0; y < canvas.Height; y++) {
    for (int x = 0; x < canvas.Width; x++) {
      // Two halved draws are summed; amplitude 6 gives -3 to 3 from each, so -6 to 6 with small
      // values likeliest.
      canvas.At(x, y) += RandomBetween(random, -amplitude, amplitude) / 2 +
                         RandomBetween(random, -amplitude, amplitude) / 2;
    }
  }
}

}  // namespace

// Width and height must each be at least 48, or the size ranges drawn for texture patches become
// empty. The background goes first because it assigns every pixel, while textures and noise add to
// existing values. The caller releases the pixels with FreeGrayImage.
void MakeGrayImage(GrayImage& image, int width, int height, BenchRandom& random) {
  const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
  Canvas canvas{width, height, allocatetyped<int>(pixels, "bench", __LINE__)};
  PaintBackground(canvas, random);
  PaintShapes(canvas, random);
  PaintTextures(canvas, random);
  PaintNoise(canvas, random);
  image.Width = width;
  image.Height = height;
  image.Pixels = allocatetyped<unsigned char>(pixels, "bench", __LINE__);
  for (std::int64_t i = 0; i < pixels; i++) {
    // Clamping waits until here so that layers can overshoot and be brought back by later ones.
    image.Pixels[i] = static_cast<unsigned char>(std::clamp(canvas.Values[i], 0, 255));
  }
  deallocate(canvas.Values);
}

void BinarizeImage(GrayImage& image, BenchRandom& random) {
  // The 8x8 Bayer matrix: thresholds spread evenly over 0..255.
  static constexpr int kBayer[8][8] = {
      {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
      {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
      {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
      {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
  const bool halftone = RandomBelow(random, 2) == 0;
  const int threshold = RandomBetween(random, 80, 176);
  for (int y = 0; y < image.Height; y++) {
    for (int x = 0; x < image.Width; x++) {
      unsigned char& pixel = image.Pixels[static_cast<std::int64_t>(y) * image.Width + x];
      // Halftone thresholds run from 2 to 254, so black always gives 0 and white always gives 1.
      const int t = halftone ? kBayer[y % 8][x % 8] * 4 + 2 : threshold;
      pixel = pixel > t ? 1 : 0;
    }
  }
}

void FreeGrayImage(GrayImage& image) {
  deallocate(image.Pixels);
  image.Pixels = nullptr;
}

// Copies whole blocks row by row into the set from entry next on, and returns the first entry not
// filled. Strips at the right and bottom too narrow for a block are dropped.
int CutBlocks(const GrayImage& image, Codebook& set, int next, int scale) {
  const int bx = set.BlockSizeX, by = set.BlockSizeY;
  for (int top = 0; top + by <= image.Height; top += by) {
    for (int left = 0; left + bx <= image.Width; left += bx) {
      if (next >= set.CodebookSize) return next;
      int* vector = set.Book[next].Vector;
      for (int y = 0; y < by; y++) {
        for (int x = 0; x < bx; x++) {
          const int pixel =
              image.Pixels[static_cast<std::int64_t>(top + y) * image.Width + left + x];
          vector[y * bx + x] = pixel * scale;
        }
      }
      next++;
    }
  }
  return next;
}

// The set must already have its size, block shape and vectors. A block must fit in an image of
// kBlockImageSize, or next never advances and the loop does not end.
void FillSetFromImages(Codebook& set, BenchRandom& random, bool binary) {
  int next = 0;
  while (next < set.CodebookSize) {
    GrayImage image;
    MakeGrayImage(image, kBlockImageSize, kBlockImageSize, random);
    if (binary) BinarizeImage(image, random);
    next = CutBlocks(image, set, next, binary ? kBinaryOne : 1);
    FreeGrayImage(image);
  }
  for (int i = 0; i < set.CodebookSize; i++) set.Book[i].Freq = 1;
  set.TotalFreq = set.CodebookSize;
  CalculateVectorMeans(set);
}
