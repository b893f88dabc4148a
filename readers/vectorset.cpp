/*
 * Reads a set from a file of any supported family and writes one out again. ReadVectorSet picks
 * the reader by family, sends the values through a VectorBuilder into set.store and then settles
 * the block size in set.header. WriteVectorSet picks the writer, which takes its header values
 * from the options first, then from what the source recorded, then from the elements themselves.
 * What a reader puts into the header therefore decides what a later write can do: an image's
 * geometry, kept as text, lets WriteAsImage rebuild the picture.
 */
#include "readers/vectorset.h"

#include <cinttypes>
#include <cstring>
#include <limits>

#include "cb/cbfile.h"
#include "cb/fileformat.h"
#include "cb/headertext.h"
#include "readers/blocks.h"
#include "readers/failure.h"
#include "readers/formats/annformat.h"
#include "readers/formats/nativeformat.h"
#include "readers/formats/npyformat.h"
#include "readers/formats/pngformat.h"
#include "readers/formats/pnmformat.h"
#include "readers/formats/tableformat.h"
#include "readers/streams/inputstream.h"
#include "readers/streams/outputstream.h"
#include "readers/vectorbuilder.h"

namespace {

void ReadNative(const char* name, const ReadSettings& settings, VectorSet& set) {
  Codebook record;
  // The whole record is read first and its header fields are copied out; then the vectors go
  // through the builder one by one, so the value rules apply to this format as well.
  ReadNativeSet(name, record);
  SetHeader& header = set.header;
  header.blockx = record.BlockSizeX;
  header.blocky = record.BlockSizeY;
  header.shaperecorded = true;
  header.bytesperelement = record.BytesPerElement;
  header.maxvalue = record.MaxValue;
  header.headervalue6 = record.HeaderValue6;
  header.headervalue8 = record.HeaderValue8;
  header.generationmethod = record.GenerationMethod;
  VectorBuilder builder(&set.store, settings.rules, InputDisplayName(name));
  const int dimension = VectorSize(record);
  builder.SetDimension(dimension);
  for (int i = 0; i < record.CodebookSize; ++i) {
    BookNode& node = record.Book[i];
    for (int k = 0; k < dimension; ++k) builder.Integer(node.Vector[k]);
    const char* vectorname = node.VectorName;
    // The builder must take the name before FreeNode releases it. A null name is passed with
    // length 0, which means no name.
    builder.EndVector(node.Freq, vectorname, vectorname == nullptr ? 0 : std::strlen(vectorname));
    // Released as it is copied, so that the set is not held twice.
    FreeNode(node);
    // Cleared because FreeCodebook still gets the whole record afterwards and must not meet
    // pointers to released memory.
    node.Vector = nullptr;
    node.VectorName = nullptr;
  }
  FreeCodebook(record);
  builder.ReportRoundingLoss();
}

void ReadImageSet(const char* name, FileFormat format, const Options& options,
                  const ReadSettings& settings, VectorSet& set) {
  Image image;
  ReadImageFile(name, format, image);
  BlockLayout layout;
  if (options.blockx != 0) {
    layout.blockx = options.blockx;
    layout.blocky = options.blocky;
  }
  layout.colour = options.colour;
  layout.pad = options.pad;
  // Pixels are integers already: no scale.
  ValueRules rules = settings.rules;
  // Dropped from a copy, so the caller's settings keep their scale.
  rules.scale.reset();
  const char* shown = InputDisplayName(name);
  VectorBuilder builder(&set.store, rules, shown);
  CutImage(image, layout, shown, builder);
  VectorShape(layout, image.channels, set.header.blockx, set.header.blocky);
  set.header.shaperecorded = true;
  // WriteAsImage takes this up again as the maxval of the image it writes.
  set.header.maxvalue = image.maxval;
  // The geometry travels as text in the generation method; ParseGeometryText in WriteAsImage gets
  // the image size and channels back from it.
  set.header.generationmethod =
      GeometryText(ImageGeometry{image.width, image.height, image.channels, layout.colour});
}

// The block size a .ts/.cb output gets; refuses one that does not make the
// vectors' dimension.
void ResolveBlock(const char* name, const Options& options, bool blockshapesvectors,
                  VectorSet& set) {
  const int dimension = set.store.Dimension();
  // --block wins over a shape from the file but has to fit it: 8x8 suits vectors of 64 elements
  // and fails for 48. The product is compared in 64 bits.
  if (blockshapesvectors && options.blockx != 0) {
    if (static_cast<std::int64_t>(options.blockx) * options.blocky != dimension)
      Fail("%s: --block %dx%d makes vectors of %d elements, but these have %d",
           InputDisplayName(name), options.blockx, options.blocky, options.blockx * options.blocky,
           dimension);
    set.header.blockx = options.blockx;
    set.header.blocky = options.blocky;
    set.header.shaperecorded = true;
  }
  // A shape that does not multiply to the dimension is given up for one row: 4x4 with vectors of
  // 48 elements becomes 48x1.
  if (set.header.blockx == 0 ||
      static_cast<std::int64_t>(set.header.blockx) * set.header.blocky != dimension) {
    set.header.blockx = dimension;
    set.header.blocky = 1;
  }
}

NpyType OutputNpyType(const Options& options) {
  NpyType type;  // int32, little-endian
  if (!options.dtype.empty()) ParseNpyTypeName(options.dtype.c_str(), type);
  return type;
}

void WarnOfDroppedFields(const VectorStore& store, const char* name, Format format) {
  const std::int64_t weighted = store.WeightedVectors();
  if (weighted > 0)
    Warn("%s: %s keeps no frequencies; %" PRId64 " vector%s a frequency other than 1", name,
         FormatName(format), weighted, weighted == 1 ? " has" : "s have");
  if (store.NamedVectors() > 0)
    Warn("%s: %s keeps no names; %" PRId64 " vector%s dropped", name, FormatName(format),
         store.NamedVectors(), store.NamedVectors() == 1 ? "'s name is" : "s' names are");
}

// Elements of 0 and 1 only, from a source other than the system's own files:
// the measures for binary data count 1000000 as a set bit.
void WarnOfUnscaledBinary(const VectorSet& set, const char* shown, const Options& options) {
  const VectorStore& store = set.store;
  // ReadNative fills in bytesperelement, so a value there marks a set from the system's own files,
  // which gets no warning.
  if (options.binary || set.header.bytesperelement || store.Dimension() < 2) return;
  if (store.MinElement() == 0 && store.MaxElement() == 1)
    Warn(
        "%s: every element is 0 or 1; vqstat's measures for binary data (-D2 to -D4) take 0 "
        "and 1000000 (--binary converts them)",
        shown);
}

// A codebook of vectors whose source gave no shape goes out as d x 1 blocks;
// of a square d they are likely image blocks, which --codebook would cut
// wrongly.
void WarnOfDefaultShape(const VectorSet& set, const char* shown) {
  const int side = SquareSide(set.store.Dimension());
  // For 64 elements the side is 8, and the message suggests --block 8x8.
  if (set.header.shaperecorded || side < 2) return;
  Warn(
      "%s: vectors of %d elements written as %dx1 blocks; if they are %dx%d image blocks, give "
      "--block %dx%d",
      shown, set.store.Dimension(), set.store.Dimension(), side, side, side, side);
}

void WriteNative(VectorSet& set, const char* name, Format format, const Options& options) {
  const char* shown = OutputDisplayName(name);
  VectorStore& store = set.store;
  const SetHeader& header = set.header;
  // Warnings come first, then each check that can refuse the set, and only then is the view built
  // and the file written.
  WarnOfUnscaledBinary(set, shown, options);
  if (format == Format::kCodebook) WarnOfDefaultShape(set, shown);
  // --bytes comes first, then a recorded width of 1 to 4, then the narrowest that holds the
  // elements: 0 to 300 needs 2.
  const int bytes =
      options.bytes != 0 ? options.bytes
      : header.bytesperelement && *header.bytesperelement >= 1 && *header.bytesperelement <= 4
          ? *header.bytesperelement
          : BytesForRange(store.MinElement(), store.MaxElement());
  const ElementLimits limits = LimitsOfBytes(bytes);
  // A width taken from the option or the header may be too small, for instance after scaling. The
  // set is then refused, not widened, and the message names the first element that does not fit.
  if (auto outside = store.FirstElementOutside(limits.min, limits.max)) {
    const int value = store.Row(outside->first)[outside->second];
    if (value < 0)
      Fail("%s: vector %" PRId64
           ", element %d: negative value %d cannot be stored in %d bytes per "
           "element, which read back as unsigned (give --bytes 4)",
           shown, outside->first, outside->second, value, bytes);
    Fail("%s: vector %" PRId64
         ", element %d: value %d does not fit %d byte%s per element (0 to %" PRId64 ")",
         shown, outside->first, outside->second, value, bytes, bytes == 1 ? "" : "s", limits.max);
  }
  // The sum is kept in 64 bits, so it can be tested before it has to fit the 32-bit field.
  if (store.TotalFreq() > std::numeric_limits<int>::max() ||
      store.TotalFreq() < std::numeric_limits<int>::min())
    Fail("%s: the frequencies add up to %" PRId64 ", beyond the 32-bit TotalFreq", shown,
         store.TotalFreq());
  const Text& method =
      options.generationmethod ? *options.generationmethod : header.generationmethod;
  // Must come before the copy into view.GenerationMethod below, which does not check the length
  // itself.
  if (method.size() > static_cast<std::size_t>(kLongestGenerationMethod))
    Fail("%s: a generation method of %zu characters (at most %d)", shown, method.size(),
         kLongestGenerationMethod);
  {
    ModuleContext context(shown);
    CheckWritableGenerationMethod(method.c_str());
  }

  Codebook view;
  MakeCodebookView(store, FileTypeOf(format), view);
  // The largest value comes from --max-value, else from the source's header, else from the largest
  // element.
  SetHeaderFields(
      view, {.BlockSizeX = header.blockx,
             .BlockSizeY = header.blocky,
             .BytesPerElement = bytes,
             .HeaderValue6 = options.headervalue6 ? *options.headervalue6 : header.headervalue6,
             .MaxValue = options.maxvalue  ? *options.maxvalue
                         : header.maxvalue ? *header.maxvalue
                                           : static_cast<int>(store.MaxElement()),
             .HeaderValue8 = options.headervalue8 ? *options.headervalue8 : header.headervalue8});
  // The extra byte copies the terminating zero.
  std::memcpy(view.GenerationMethod, method.c_str(), method.size() + 1);
  // WriteCodebook gets the path and the overwrite flag that WriteThroughModule passes in, not name
  // and force directly.
  WriteThroughModule(name, options.force, [&](const char* path, int overwrite) {
    WriteCodebook(path, view, overwrite);
  });
  ReleaseCodebookView(view);
}

// The vectors as the blocks of an image.
void WriteAsImage(VectorSet& set, const char* name, FileFormat format, const Options& options) {
  const char* shown = OutputDisplayName(name);
  ImageGeometry geometry;
  const bool recorded = ParseGeometryText(set.header.generationmethod.c_str(), geometry);
  // --image-size replaces the recorded width and height, but recorded channels stay; with nothing
  // recorded the image has one channel unless --channels says otherwise.
  if (options.imagewidth != 0) {
    geometry.width = options.imagewidth;
    geometry.height = options.imageheight;
    if (!recorded) geometry.channels = 1;
  } else if (!recorded) {
    Fail(
        "%s: the image size is unknown: give --image-size WxH (the set does not record the image "
        "it was cut from)",
        shown);
  }
  if (options.channels != 0) geometry.channels = options.channels;
  // A recorded colour layout holds unless --channels is given, because the vectors were cut with
  // that layout.
  if (options.channels != 0 || !recorded) geometry.colour = options.colour;
  BlockLayout layout;
  layout.colour = geometry.colour;
  const int perpixel = SamplesPerPixel(geometry.channels, geometry.colour);
  ChooseBlock(options, set.header.blockx, set.header.blocky, set.header.shaperecorded, perpixel,
              shown, layout);
  // Interleaved samples multiply the block: 8x8 with 3 samples per pixel needs vectors of 192
  // elements, so ones of 64 are refused.
  if (static_cast<std::int64_t>(layout.blockx) * layout.blocky * perpixel != set.store.Dimension())
    Fail("%s: vectors of %d elements cannot be %dx%d blocks%s", shown, set.store.Dimension(),
         layout.blockx, layout.blocky, perpixel > 1 ? " of interleaved colour" : "");
  // A recorded maximum outside 1 to 65535 is passed over, and the largest element decides: up to
  // 255 gives 255, anything above gives 65535.
  int maxval = options.maxvalue ? *options.maxvalue
               : set.header.maxvalue && *set.header.maxvalue >= 1 && *set.header.maxvalue <= 65535
                   ? *set.header.maxvalue
               : set.store.MaxElement() <= 255 ? 255
                                               : 65535;
  // The other sources stay within this range, so only --max-value can fail here.
  if (maxval < 1 || maxval > 65535)
    Fail("%s: maxval %d; images take 1 to 65535 (--max-value)", shown, maxval);
  Image image;
  const VectorStore& store = set.store;
  // Rows are fetched from the store by index as the image is put together, so the store must stay
  // unchanged until this returns.
  AssembleImage(
      geometry, layout, maxval, store.Size(), [&](std::int64_t i) { return store.Row(i); }, shown,
      image);
  WarnOfDroppedFields(set.store, shown, format.format);
  WriteImageFile(image, name, format, options.force);
}

// The bytes of an image's samples, for the memory watch.
HeldBytes ImageBytes(const void* image) {
  // Reports capacity and then size, since a growing vector can hold more memory than its samples
  // fill.
  const auto& samples = static_cast<const Image*>(image)->samples;
  return HeldBytes{static_cast<std::int64_t>(samples.capacity() * sizeof(std::uint16_t)),
                   static_cast<std::int64_t>(samples.size() * sizeof(std::uint16_t))};
}

// The bytes of a set, for the memory watch of its writing.
HeldBytes SetBytes(const void* store) {
  const auto* set = static_cast<const VectorStore*>(store);
  return HeldBytes{set->Bytes(), set->UsedBytes()};
}

}  // namespace

