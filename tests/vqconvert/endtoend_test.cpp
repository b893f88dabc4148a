// From a user's own data to vqstat's figures: a PNG made here is cut into 4x4
// blocks and a codebook comes from a .npy, both through the vqconvert binary;
// vqstat's report on the pair and vqconvert's PSNR of the quantized image
// must equal a direct computation.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "convertsupport.h"

namespace {

constexpr int kSide = 64;
constexpr int kBlock = 4;
constexpr int kCodeVectors = 8;

int Pixel(int x, int y) { return (3 * x + 5 * y) % 200 + ((x / 16 + y / 16) % 2) * 40; }

void WritePngFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < kSide; ++y) {
    png_byte row[kSide];
    for (int x = 0; x < kSide; ++x) row[x] = static_cast<png_byte>(Pixel(x, y));
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

using Block = std::vector<int>;

std::vector<Block> ImageBlocks() {
  std::vector<Block> blocks;
  for (int by = 0; by < kSide; by += kBlock)
    for (int bx = 0; bx < kSide; bx += kBlock) {
      Block block;
      for (int y = 0; y < kBlock; ++y)
        for (int x = 0; x < kBlock; ++x) block.push_back(Pixel(bx + x, by + y));
      blocks.push_back(block);
    }
  return blocks;
}

// Three blocks of the image itself, so that some training vectors have an
// equal code vector, and five others.
std::vector<Block> CodeVectors(const std::vector<Block>& blocks) {
  std::vector<Block> code{blocks[0], blocks[37], blocks[200]};
  for (int j = 0; j < kCodeVectors - 3; ++j) {
    Block block;
    for (int k = 0; k < kBlock * kBlock; ++k) block.push_back((40 * j + 7 * k) % 256);
    code.push_back(block);
  }
  return code;
}

std::string Line(const std::string& text, const std::string& start) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(start, 0) == 0) return line;
  }
  return "(no line " + start + ")";
}

}  // namespace

TEST(EndToEnd, VqstatFiguresOfAConvertedImageAndNpyCodebookMatchADirectComputation) {
  TempDir dir;
  WritePngFile(dir.file("image.png"));
  const std::vector<Block> blocks = ImageBlocks();
  const std::vector<Block> code = CodeVectors(blocks);
  std::string data;
  for (const Block& block : code)
    for (int v : block) data += LittleEndian32(static_cast<std::uint32_t>(v));
  WriteBytes(dir.file("centroids.npy"),
             NpyFile("{'descr': '<i4', 'fortran_order': False, 'shape': (8, 4, 4), }", data));

  ProcessResult cut =
      RunProcess(VQCONVERT_BINARY, {"image.png", "image.ts", "--block", "4x4"}, dir.path());
  ASSERT_EQ(cut.status, 0) << cut.err;
  ProcessResult made = RunProcess(VQCONVERT_BINARY, {"centroids.npy", "centroids.cb"}, dir.path());
  ASSERT_EQ(made.status, 0) << made.err;
  ProcessResult stat = RunProcess(VQSTAT_BINARY, {"image.ts", "centroids.cb"}, dir.path());
  ASSERT_EQ(stat.status, 0) << stat.out << stat.err;

  // Each block's nearest code vector, the first of equally near ones.
  std::int64_t squares = 0, absolutes = 0;
  int equal = 0;
  for (const Block& block : blocks) {
    std::int64_t best = -1;
    std::size_t chosen = 0;
    for (std::size_t j = 0; j < code.size(); ++j) {
      std::int64_t d = 0;
      for (int k = 0; k < kBlock * kBlock; ++k)
        d += (block[k] - code[j][k]) * (block[k] - code[j][k]);
      if (best < 0 || d < best) best = d, chosen = j;
    }
    squares += best;
    for (int k = 0; k < kBlock * kBlock; ++k) absolutes += std::abs(block[k] - code[chosen][k]);
    equal += best == 0;
  }
  const double elements = static_cast<double>(blocks.size()) * kBlock * kBlock;
  char mse[64], mae[64], equals[64];
  std::snprintf(mse, sizeof mse, "MSE Distortion = %9.4f", static_cast<double>(squares) / elements);
  std::snprintf(mae, sizeof mae, "MAE Distortion = %9.4f",
                static_cast<double>(absolutes) / elements);
  std::snprintf(equals, sizeof equals, "Equal vectors  = %5d", equal);
  EXPECT_GT(equal, 0);  // the image repeats some of the three blocks taken
  EXPECT_EQ(Line(stat.out, "MSE"), mse);
  EXPECT_EQ(Line(stat.out, "MAE"), mae);
  EXPECT_EQ(Line(stat.out, "Equal"), equals);

  // Quantizing the image with the same codebook: the MSE per sample is the same sum.
  ProcessResult quantized = RunProcess(
      VQCONVERT_BINARY, {"image.png", "quantized.png", "--codebook", "centroids.cb"}, dir.path());
  ASSERT_EQ(quantized.status, 0) << quantized.err;
  char psnr[160];
  const double persample = static_cast<double>(squares) / (kSide * kSide);
  std::snprintf(
      psnr, sizeof psnr,
      "vqconvert: image.png: PSNR %.4f dB (MSE %.4f per sample; 256 blocks, 8 code vectors)\n",
      10 * std::log10(255.0 * 255.0 / persample), persample);
  EXPECT_EQ(quantized.err, psnr);
  ProcessResult info = RunProcess(VQCONVERT_BINARY, {"--info", "quantized.png"}, dir.path());
  EXPECT_EQ(Line(info.out, "width"), "width: 64");
}
