/*
 * Converts label text files to partitioning files and back. Both directions first load the
 * training set and make a codebook view of it, since a partitioning is created, read and written
 * against that view. Towards a partitioning, the labels are read, checked against the set, turned
 * into partitions and written; the checks must come before PartitionByLabels, which does none
 * itself. Both directions free the partitioning before they release the view.
 */
#include "readers/formats/labels.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <limits>

#include "cb/fileformat.h"
#include "cb/pafile.h"
#include "cb/partition.h"
#include "cb/partitionmoves.h"
#include "readers/failure.h"
#include "readers/formats/content.h"
#include "readers/formats/nativeformat.h"
#include "readers/memorybudget.h"
#include "readers/streams/outputstream.h"
#include "readers/values.h"
#include "readers/vectorset.h"

namespace {

// The partitioning reader accepts more partitions than training vectors only
// up to these sizes (every partition holds a sum per element), and a file it
// could not read back is not written.
constexpr std::int64_t kPartitionsBeyondTrainingSet = std::int64_t{1} << 20;
// Sums are partitions times dimension, so for dimensions above 4 this limit of 4194304 is reached
// before the one on partitions.
constexpr std::int64_t kSumsBeyondTrainingSet = std::int64_t{1} << 22;

// Callback for the MemoryWatch in ReadLabels, which is given the labels as an untyped pointer. The
// first figure counts the space the values have reserved, the second the part in use.
HeldBytes LabelBytes(const void* labels) {
  const auto& values = static_cast<const Labels*>(labels)->values;
  return HeldBytes{static_cast<std::int64_t>(values.capacity() * sizeof(int)),
                   static_cast<std::int64_t>(values.size() * sizeof(int))};
}

// Labels that outnumber the training set's vectors when some of those have
// frequencies above 1: the set was likely merged, the likely cause named.
void RefuseLabelsOfMergedSet(const Labels& labels, const Codebook& set, const char* labelsname,
                             const char* setname) {
  const std::int64_t count = static_cast<std::int64_t>(labels.values.size());
  const std::int64_t vectors = set.CodebookSize;
  // Merging can only shrink a set, so labels that do not outnumber the vectors are left to
  // CheckLabelsFit.
  if (count <= vectors) return;
  std::int64_t total = 0, weighted = 0;
  for (int i = 0; i < set.CodebookSize; ++i) {
    total += set.Book[i].Freq;
    weighted += set.Book[i].Freq != 1;
  }
  if (weighted == 0) return;
  // With frequencies 2, 1 and 3 there are 3 vectors and a total of 6. Six labels match the total
  // exactly and get this firmer message; five get the vaguer one below.
  if (count == total)
    Fail("%s: %" PRId64 " labels, but the training set %s has %" PRId64
         " vectors: its frequencies add up to %" PRId64
         ", so it was likely merged (--merge); labels go with the vectors before merging",
         labelsname, count, setname, vectors, total);
  Fail("%s: %" PRId64 " labels, but the training set %s has %" PRId64 " vectors, %" PRId64
       " of them with a frequency above 1: if it was merged (--merge), labels go with the "
       "vectors before merging",
       labelsname, count, setname, vectors, weighted);
}

// Labels not one per vector, or making more partitions than the
// partitioning reader accepts for the set.
void CheckLabelsFit(const Labels& labels, std::int64_t vectors, int dimension,
                    const char* labelsname, const char* setname, bool onebased) {
  const std::int64_t count = static_cast<std::int64_t>(labels.values.size());
  if (count != vectors)
    Fail("%s: %" PRId64 " labels, but the training set %s has %" PRId64 " vectors", labelsname,
         count, setname, vectors);
  // Labels count from 0 here, so the largest one plus 1 is the number of partitions. Widening
  // before the addition keeps the largest int from overflowing.
  const std::int64_t partitions = static_cast<std::int64_t>(labels.largest) + 1;
  // As many partitions as vectors are always accepted; the limits matter only beyond that. For
  // 1000 vectors of dimension 16, label 299999 makes 300000 partitions, below the first limit, but
  // 4800000 sums, above the second.
  if (partitions > vectors && (partitions > kPartitionsBeyondTrainingSet ||
                               partitions * dimension > kSumsBeyondTrainingSet))
    Fail("%s: %s %" PRId64 ": label %d makes %" PRId64
         " partitions, more than a partitioning of %" PRId64 " vectors may hold",
         labelsname, labels.unit, labels.largestline, labels.largest + onebased, partitions,
         vectors);
}

// Labels counted from 0 of which none is 0 and the smallest 1 look counted
// from 1: partition 0 would stay empty.
void WarnOfLabelsFromOne(const Labels& labels, bool onebased, const char* labelsname) {
  // Taking the minimum needs at least one label, which ReadLabels ensures by refusing an input
  // without labels.
  if (onebased || *std::min_element(labels.values.begin(), labels.values.end()) != 1) return;
  Warn(
      "%s: no label is 0 (the smallest is 1), so partition 0 stays empty; if the labels count "
      "from 1, give --one-based",
      labelsname);
}

}  // namespace

void ReadTrainingSet(const Options& options, VectorSet& set) {
  if (options.trainingset.empty())
    Fail("a partitioning needs the training set it belongs to: give --training-set FILE");
  // No option names this file's format, so the null keeps the hint in a message to the extension
  // alone.
  const FileFormat format = FormatOfInput(options.trainingset.c_str(), nullptr);
  if (!HoldsVectors(format.format))
    Fail("%s: --training-set needs a file of vectors (.ts, .cb, .csv, .npy, ...)",
         options.trainingset.c_str());
  ReadSettings settings;
  settings.rules.scale = options.scale;
  ReadVectorSet(options.trainingset.c_str(), format, options, settings, set);
}

