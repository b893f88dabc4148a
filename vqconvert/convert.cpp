/*
 * Chooses one conversion path from the families of the input and output formats and runs it.
 * Convert settles both formats first, then makes the checks that can refuse the job early, then
 * tests the families in an order where later branches rely on earlier ones having returned or
 * failed. What no special path takes is read into a VectorSet and written out from it.
 */
#include "vqconvert/convert.h"

#include "readers/failure.h"
#include "readers/formats/content.h"
#include "readers/formats/labels.h"
#include "readers/streams/outputstream.h"
#include "readers/vectorset.h"
#include "vqconvert/quantize.h"

namespace {

// The format of the input or output: given, else from the extension (and for
// the input, checked against what its content shows).
FileFormat Resolve(const Text& name, const FileFormat& given, const char* option, bool input) {
  if (given.format != Format::kNone) return given;
  FileFormat format = input ? FormatOfInput(name.c_str(), option) : FormatOfName(name.c_str());
  if (format.format == Format::kNone)
    Fail(
        "%s: unknown format; name it with %s FORMAT (ts, cb, pa, csv, tsv, txt, npy, fvecs, ivecs, "
        "bvecs, fbin, u8bin, i8bin, pgm, ppm, pnm, png, labels; text and labels may add .gz)",
        name.c_str(), option);
  return format;
}

// A table can stand for labels only opposite a partitioning: csv to pa runs LabelsToPartitioning,
// while csv to npy goes on to the VectorSet path.
bool LabelLike(Family family) { return family == Family::kLabels || family == Family::kTable; }

[[noreturn]] void Unsupported(FileFormat from, FileFormat to) {
  Fail("cannot convert %s to %s", FormatName(from.format), FormatName(to.format));
}

}  // namespace

void Convert(const Options& options) {
  const FileFormat from = Resolve(options.input, options.from, "--from", true);
  const FileFormat to = Resolve(options.output, options.to, "--to", false);
  const Family in = FamilyOf(from.format);
  const Family out = FamilyOf(to.format);
  // Refused before the work, not after it.
  CheckOutputAbsent(options.output.c_str(), options.force);
  // Only the image to image branch below looks at the codebook, so for other pairs the option
  // would be ignored without a word if it were not refused here.
  if (!options.codebook.empty() && !(in == Family::kImage && out == Family::kImage))
    Fail("--codebook quantizes an image into an image; %s to %s takes none",
         FormatName(from.format), FormatName(to.format));

  if (out == Family::kPartitioning) {
    if (!LabelLike(in)) Unsupported(from, to);
    return LabelsToPartitioning(options, from);
  }
  if (in == Family::kPartitioning) {
    if (!LabelLike(out)) Unsupported(from, to);
    return PartitioningToLabels(options, to);
  }
  // Labels paired with a partitioning have returned above, so labels on either side here have no
  // path, not even labels to labels.
  if (in == Family::kLabels || out == Family::kLabels) Unsupported(from, to);
  if (in == Family::kImage && out == Family::kImage) {
    if (!options.codebook.empty()) return QuantizeImage(options, from, to);
    Image image;
    ReadImageFile(options.input.c_str(), from, image);
    return WriteImageFile(image, options.output.c_str(), to, options.force);
  }
  ReadSettings settings;
  settings.rules.scale = options.scale;
  settings.rules.binary = options.binary;
  settings.rules.bytes = FamilyOf(to.format) == Family::kVectorSet ? options.bytes : 0;
  settings.blockshapesvectors = out != Family::kImage;
  VectorSet set(options.merge);
  ReadVectorSet(options.input.c_str(), from, options, settings, set);
  WriteVectorSet(set, options.output.c_str(), to, options);
}