int FileTypeOf(Format format) {
  // Every format other than the codebook is written as a training set.
  return format == Format::kCodebook ? kFileTypeCodebook : kFileTypeTrainingSet;
}

void ReadImageFile(const char* name, FileFormat format, Image& image) {
  InputStream in(name, false);
  // The watch holds the address of image, so it can follow the samples while the reader below
  // fills them.
  MemoryWatch watch(in.Name(), ImageBytes, &image);
  if (format.format == Format::kPng)
    ReadPng(in, image);
  else
    ReadPnm(in, image);
}

void WriteImageFile(const Image& image, const char* name, FileFormat format, bool force) {
  OutputStream out(name, false, force);
  if (format.format == Format::kPng)
    WritePng(image, out);
  else
    WritePnm(image, format.format, out);
  // Nothing is in place until this call; a failure while encoding leaves an existing target
  // untouched.
  out.Commit();
}

void ReadVectorSet(const char* name, FileFormat format, const Options& options,
                   const ReadSettings& settings, VectorSet& set) {
  switch (FamilyOf(format.format)) {
    case Family::kVectorSet:
      ReadNative(name, settings, set);
      break;
    case Family::kImage:
      ReadImageSet(name, format, options, settings, set);
      break;
    case Family::kTable:
    case Family::kArray: {
      // Declared before the builder, which keeps the pointer from in.Name() for its messages and
      // so must not outlive the stream.
      InputStream in(name, format.gzip);
      VectorBuilder builder(&set.store, settings.rules, in.Name());
      // Only an array of three dimensions counts as recording the block shape. For others the flag
      // is false, so writing a codebook later can warn of the d x 1 default.
      if (format.format == Format::kNpy)
        set.header.shaperecorded =
            ReadNpy(in, builder, set.header.blockx, set.header.blocky, settings.onedimensional)
                .dimensions == 3;
      else if (FamilyOf(format.format) == Family::kTable)
        ReadTable(in, format.format, options, builder);
      else
        ReadAnn(in, format.format, builder);
      // Comes after the reader has finished, when the loss covers every value of the file.
      builder.ReportRoundingLoss();
      break;
    }
    default:
      Fail("%s: %s files hold no vectors", InputDisplayName(name), FormatName(format.format));
  }
  // Images are left out because --block already served to cut them. Checked again, 8x8 blocks of
  // three interleaved samples have 192 elements and would be refused against 64.
  ResolveBlock(name, options,
               settings.blockshapesvectors && FamilyOf(format.format) != Family::kImage, set);
}

