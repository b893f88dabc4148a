#include "vqeval/inputs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstring>
#include <limits>

#include "cb/distance.h"
#include "cb/filetype.h"
#include "readers/failure.h"
#include "readers/formats/content.h"
#include "readers/formats/labels.h"
#include "readers/formats/nativeformat.h"
#include "readers/formats/npyformat.h"
#include "readers/streams/inputstream.h"
#include "vqeval/progressbar.h"

namespace {

// The priority orders of vqstat's completion of a name without extension:
// the first name with .ts, then .cb; the second with .cb, .pa, then .ts.
constexpr int kTrainingOrder = 12;
constexpr int kSecondOrder = 231;

constexpr const char* kFormatList =
    "ts, cb, pa, csv, tsv, txt, npy, fvecs, ivecs, bvecs, fbin, u8bin, i8bin, pgm, ppm, pnm, "
    "png, labels; text and labels may add .gz";

bool IsRegularFile(const char* name) {
  struct stat info;
  return stat(name, &info) == 0 && S_ISREG(info.st_mode);
}

// The file type a file of the system's own formats names in its first line,
// as vqstat recognises it; a stream (standard input, a pipe), which can be
// read only once, is taken for what its format says.
int FileTypeOf(const InputFile& file) {
  const Format format = IsRegularFile(file.name.c_str()) ? FormatOfContent(file.name.c_str()).format
                                                         : file.format.format;
  switch (format) {
    case Format::kPartitioning:
      return kFileTypePartitioning;
    case Format::kCodebook:
      return kFileTypeCodebook;
    case Format::kTrainingSet:
      return kFileTypeTrainingSet;
    default:
      return kFileTypeNone;
  }
}

Format NativeFormat(int filetype) {
  return filetype == kFileTypePartitioning ? Format::kPartitioning
         : filetype == kFileTypeCodebook   ? Format::kCodebook
                                           : Format::kTrainingSet;
}

bool HasExtension(const Text& name) {
  const char* base = std::strrchr(name.c_str(), '/');
  base = base == nullptr ? name.c_str() : base + 1;
  return std::strchr(base, '.') != nullptr;
}

// A name that does not exist: vqstat's completion with .ts, .cb or .pa.
InputFile CompletedName(const Text& given, bool second) {
  const char* shown = given.c_str();
  if (HasExtension(given)) Fail("%s: no such file", shown);
  Text name(given);
  name.resize(PATH_MAX, '\0');
  const int filetype = DetermineCBFileTypeConsideringOrder(
      name.data(), second ? kSecondOrder : kTrainingOrder, name.size());
  if (filetype == kFileTypeNone)
    Fail("%s: no such file (nor with %s)", shown, second ? ".cb, .pa or .ts" : ".ts or .cb");
  InputFile file;
  file.name = Text(name.c_str());
  file.filetype = filetype;
  file.format.format = NativeFormat(filetype);
  return file;
}

bool IsNative(Format format) {
  return FamilyOf(format) == Family::kVectorSet || FamilyOf(format) == Family::kPartitioning;
}

// The format of an existing file given without one: its extension's, unless
// its content shows another kind of file; its content's for an extension that
// names none. The system's own files pass under each other's extensions:
// they are what their first line says (as vqstat takes them).
FileFormat FormatOfNamedInput(const char* shown, bool regular, const char* option) {
  const FileFormat named = FormatOfName(shown);
  if (named.format != Format::kNone) {
    if (IsNative(named.format) && IsNative(FormatOfContent(shown).format)) return named;
    return FormatOfInput(shown, option);
  }
  // A stream's first bytes are not read to recognise it: they would be gone.
  if (!regular)
    Fail("%s: not a regular file, so its format is not recognised; give %s FORMAT", shown, option);
  const FileFormat content = FormatOfContent(shown);
  if (content.format == Format::kNone)
    Fail(
        "%s: unknown format (neither its extension nor its first bytes name one); give %s "
        "FORMAT (%s)",
        shown, option, kFormatList);
  return content;
}

InputFile ResolveName(const Text& given, const FileFormat& from, bool second) {
  const char* shown = given.c_str();
  const char* option = second ? "--second-from" : "--from";
  InputFile file;
  file.name = given;
  file.format = from;
  if (from.format == Format::kNone) {
    struct stat info;
    if (stat(shown, &info) != 0) {
      if (errno == ENOENT) return CompletedName(given, second);
      Fail("%s: %s", shown, std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) Fail("%s: is a directory, not a file", shown);
    file.format = FormatOfNamedInput(shown, S_ISREG(info.st_mode), option);
  }
  if (IsNative(file.format.format)) {
    // The system's own files are what their first line says, whatever their
    // name (as vqstat takes them); one it does not recognise is left to its
    // reader's message.
    file.filetype = FileTypeOf(file);
    if (file.filetype != kFileTypeNone) file.format.format = NativeFormat(file.filetype);
  }
  return file;
}

// Refuses what a name holds when it cannot serve in its place.
void CheckRoles(const InputFile& training, const InputFile& second, bool labels) {
  const char* name = training.name.c_str();
  const Family family = FamilyOf(training.format.format);
  if (training.filetype == kFileTypePartitioning || family == Family::kPartitioning)
    Fail("%s: a partitioning cannot serve as training set (it goes second)", name);
  if (family == Family::kLabels)
    Fail("%s: labels cannot serve as training set (they go second)", name);
  if (training.filetype == kFileTypeCodebook && second.filetype == kFileTypePartitioning)
    Fail(
        "%s: a codebook, which the partitioning %s does not divide (give the training set it "
        "belongs to)",
        name, second.name.c_str());
  const Family secondfamily = FamilyOf(second.format.format);
  if (labels && (secondfamily == Family::kVectorSet || secondfamily == Family::kImage ||
                 secondfamily == Family::kPartitioning))
    Fail("%s: --labels: %s files hold no labels", second.name.c_str(),
         FormatName(second.format.format));
}

// Whether the readers library must read a file of the system's own formats:
// when an option changes its vectors.
bool Transforms(const Settings& settings, bool merge) {
  return merge || settings.reading.scale || settings.reading.binary || settings.reading.blockx != 0;
}

void CheckStoreFits(const VectorSet& set, const char* name) {
  const VectorStore& store = set.store;
  if (store.Size() > std::numeric_limits<int>::max())
    Fail("%s: %" PRId64 " vectors, more than a set holds (2147483647)", name, store.Size());
  if (store.TotalFreq() > std::numeric_limits<int>::max() ||
      store.TotalFreq() < std::numeric_limits<int>::min())
    Fail("%s: the frequencies add up to %" PRId64 ", beyond the 32-bit total frequency", name,
         store.TotalFreq());
}

// The set as the modules see it: a view of the rows with the header fields a
// .ts/.cb written by vqconvert would get, so that the figures are those of
// vqstat on the converted file (BytesPerElement, on which no figure depends,
// is 4 where the source names none).
void ViewSet(const VectorSet& set, int filetype, Codebook& record) {
  MakeCodebookView(set.store, filetype, record);
  const SetHeader& header = set.header;
  SetHeaderFields(record, {.BlockSizeX = header.blockx,
                           .BlockSizeY = header.blocky,
                           .BytesPerElement = header.bytesperelement ? *header.bytesperelement : 4,
                           .HeaderValue6 = header.headervalue6,
                           .MaxValue = header.maxvalue ? *header.maxvalue
                                                       : static_cast<int>(set.store.MaxElement()),
                           .HeaderValue8 = header.headervalue8});
}

// The progress of reading the file, against its size where it has one.
void ShowReading(const char* name) {
  struct stat info;
  const std::int64_t size = stat(name, &info) == 0 && S_ISREG(info.st_mode)
                                ? static_cast<std::int64_t>(info.st_size)
                                : -1;
  Text label("reading ");
  label += InputDisplayName(name);
  ProgressReading(label.c_str(), size);
}

// Labels that come as a codebook would: a .npy of shape (n,), or a table of
// one column, which only a regular file is looked at ahead for.
constexpr const char* kStreamLabelsHint = "labels read from a stream need --labels";

// onedimensional: what the refusal of a .npy of shape (n,) adds, or null.
void LoadVectors(const InputFile& file, const Settings& settings, bool merge, int filetype,
                 const char* onedimensional, LoadedSet& set) {
  const char* name = file.name.c_str();
  ShowReading(name);
  if (FamilyOf(file.format.format) == Family::kVectorSet && !Transforms(settings, merge)) {
    ReadNativeSet(name, set.record);
    return;
  }
  set.source.emplace(merge);
  ReadSettings reading;
  reading.rules.scale = settings.reading.scale;
  reading.rules.binary = settings.reading.binary;
  reading.onedimensional = onedimensional;
  ReadVectorSet(name, file.format, settings.reading, reading, *set.source);
  CheckStoreFits(*set.source, InputDisplayName(name));
  ViewSet(*set.source, filetype, set.record);
}

// Leaves the record empty again.
void FreeLoadedSet(LoadedSet& set) {
  if (set.source) {
    ReleaseCodebookView(set.record);
    set.source.reset();
  } else {
    FreeCodebook(set.record);
  }
  set.record = Codebook{};
}

// Whether SECOND holds labels: by its format, by --labels, or as a .npy of one
// dimension.
bool HoldsLabels(const InputFile& file, const Settings& settings) {
  const Family family = FamilyOf(file.format.format);
  if (family == Family::kLabels || (settings.labels && family == Family::kTable)) return true;
  if (file.format.format != Format::kNpy) return false;
  if (settings.labels) return true;
  // A stream's header cannot be read ahead of its reading.
  if (!IsRegularFile(file.name.c_str())) return false;
  InputStream in(file.name.c_str(), false);
  NpyInfo info;
  ReadNpyHeader(in, info);
  return info.dimensions == 1;
}

void LoadLabels(const InputFile& file, const Settings& settings, Run& run) {
  const Codebook& trainingset = run.trainingset.record;
  Labels labels;
  {
    InputStream in(file.name.c_str(), file.format.gzip);
    if (file.format.format == Format::kNpy)
      ReadNpyLabels(in, settings.reading.onebased, labels);
    else
      ReadLabels(in, settings.reading.onebased, labels);
    CheckLabelsOfSet(labels, trainingset, in.Name(),
                     InputDisplayName(run.trainingfile.name.c_str()), settings.reading.onebased);
  }
  run.labels = static_cast<std::int64_t>(labels.values.size());
  ModuleContext context(InputDisplayName(file.name.c_str()));
  PartitionByLabels(labels, trainingset, run.partitioning);
}

// The second file, read after the training set; a codebook must hold vectors.
void LoadSecond(const Settings& settings, Run& run) {
  const InputFile& file = run.secondfile;
  const char* name = InputDisplayName(file.name.c_str());
  if (run.kind == SecondKind::kLabels) return LoadLabels(file, settings, run);
  if (run.kind == SecondKind::kPartitioning) {
    ShowReading(file.name.c_str());
    return ReadNativePartitioning(file.name.c_str(), run.partitioning, run.trainingset.record);
  }
  LoadVectors(file, settings, false, kFileTypeCodebook, kStreamLabelsHint, run.givencodebook);
  if (run.givencodebook.record.CodebookSize == 0) Fail("%s: the codebook holds no vectors", name);
  // A table of one column cannot be the codebook of longer vectors: it holds
  // their labels, read again as such (from a file only: a stream is read once).
  if (FamilyOf(file.format.format) == Family::kTable && VectorSize(run.givencodebook.record) == 1 &&
      VectorSize(run.trainingset.record) > 1 && IsRegularFile(file.name.c_str())) {
    FreeLoadedSet(run.givencodebook);
    run.kind = SecondKind::kLabels;
    LoadLabels(file, settings, run);
  }
}

// A training set of 0 and 1 only, read without --binary from a source other
// than the system's own files, against a measure for binary data, which
// counts 1000000 as a set bit.
void WarnOfUnscaledBinary(const Settings& settings, const Run& run) {
  const std::optional<VectorSet>& source = run.trainingset.source;
  if (settings.measure == kDistanceMSE || settings.reading.binary || !source ||
      source->header.bytesperelement || source->store.Dimension() < 2)
    return;
  if (source->store.MinElement() == 0 && source->store.MaxElement() == 1)
    Warn("%s: every element is 0 or 1; --measure %s takes 0 and 1000000 (--binary converts them)",
         InputDisplayName(run.trainingfile.name.c_str()), MeasureName(settings.measure));
}

void WarnOfDuplicates(const char* name, int duplicates) {
  if (duplicates > 0)
    Warn("%s: %d duplicate vector%s (equal to a later vector of the set)", name, duplicates,
         duplicates == 1 ? "" : "s");
}

void CountDuplicates(Run& run) {
  ProgressStep("counting duplicates");
  run.trainingduplicates = DuplicatesInCodebook(run.trainingset.record);
  WarnOfDuplicates(InputDisplayName(run.trainingfile.name.c_str()), run.trainingduplicates);
  if (run.kind != SecondKind::kCodebook) return;
  run.codebookduplicates = DuplicatesInCodebook(run.givencodebook.record);
  WarnOfDuplicates(InputDisplayName(run.secondfile.name.c_str()), run.codebookduplicates);
}

// What the computations cannot use, in vqstat's order.
void CheckPairing(const Settings& settings, const Run& run) {
  const Codebook& trainingset = run.trainingset.record;
  const char* trainingname = InputDisplayName(run.trainingfile.name.c_str());
  const char* secondname = InputDisplayName(run.secondfile.name.c_str());
  if (run.kind != SecondKind::kCodebook) {
    if (trainingset.TotalFreq == 0)
      Fail("%s: the training set has a total frequency of 0", trainingname);
    return;
  }
  const Codebook& codebook = run.givencodebook.record;
  if (settings.doubleway && trainingset.CodebookSize != codebook.CodebookSize)
    Fail("--double-way needs two sets of the same size: %s has %d vectors, %s %d", trainingname,
         trainingset.CodebookSize, secondname, codebook.CodebookSize);
  if (trainingset.TotalFreq == 0)
    Fail("%s: the training set has a total frequency of 0", trainingname);
  if (VectorSize(codebook) != VectorSize(trainingset)) {
    const bool streamedlabels = VectorSize(codebook) == 1 &&
                                FamilyOf(run.secondfile.format.format) == Family::kTable &&
                                !IsRegularFile(run.secondfile.name.c_str());
    const Text hint = streamedlabels ? Text(" (") + kStreamLabelsHint + ")" : Text();
    Fail("%s: vectors of %d element%s, but those of %s have %d%s", secondname, VectorSize(codebook),
         VectorSize(codebook) == 1 ? "" : "s", trainingname, VectorSize(trainingset), hint.c_str());
  }
}

// The record the second file does not supply.
void BuildMissingRecord(Run& run) {
  const Codebook& trainingset = run.trainingset.record;
  // Against a codebook none yet, as vqstat has it: the figures make the
  // partitioning of the pairing where the table needs one.
  if (run.kind == SecondKind::kCodebook) {
    run.partitioning = Partitioning{};
    return;
  }
  CreateZeroCodebook(run.builtcodebook, run.partitioning.NumberOfPartitions, trainingset);
}

}  // namespace

Text FormatText(const FileFormat& format) {
  Text text(FormatName(format.format));
  if (format.gzip) text += ".gz";
  return text;
}

void ReadRun(const Settings& settings, Run& run) {
  run.trainingfile = ResolveName(settings.training, settings.reading.from, false);
  run.secondfile = ResolveName(settings.second, settings.secondfrom, true);
  CheckRoles(run.trainingfile, run.secondfile, settings.labels);
  if (run.secondfile.filetype == kFileTypePartitioning)
    run.kind = SecondKind::kPartitioning;
  else if (HoldsLabels(run.secondfile, settings))
    run.kind = SecondKind::kLabels;
  if (settings.doubleway && run.kind != SecondKind::kCodebook)
    Fail("%s: --double-way maps two vector sets onto each other, not a %s",
         InputDisplayName(run.secondfile.name.c_str()),
         run.kind == SecondKind::kLabels ? "labelling" : "partitioning");

  LoadVectors(run.trainingfile, settings, settings.reading.merge, kFileTypeTrainingSet, nullptr,
              run.trainingset);
  WarnOfUnscaledBinary(settings, run);
  LoadSecond(settings, run);
  CountDuplicates(run);
  CheckPairing(settings, run);
  BuildMissingRecord(run);
}

void FreeRun(Run& run) {
  FreePartitioning(run.partitioning);
  if (run.kind == SecondKind::kCodebook)
    FreeLoadedSet(run.givencodebook);
  else
    FreeCodebook(run.builtcodebook);
  FreeLoadedSet(run.trainingset);
}
