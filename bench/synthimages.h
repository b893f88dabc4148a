// Seeded synthetic images for the benchmark workloads: gradients, flat shapes
// with sharp edges, periodic and random textures, and sensor-like noise, the
// mix that blocks cut from real pictures show. Only integer arithmetic is used,
// so one seed gives the same pixels with every compiler and C library.
#pragma once

#include <cstdint>

#include "cb/codebook.h"

// splitmix64: a small generator whose whole state is one 64-bit word.
struct BenchRandom {
  std::uint64_t State;
};
std::uint64_t NextRandom(BenchRandom& random);
// Uniform in 0 .. n-1 (n at least 1).
int RandomBelow(BenchRandom& random, int n);
// Uniform in low .. high, both included.
int RandomBetween(BenchRandom& random, int low, int high);
// An independent stream for one purpose, derived from a seed and a label.
BenchRandom DerivedRandom(std::uint64_t seed, std::uint64_t label);

// An 8-bit gray image; Pixels is owned (allocatememory, "bench").
struct GrayImage {
  int Width;
  int Height;
  unsigned char* Pixels;  // Width x Height, row by row
};

// Fills a new image of the given size from the random stream.
void MakeGrayImage(GrayImage& image, int width, int height, BenchRandom& random);
// Turns the image into a binary one in place (pixels 0 or 1): a fixed threshold
// (line art) or an ordered dither (halftone), chosen from the random stream.
void BinarizeImage(GrayImage& image, BenchRandom& random);
void FreeGrayImage(GrayImage& image);

// Copies the image's blocks of the set's BlockSizeX x BlockSizeY, in raster
// order of blocks and row by row within a block, into the set's vectors from
// index next on, each pixel times scale; stops at the set's CodebookSize.
// Returns the index after the last vector written.
int CutBlocks(const GrayImage& image, Codebook& set, int next, int scale);

// The side of the images FillSetFromImages cuts its blocks from.
constexpr int kBlockImageSize = 256;
// Fills every vector of the set with blocks cut from as many fresh images as
// it takes, image after image, each pixel times scale (1 for gray sets,
// 1000000 for binary ones, whose images are made binary first); every
// frequency 1, TotalFreq the size, the means computed.
void FillSetFromImages(Codebook& set, BenchRandom& random, bool binary);