void WriteVectorSet(VectorSet& set, const char* name, FileFormat format, const Options& options) {
  const char* shown = OutputDisplayName(name);
  // Stands for the whole write, so the set's bytes count while the writers allocate their own.
  MemoryWatch watch(shown, SetBytes, &set.store);
  switch (FamilyOf(format.format)) {
    case Family::kVectorSet:
      return WriteNative(set, name, format.format, options);
    case Family::kImage:
      return WriteAsImage(set, name, format, options);
    case Family::kTable: {
      // Of the writers here only the table one passes on format.gzip; arrays and images open their
      // stream with false.
      OutputStream out(name, format.gzip, options.force);
      WriteTable(set.store, format.format, options, out);
      out.Commit();
      return;
    }
    case Family::kArray: {
      // Warned before the output is opened, since these formats hold just the elements.
      WarnOfDroppedFields(set.store, shown, format.format);
      OutputStream out(name, false, options.force);
      if (format.format == Format::kNpy)
        WriteNpy(set.store, set.header.blockx, set.header.blocky, OutputNpyType(options),
                 options.fortranorder, out);
      else
        WriteAnn(set.store, format.format, out);
      // Must follow the last write: leaving the block without it would discard the temporary file.
      out.Commit();
      return;
    }
    default:
      Fail("%s: %s files hold no vectors", shown, FormatName(format.format));
  }
}
