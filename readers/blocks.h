// Cutting images into blocks and putting blocks back together. A block of
// BX x BY pixels becomes one vector: its rows one after the other, each from
// left to right; blocks follow in row-major order. A colour image goes by
// planes (every block of the red plane, then green, then blue; vectors of
// BX x BY elements) or interleaved (the red, green and blue samples of each
// pixel side by side; vectors of 3 x BX x BY elements, BlockSizeX = 3 x BX).
// Sides that are not multiples of the block are refused, or padded by copying
// the last column and row.
#pragma once

#include <cstdint>
#include <functional>

#include "readers/counted.h"
#include "readers/formats/image.h"
#include "readers/options.h"
#include "readers/vectorbuilder.h"

struct BlockLayout {
  int blockx = 4;  // pixels
  int blocky = 4;
  Colour colour = Colour::kPlanes;
  bool pad = false;
};

// The shape of an image that blocks come from.
struct ImageGeometry {
  int width = 0;
  int height = 0;
  int channels = 1;
  Colour colour = Colour::kPlanes;
};

// The side of a square of count pixels (4 for 16), or 0 when count is no
// square.
int SquareSide(std::int64_t count);

// The samples of a pixel that stand side by side in a vector: the channels of
// an interleaved colour image, else 1.
int SamplesPerPixel(int channels, Colour colour);
// BlockSizeX and BlockSizeY of the vectors of a layout.
void VectorShape(const BlockLayout& layout, int channels, int& blocksizex, int& blocksizey);
// The block of the layout: the one of --block when given, else the one that
// vectors of BlockSizeX x BlockSizeY make with samplesperpixel samples a pixel.
// Refuses a BlockSizeX that holds no whole number of pixels, naming the set
// name. Warns when the set records a shape (recorded) that --block contradicts,
// and when the block taken from the set is one row of a square number of
// pixels (16x1: likely 4x4 blocks written without their shape).
void ChooseBlock(const Options& options, int blocksizex, int blocksizey, bool recorded,
                 int samplesperpixel, const char* name, BlockLayout& layout);
// The number of vectors an image of that geometry is cut into, or -1 when it
// is not a multiple of the block and pad is not set, or the count leaves 31 bits.
std::int64_t BlockCount(const ImageGeometry& geometry, const BlockLayout& layout);

// Hands every block of the image to the builder as a vector of integers, in
// the order above. file names the image in messages.
void CutImage(const Image& image, const BlockLayout& layout, const char* file,
              VectorBuilder& builder);

// The generation-method text that records an image's shape in the training
// set cut from it: "image 64x48 grey", "image 64x48 rgb planes" or
// "image 64x48 rgb interleaved". Parse returns false for any other text.
Text GeometryText(const ImageGeometry& geometry);
bool ParseGeometryText(const char* text, ImageGeometry& geometry);

// Builds an image of the geometry (samples 0 to maxval) from count vectors in
// cutting order; vector(i) yields the elements of block i. Refuses a count
// that does not match and an element outside 0 to maxval, naming source.
void AssembleImage(const ImageGeometry& geometry, const BlockLayout& layout, int maxval,
                   std::int64_t count, const std::function<const int*(std::int64_t)>& vector,
                   const char* source, Image& image);
