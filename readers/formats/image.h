// An image in memory: width x height pixels of 1 (grey) or 3 (red, green,
// blue) samples from 0 to maxval, row-major with the samples of a pixel side
// by side.
#pragma once

#include <cstdint>

#include "readers/checkedsize.h"
#include "readers/counted.h"

struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 or 3
  int maxval = 0;    // 1 to 65535
  Buffer<std::uint16_t> samples;
  Text description;  // how the file stored it, for --info ("PNG, grey, 8 bits")

  // width x height x channels; -1 when the product leaves 63 bits.
  std::int64_t SampleCount() const { return SizeProduct({width, height, channels}); }
  std::uint16_t& At(std::int64_t x, std::int64_t y, int c) {
    return samples[static_cast<std::size_t>((y * width + x) * channels + c)];
  }
  std::uint16_t At(std::int64_t x, std::int64_t y, int c) const {
    return samples[static_cast<std::size_t>((y * width + x) * channels + c)];
  }
};