void ReadLabels(InputStream& in, bool onebased, Labels& labels) {
  const char* begin;
  const char* end;
  std::int64_t line = 0;
  MemoryWatch watch(in.Name(), LabelBytes, &labels);
  while (in.NextLine(begin, end)) {
    // True at every 1048576th line, so that the budget is checked while the labels grow without a
    // cost on each line. The counter starts at 1 for the first line, as the messages need it.
    if ((++line & 0xFFFFF) == 0) CheckMemoryBudget();
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
    ParsedNumber number = ParseNumber(begin, end);
    std::int64_t label = number.integer;
    // Accepts 3.0 as label 3 and turns 2.5 away. The negated comparison also rejects NaN, for
    // which every ordered comparison is false, and 9e18 lies below 2^63, so the cast cannot
    // overflow.
    if (number.kind == NumberKind::kReal) {
      // Converted only when it is a whole number within 64 bits.
      if (!(std::fabs(number.real) < 9e18) || number.real != std::trunc(number.real))
        number.kind = NumberKind::kNone;
      else
        label = static_cast<std::int64_t>(number.real);
    }
    // Reached by text that is no number and by the reals ruled out above, so both get the same
    // message.
    if (number.kind == NumberKind::kNone) {
      // Quotes at most 40 characters, so that a long line, say from a file of another kind, does
      // not flood the message. The text is not zero-terminated at end, hence the explicit length.
      const int shown = static_cast<int>(std::min<std::ptrdiff_t>(end - begin, 40));
      Fail("%s: line %" PRId64 ": expected a label (a whole number), found '%.*s'", in.Name(), line,
           shown, begin);
    }
    AddLabel(labels, label, onebased, in.Name(), "line", line);
  }
  if (labels.values.empty()) Fail("%s: no labels found", in.Name());
}

void CheckLabelsOfSet(const Labels& labels, const Codebook& trainingset, const char* labelsname,
                      const char* setname, bool onebased) {
  // Must run first: CheckLabelsFit refuses the same surplus of labels, but without mentioning the
  // merge as its cause. The warning comes last, so it is given only for labels that were accepted.
  RefuseLabelsOfMergedSet(labels, trainingset, labelsname, setname);
  CheckLabelsFit(labels, trainingset.CodebookSize, VectorSize(trainingset), labelsname, setname,
                 onebased);
  WarnOfLabelsFromOne(labels, onebased, labelsname);
}

void PartitionByLabels(const Labels& labels, const Codebook& trainingset,
                       Partitioning& partitioning) {
  // Labels 0, 2, 2 make three partitions, with partition 1 left empty.
  CreateNewPartitioning(partitioning, trainingset, labels.largest + 1);
  // The labels go in as a bare pointer without a length, so there must be one for each vector of
  // the training set.
  ChangePartitions(trainingset, partitioning, labels.values.data());
}

void LabelsToPartitioning(const Options& options, FileFormat informat) {
  VectorSet trainingset(false);
  ReadTrainingSet(options, trainingset);
  Codebook view;
  MakeCodebookView(trainingset.store, kFileTypeTrainingSet, view);
  Labels labels;
  {
    // The stream lives only in this block, so the input is closed before any output is written.
    InputStream in(options.input.c_str(), informat.gzip);
    ReadLabels(in, options.onebased, labels);
    CheckLabelsOfSet(labels, view, in.Name(), options.trainingset.c_str(), options.onebased);
  }
  // The conditional yields a temporary, and binding it to a const reference keeps it alive to the
  // end of the function.
  const Text& method = options.generationmethod ? *options.generationmethod : Text();
  // Must stay ahead of the memcpy below, which copies the text and its terminating zero without a
  // check of its own.
  if (method.size() > static_cast<std::size_t>(kLongestGenerationMethod))
    Fail("a generation method of %zu characters (at most %d)", method.size(),
         kLongestGenerationMethod);

  Partitioning partitioning;
  {
    ModuleContext context(OutputDisplayName(options.output.c_str()));
    PartitionByLabels(labels, view, partitioning);
    std::memcpy(partitioning.GenerationMethod, method.c_str(), method.size() + 1);
  }
  // The lambda writes to the path it is handed rather than to options.output, so the choice of the
  // actual target stays with WriteThroughModule.
  WriteThroughModule(options.output.c_str(), options.force, [&](const char* path, int overwrite) {
    WritePartitioning(path, partitioning, view, overwrite);
  });
  FreePartitioning(partitioning);
  ReleaseCodebookView(view);
}

void PartitioningToLabels(const Options& options, FileFormat outformat) {
  VectorSet trainingset(false);
  ReadTrainingSet(options, trainingset);
  Codebook view;
  MakeCodebookView(trainingset.store, kFileTypeTrainingSet, view);
  Partitioning partitioning;
  ReadNativePartitioning(options.input.c_str(), partitioning, view);
  {
    OutputStream out(options.output.c_str(), outformat.gzip, options.force);
    for (int i = 0; i < partitioning.TrainingSetSize; ++i) {
      char text[16];
      // The bool adds 1 when labels count from 1, so partition 0 is written as "1". The longest
      // 32-bit number takes 11 characters, which with newline and terminator fits the 16 bytes.
      const int length = std::snprintf(text, sizeof text, "%d\n",
                                       partitioning.PartitionIndex[i] + options.onebased);
      out.Write(text, static_cast<std::size_t>(length));
    }
    // Reached only once every label has been written.
    out.Commit();
  }
  FreePartitioning(partitioning);
  ReleaseCodebookView(view);
}
