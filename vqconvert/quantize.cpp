#include "vqconvert/quantize.h"

#include <cinttypes>
#include <cmath>

#include "cb/search.h"
#include "readers/blocks.h"
#include "readers/failure.h"
#include "readers/formats/image.h"
#include "readers/vectorbuilder.h"
#include "readers/vectorset.h"

void QuantizeImage(const Options& options, FileFormat informat, FileFormat outformat) {
  const char* codebookname = options.codebook.c_str();
  const FileFormat codebookformat = FormatOfName(codebookname);
  if (!HoldsVectors(codebookformat.format))
    Fail("%s: --codebook needs a file of vectors (.cb, .ts, .npy, ...)", codebookname);
  VectorSet codebook(false);
  ReadSettings settings;
  settings.rules.scale = options.scale;
  settings.blockshapesvectors = false;
  ReadVectorSet(codebookname, codebookformat, options, settings, codebook);
  if (codebook.store.Size() == 0) Fail("%s: the codebook holds no vectors", codebookname);

  Image image;
  ReadImageFile(options.input.c_str(), informat, image);
  const char* shown = InputDisplayName(options.input.c_str());
  BlockLayout layout;
  layout.colour = options.colour;
  layout.pad = options.pad;
  const int perpixel = SamplesPerPixel(image.channels, options.colour);
  ChooseBlock(options, codebook.header.blockx, codebook.header.blocky, perpixel, codebookname,
              layout);
  const std::int64_t blockelements =
      static_cast<std::int64_t>(layout.blockx) * layout.blocky * perpixel;
  if (blockelements != codebook.store.Dimension())
    Fail("%s: code vectors of %d elements, but %dx%d blocks of %s make vectors of %" PRId64,
         codebookname, codebook.store.Dimension(), layout.blockx, layout.blocky, shown,
         blockelements);

  VectorStore blocks(false);
  {
    VectorBuilder builder(&blocks, ValueRules{}, shown);
    CutImage(image, layout, shown, builder);
  }
  Codebook trainingview;
  MakeCodebookView(blocks, kFileTypeTrainingSet, trainingview);
  Codebook codebookview;
  MakeCodebookView(codebook.store, kFileTypeCodebook, codebookview);
  Buffer<int> nearest(static_cast<std::size_t>(blocks.Size()));
  SearchTrainingSet(trainingview, codebookview, nullptr, false, 0, kSearchFast, nearest.data());

  // Every code vector chosen must be a block of samples of this image.
  Buffer<char> used(static_cast<std::size_t>(codebook.store.Size()), 0);
  for (int j : nearest) used[j] = 1;
  for (std::int64_t j = 0; j < codebook.store.Size(); ++j) {
    if (!used[j]) continue;
    const int* row = codebook.store.Row(j);
    for (int k = 0; k < codebook.store.Dimension(); ++k) {
      if (row[k] < 0 || row[k] > image.maxval)
        Fail("%s: code vector %" PRId64
             ", element %d: value %d lies outside the image's samples 0 to %d",
             codebookname, j, k, row[k], image.maxval);
    }
  }
  Image quantized;
  const ImageGeometry geometry{image.width, image.height, image.channels, layout.colour};
  AssembleImage(
      geometry, layout, image.maxval, blocks.Size(),
      [&](std::int64_t i) { return codebook.store.Row(nearest[i]); }, codebookname, quantized);
  ReleaseCodebookView(codebookview);
  ReleaseCodebookView(trainingview);

  std::int64_t squares = 0;  // at most 2^32 per sample: exact for any real image
  for (std::size_t i = 0; i < image.samples.size(); ++i) {
    const std::int64_t difference =
        static_cast<std::int64_t>(image.samples[i]) - quantized.samples[i];
    squares += difference * difference;
  }
  const double mse = static_cast<double>(squares) / static_cast<double>(image.SampleCount());
  WriteImageFile(quantized, options.output.c_str(), outformat, options.force);
  const double peak = static_cast<double>(image.maxval);
  if (squares == 0)
    Report("%s: PSNR inf dB (MSE 0 per sample; %" PRId64 " blocks, %" PRId64 " code vectors)",
           shown, blocks.Size(), codebook.store.Size());
  else
    Report("%s: PSNR %.4f dB (MSE %.4f per sample; %" PRId64 " blocks, %" PRId64 " code vectors)",
           shown, 10.0 * std::log10(peak * peak / mse), mse, blocks.Size(), codebook.store.Size());
}
