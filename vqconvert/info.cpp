/*
 * Reads one file with the reader for its format and prints what it holds as "field: value" lines
 * on standard output. PrintInfo settles the format and hands the file to one function per family;
 * tables, npy and the remaining vector formats share VectorFileInfo. The fields go through Line,
 * which puts the file's name ahead of the first one, so PrintInfo has to set infofile before it
 * calls any of these functions.
 */
#include "vqconvert/info.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cb/codebook.h"
#include "cb/filetype.h"
#include "cb/headertext.h"
#include "cb/partition.h"
#include "file/fileaccess.h"
#include "readers/failure.h"
#include "readers/formats/annformat.h"
#include "readers/formats/content.h"
#include "readers/formats/image.h"
#include "readers/formats/labels.h"
#include "readers/formats/nativeformat.h"
#include "readers/formats/npyformat.h"
#include "readers/formats/tableformat.h"
#include "readers/streams/inputstream.h"
#include "readers/vectorbuilder.h"
#include "readers/vectorset.h"

namespace {

// The file line comes first, once the file has been read.
const char* infofile = nullptr;

void Line(const char* field, const char* format, ...) VQ_PRINTF(2, 3);
void Line(const char* field, const char* format, ...) {
  // Clearing infofile after the first field prints the name once. If reading fails before any
  // field is printed, standard output does not get the file line either.
  if (infofile != nullptr) std::printf("file: %s\n", infofile);
  infofile = nullptr;
  std::printf("%s: ", field);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::putchar('\n');
}

void PrintElementRange(const ValueSummary& summary) {
  // Without real values the range is printed from the 64-bit integers themselves; going through
  // double would round magnitudes above 2 to the power 53.
  if (summary.reals == 0) {
    Line("element range", "%" PRId64 " to %" PRId64, summary.intmin, summary.intmax);
    return;
  }
  double low = summary.realmin;
  double high = summary.realmax;
  // Integers and reals are summed up apart and joined here. Integers from 0 to 7 with reals from
  // -0.5 to 2.5 give -0.5 to 7; with no integers at all, intmin and intmax describe no element and
  // must stay out.
  if (summary.integers > 0) {
    low = std::min(low, static_cast<double>(summary.intmin));
    high = std::max(high, static_cast<double>(summary.intmax));
  }
  Line("element range", "%s to %s (real values; %" PRId64 " not whole numbers)",
       FormatReal(low).text, FormatReal(high).text, summary.nonintegral);
}

void PrintVectorSummary(const ValueSummary& summary, int dimension) {
  Line("vectors", "%" PRId64, summary.vectors);
  Line("elements per vector", "%d", dimension);
  PrintElementRange(summary);
  Line("frequency total", "%" PRId64, summary.freqtotal);
  Line("frequency range", "%" PRId64 " to %" PRId64, summary.freqmin, summary.freqmax);
  Line("named vectors", "%" PRId64, summary.named);
}

void NativeInfo(const char* name) {
  Codebook set;
  ReadNativeSet(name, set);
  const int type = RecognizeVersionstr(set.VersionString);
  // Any type other than codebook or training set is shown as a vector set.
  Line("format", "%s",
       type == kFileTypeCodebook      ? "codebook"
       : type == kFileTypeTrainingSet ? "training set"
                                      : "vector set");
  Line("VersionString", "%s", set.VersionString);
  Line("BlockSizeX", "%d", set.BlockSizeX);
  Line("BlockSizeY", "%d", set.BlockSizeY);
  Line("CodebookSize", "%d", set.CodebookSize);
  Line("TotalFreq", "%d", set.TotalFreq);
  Line("BytesPerElement", "%d", set.BytesPerElement);
  Line("HeaderValue6", "%d", set.HeaderValue6);
  Line("MaxValue", "%d", set.MaxValue);
  Line("HeaderValue8", "%d", set.HeaderValue8);
  Line("GenerationMethod", "%s", set.GenerationMethod);
  const int dimension = VectorSize(set);
  std::int64_t low = 0, high = 0, named = 0;
  int freqmin = 0, freqmax = 0;
  for (int i = 0; i < set.CodebookSize; ++i) {
    const BookNode& node = set.Book[i];
    for (int k = 0; k < dimension; ++k) {
      // The very first element sets both ends of the range. Starting from the initial 0 instead,
      // elements from 5 to 9 would be reported as 0 to 9. The zeros are printed only for a set
      // without elements.
      if ((i == 0 && k == 0) || node.Vector[k] < low) low = node.Vector[k];
      if ((i == 0 && k == 0) || node.Vector[k] > high) high = node.Vector[k];
    }
    if (i == 0 || node.Freq < freqmin) freqmin = node.Freq;
    if (i == 0 || node.Freq > freqmax) freqmax = node.Freq;
    named += node.VectorName != nullptr;
  }
  Line("element range", "%" PRId64 " to %" PRId64, low, high);
  Line("frequency range", "%d to %d", freqmin, freqmax);
  Line("named vectors", "%" PRId64, named);
  // The search for duplicates needs the vectors, so it has to come before FreeCodebook.
  Line("duplicate vectors", "%d", DuplicatesInCodebook(set));
  FreeCodebook(set);
}

void ImageInfo(const char* name, FileFormat format) {
  Image image;
  ReadImageFile(name, format, image);
  Line("format", "%s", image.description.c_str());
  Line("width", "%d", image.width);
  Line("height", "%d", image.height);
  Line("channels", "%d", image.channels);
  Line("maxval", "%d", image.maxval);
  // The ends start crossed, at the limits of a 16-bit sample, so that the first sample replaces
  // both: a lone sample of 12 gives 12 to 12.
  int low = 65535, high = 0;
  for (std::uint16_t sample : image.samples) {
    // The type is spelled out because low is an int and sample a 16-bit value, from which std::min
    // could not deduce one common type.
    low = std::min<int>(low, sample);
    high = std::max<int>(high, sample);
  }
  Line("sample range", "%d to %d", low, high);
}

void LabelsInfo(const char* name, FileFormat format, bool onebased) {
  InputStream in(name, format.gzip);
  Labels labels;
  ReadLabels(in, onebased, labels);
  // Sorted, so that the count of distinct labels costs memory of the file's
  // size, whatever the labels' values.
  Buffer<int> sorted(labels.values);
  std::sort(sorted.begin(), sorted.end());
  const int smallest = sorted.front();
  // std::unique drops only neighbouring repeats, hence the sort before it. It also leaves the tail
  // of sorted unspecified, so smallest is taken first.
  const std::int64_t distinct = std::unique(sorted.begin(), sorted.end()) - sorted.begin();
  Line("format", "labels, counted from %d", onebased ? 1 : 0);
  Line("labels", "%zu", labels.values.size());
  // Values are held counted from 0, and onebased adds 1 back for display. A one-based file with
  // the labels 1, 3, 3 is held as 0, 2, 2 and shows the range 1 to 3, 3 partitions and 2 distinct
  // labels, since label 2 is unused but still counts as a partition.
  Line("label range", "%d to %d", smallest + onebased, labels.largest + onebased);
  Line("partitions", "%d", labels.largest + 1);
  Line("distinct labels", "%" PRId64, distinct);
}

// The training set size a partitioning file names, read with the header rules
// of the partitioning reader.
int PartitioningSize(const char* name) {
  RefuseFolder(name);
  ModuleContext context(name);
  std::FILE* file = OpenFile(name, kFileModeRead, kKeepExisting);
  char version[kHeaderLineSize];
  ReadHeaderLine(file, version);
  // The header is read in file order: the version line and this count are passed over only to
  // reach TrainingSetSize.
  ReadHeaderInteger(file, "NumberOfPartitions");
  const int size = ReadHeaderInteger(file, "TrainingSetSize");
  std::fclose(file);
  return size;
}

void PartitioningInfo(const Options& options, const char* name) {
  VectorSet trainingset(false);
  Codebook view;
  if (!options.trainingset.empty()) {
    ReadTrainingSet(options, trainingset);
  } else {
    // A stand-in training set of the size the file names, one element each:
    // each vector line needs at least two bytes, so a short file cannot ask for
    // a large one.
    const int size = PartitioningSize(name);
    struct stat info;
    // The tests run from left to right, so info is looked at only once stat has filled it. A file
    // of 1000 bytes may name at most 500 vectors; 501 is refused before any of them is built.
    if (size < 1 || stat(name, &info) != 0 || size > info.st_size / 2)
      Fail("%s: TrainingSetSize %d does not fit the file's %lld bytes", name, size,
           static_cast<long long>(stat(name, &info) == 0 ? info.st_size : 0));
    trainingset.store.SetDimension(1);
    const int zero = 0;
    for (int i = 0; i < size; ++i) trainingset.store.Add(&zero, 1, nullptr, 0);
  }
  // The view is made from trainingset.store, so trainingset has to outlive it. The partitioning is
  // read against the view and is therefore freed before the view is released at the end.
  MakeCodebookView(trainingset.store, kFileTypeTrainingSet, view);
  Partitioning partitioning;
  ReadNativePartitioning(name, partitioning, view);
  Line("format", "partitioning");
  Line("VersionString", "%s", partitioning.VersionString);
  Line("NumberOfPartitions", "%d", partitioning.NumberOfPartitions);
  Line("TrainingSetSize", "%d", partitioning.TrainingSetSize);
  Line("GenerationMethod", "%s", partitioning.GenerationMethod);
  int empty = 0, largest = 0;
  for (int p = 0; p < partitioning.NumberOfPartitions; ++p) {
    empty += partitioning.PartitionSize[p] == 0;
    largest = std::max(largest, partitioning.PartitionSize[p]);
  }
  Line("empty partitions", "%d", empty);
  Line("largest partition", "%d vectors", largest);
  if (!options.trainingset.empty())
    Line("frequency total", "%" PRId64, trainingset.store.TotalFreq());
  FreePartitioning(partitioning);
  ReleaseCodebookView(view);
}

void VectorFileInfo(const Options& options, const char* name, FileFormat format) {
  InputStream in(name, format.gzip);
  // The value rules are left at their defaults, where Convert fills them from --scale, --binary
  // and --bytes. The summary printed at the end is gathered by the builder during reading, so one
  // of the readers below has to run first.
  VectorBuilder builder(nullptr, ValueRules{}, in.Name());
  if (format.format == Format::kNpy) {
    int blockx = 0, blocky = 0;
    NpyInfo info = ReadNpy(in, builder, blockx, blocky);
    Line("format", "npy, version %d.%d", info.major, info.minor);
    Line("dtype", "%s", info.descr.c_str());
    Line("order", "%s", info.fortran ? "Fortran" : "C");
    if (info.dimensions == 3)
      Line("shape", "(%" PRId64 ", %" PRId64 ", %" PRId64 ")", info.shape[0], info.shape[1],
           info.shape[2]);
    else
      Line("shape", "(%" PRId64 ", %" PRId64 ")", info.shape[0], info.shape[1]);
  } else if (FamilyOf(format.format) == Family::kTable) {
    TableShape shape = ReadTable(in, format.format, options, builder);
    Line("format", "%s text table%s", FormatName(format.format), format.gzip ? ", gzip" : "");
    Line("header row", "%s", shape.header ? "yes" : "no");
    Line("columns", "%d", shape.columns);
    // Columns are numbered from 0 inside, with a negative number for none, and shown from 1:
    // column 0 prints as 1.
    if (shape.freqcolumn >= 0) Line("frequency column", "%d", shape.freqcolumn + 1);
    if (shape.namecolumn >= 0) Line("name column", "%d", shape.namecolumn + 1);
  } else {
    AnnInfo info = ReadAnn(in, format.format, builder);
    Line("format", "%s (%s elements)", FormatName(format.format), info.element);
  }
  PrintVectorSummary(builder.Summary(), builder.Dimension());
}

}  // namespace

void PrintInfo(const Options& options) {
  const char* name = options.info.c_str();
  // A format given with --from is taken as it is, without a look at the file's content.
  const FileFormat format =
      options.from.format != Format::kNone ? options.from : FormatOfInput(name, "--from");
  if (format.format == Format::kNone) Fail("%s: unknown format (name it with --from)", name);
  // Some readers need the file twice or by name: standard input is not for them.
  if (std::strcmp(name, "-") == 0 && FamilyOf(format.format) == Family::kPartitioning &&
      options.trainingset.empty())
    Fail("--info of a partitioning on standard input needs --training-set");
  // Only the display name is changed for standard input; the readers below still get the plain
  // "-".
  infofile = InputDisplayName(name);
  switch (FamilyOf(format.format)) {
    case Family::kVectorSet:
      return NativeInfo(name);
    case Family::kPartitioning:
      return PartitioningInfo(options, name);
    case Family::kImage:
      return ImageInfo(name, format);
    case Family::kLabels:
      return LabelsInfo(name, format, options.onebased);
    default:
      return VectorFileInfo(options, name, format);
  }
}
