#include "vqconvert/quantize.h"

#include <cinttypes>
#include <cmath>

#include "cb/search.h"
#include "readers/blocks.h"
#include "readers/failure.h"
#include "readers/formats/content.h"
#include "readers/formats/image.h"
#include "readers/vectorbuilder.h"
#include "readers/vectorset.h"

namespace {

// The codebook, read as a set of vectors; it must hold one.
void ReadQuantizingCodebook(const Options& options, VectorSet& codebook) {
  const char* codebookname = options.codebook.c_str();
  const FileFormat codebookformat = FormatOfInput(codebookname, nullptr);
  if (!HoldsVectors(codebookformat.format))
    Fail("%s: --codebook needs a file of vectors (.cb, .ts, .npy, ...)", codebookname);
  ReadSettings settings;
  settings.rules.scale = options.scale;
  settings.blockshapesvectors = false;
  ReadVectorSet(codebookname, codebookformat, options, settings, codebook);
  if (codebook.store.Size() == 0) Fail("%s: the codebook holds no vectors", codebookname);
}

// The colour layout of a colour image without --colour: interleaved when the
// code vectors are interleaved colour blocks, which they are when --block
// makes pixels of three samples out of them, when the codebook records an
// interleaved image, or when they hold 3 x BX x BY elements of square blocks
// (12x4: 4x4 pixels). Said as a warning, with the option that undoes it.
Colour QuantizingColour(const Options& options, const VectorSet& codebook, const Image& image) {
  if (options.colourgiven || image.channels != 3) return options.colour;
  const int dimension = codebook.store.Dimension();
  const int bx = codebook.header.blockx;
  const int by = codebook.header.blocky;
  ImageGeometry recorded;
  const bool interleaved =
      options.blockx != 0
          ? std::int64_t{options.blockx} * options.blocky * 3 == dimension
          : bx % 3 == 0 &&
                (bx / 3 == by ||
                 (ParseGeometryText(codebook.header.generationmethod.c_str(), recorded) &&
                  recorded.colour == Colour::kInterleaved));
  if (!interleaved) return options.colour;
  Warn(
      "%s: code vectors of %d elements taken as interleaved colour blocks (--colour "
      "interleaved); give --colour planes to cut each colour plane instead",
      options.codebook.c_str(), dimension);
  return Colour::kInterleaved;
}

// Blocks of planes that do not divide the image, where the same code vectors
// as interleaved colour blocks would: the refusal names the missing option.
void RefuseWithColourHint(const BlockLayout& layout, const Image& image, const char* shown) {
  if (layout.colour != Colour::kPlanes || image.channels != 3 || layout.pad ||
      layout.blockx % 3 != 0)
    return;
  BlockLayout interleaved = layout;
  interleaved.blockx /= 3;
  interleaved.colour = Colour::kInterleaved;
  const ImageGeometry planes{image.width, image.height, 3, Colour::kPlanes};
  const ImageGeometry pixels{image.width, image.height, 3, Colour::kInterleaved};
  if (BlockCount(planes, layout) < 0 && BlockCount(pixels, interleaved) >= 0)
    Fail(
        "%s: the image is %dx%d pixels, not a multiple of the %dx%d block; if the code vectors "
        "are interleaved colour blocks of %dx%d pixels, give --colour interleaved",
        shown, image.width, image.height, layout.blockx, layout.blocky, interleaved.blockx,
        interleaved.blocky);
}

// The blocks the image is cut into: as the options say, else as the codebook
// records; their samples must make vectors of the codebook's size.
BlockLayout QuantizingLayout(const Options& options, const VectorSet& codebook, const Image& image,
                             const char* shown) {
  const char* codebookname = options.codebook.c_str();
  BlockLayout layout;
  layout.colour = QuantizingColour(options, codebook, image);
  layout.pad = options.pad;
  const int perpixel = SamplesPerPixel(image.channels, layout.colour);
  ChooseBlock(options, codebook.header.blockx, codebook.header.blocky,
              codebook.header.shaperecorded, perpixel, codebookname, layout);
  const std::int64_t blockelements =
      static_cast<std::int64_t>(layout.blockx) * layout.blocky * perpixel;
  const bool colourwouldfit =
      image.channels == 3 && perpixel == 1 && blockelements * 3 == codebook.store.Dimension();
  if (blockelements != codebook.store.Dimension())
    Fail("%s: code vectors of %d elements, but %dx%d blocks of %s make vectors of %" PRId64 "%s",
         codebookname, codebook.store.Dimension(), layout.blockx, layout.blocky, shown,
         blockelements,
         colourwouldfit ? " (with --colour interleaved, of three times as many)" : "");
  RefuseWithColourHint(layout, image, shown);
  return layout;
}

// The nearest code vector of every block, by the modules' search.
Buffer<int> NearestCodes(const VectorStore& blocks, const VectorStore& codes) {
  Codebook trainingview;
  MakeCodebookView(blocks, kFileTypeTrainingSet, trainingview);
  Codebook codebookview;
  MakeCodebookView(codes, kFileTypeCodebook, codebookview);
  Buffer<int> nearest(static_cast<std::size_t>(blocks.Size()));
  SearchTrainingSet(trainingview, codebookview, nullptr, false, 0, kSearchFast, nearest.data());
  ReleaseCodebookView(codebookview);
  ReleaseCodebookView(trainingview);
  return nearest;
}

// Every code vector chosen must be a block of samples of this image.
void CheckChosenCodes(const VectorStore& codes, const Buffer<int>& nearest, int maxval,
                      const char* codebookname) {
  Buffer<char> used(static_cast<std::size_t>(codes.Size()), 0);
  for (int j : nearest) used[j] = 1;
  for (std::int64_t j = 0; j < codes.Size(); ++j) {
    if (!used[j]) continue;
    const int* row = codes.Row(j);
    for (int k = 0; k < codes.Dimension(); ++k) {
      if (row[k] < 0 || row[k] > maxval)
        Fail("%s: code vector %" PRId64
             ", element %d: value %d lies outside the image's samples 0 to %d",
             codebookname, j, k, row[k], maxval);
    }
  }
}

// The sum of squared sample differences; at most 2^32 per sample: exact for
// any real image.
std::int64_t SquaredError(const Image& image, const Image& quantized) {
  std::int64_t squares = 0;
  for (std::size_t i = 0; i < image.samples.size(); ++i) {
    const std::int64_t difference =
        static_cast<std::int64_t>(image.samples[i]) - quantized.samples[i];
    squares += difference * difference;
  }
  return squares;
}

void ReportPsnr(const Image& image, std::int64_t squares, std::int64_t blocks, std::int64_t codes,
                const char* shown) {
  const double mse = static_cast<double>(squares) / static_cast<double>(image.SampleCount());
  const double peak = static_cast<double>(image.maxval);
  if (squares == 0)
    Report("%s: PSNR inf dB (MSE 0 per sample; %" PRId64 " blocks, %" PRId64 " code vectors)",
           shown, blocks, codes);
  else
    Report("%s: PSNR %.4f dB (MSE %.4f per sample; %" PRId64 " blocks, %" PRId64 " code vectors)",
           shown, 10.0 * std::log10(peak * peak / mse), mse, blocks, codes);
}

}  // namespace

void QuantizeImage(const Options& options, FileFormat informat, FileFormat outformat) {
  VectorSet codebook(false);
  ReadQuantizingCodebook(options, codebook);
  Image image;
  ReadImageFile(options.input.c_str(), informat, image);
  const char* shown = InputDisplayName(options.input.c_str());
  const BlockLayout layout = QuantizingLayout(options, codebook, image, shown);

  VectorStore blocks(false);
  {
    VectorBuilder builder(&blocks, ValueRules{}, shown);
    CutImage(image, layout, shown, builder);
  }
  const Buffer<int> nearest = NearestCodes(blocks, codebook.store);
  CheckChosenCodes(codebook.store, nearest, image.maxval, options.codebook.c_str());
  Image quantized;
  const ImageGeometry geometry{image.width, image.height, image.channels, layout.colour};
  AssembleImage(
      geometry, layout, image.maxval, blocks.Size(),
      [&](std::int64_t i) { return codebook.store.Row(nearest[i]); }, options.codebook.c_str(),
      quantized);

  const std::int64_t squares = SquaredError(image, quantized);
  WriteImageFile(quantized, options.output.c_str(), outformat, options.force);
  ReportPsnr(image, squares, blocks.Size(), codebook.store.Size(), shown);
}
