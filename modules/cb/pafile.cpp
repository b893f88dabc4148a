#include "cb/pafile.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cb/fileformat.h"
#include "cb/headertext.h"
#include "file/blockfile.h"
#include "file/blockreader.h"
#include "file/blockwriter.h"
#include "file/fileaccess.h"
#include "interfc/messages.h"
#include "memctrl/counted.h"

namespace {

// At most as many partitions as the training set has vectors can hold a
// vector; the slots of those are justified by the training set, whatever the
// partition count. The slots beyond them can only stay empty, and nothing in
// the file justifies them: of those this many are accepted, with this many
// sums in all (every slot holds VectorSize sums), so that a short file cannot
// make the reader ask for memory out of proportion to the training set.
constexpr int kPartitionsBeyondTrainingSet = 1 << 20;
constexpr std::int64_t kSumsBeyondTrainingSet = std::int64_t{1} << 22;

void ReportForeignTrainingSet(int partitioningsize, int trainingsetsize) {
  ErrorMessage("ERROR: Partitioning is not for this training set (%d != %d).\n", partitioningsize,
               trainingsetsize);
  ExitProcess(-1);
}

void CheckNumberOfPartitions(int n, const Codebook& trainingset) {
  if (n < 1) {
    ErrorMessage("ERROR: Invalid number of partitions (%d) found.\n", n);
    ExitProcess(-1);
  }
  std::int64_t beyond = static_cast<std::int64_t>(n) - trainingset.CodebookSize;
  if (beyond > 0 && (beyond > kPartitionsBeyondTrainingSet ||
                     beyond * VectorSize(trainingset) > kSumsBeyondTrainingSet)) {
    ErrorMessage("ERROR: Too many partitions (%d) for a training set of %d vectors.\n", n,
                 trainingset.CodebookSize);
    ExitProcess(-1);
  }
}

// Lines 1 to 5: version line, partition count, training set size, optional
// generation-method line and separator. With lists the record is made for the
// partitions (CreateNewPartitioning); without, it gets only the header's
// fields.
void ReadPartitioningFileHeader(std::FILE* file, Partitioning& record, const Codebook& trainingset,
                                bool lists) {
  ReadHeaderLine(file, record.VersionString);  // not examined; replaced below
  int n = ReadHeaderInteger(file, "NumberOfPartitions");
  CheckNumberOfPartitions(n, trainingset);
  if (lists) {
    CreateNewPartitioning(record, trainingset, n);
  } else {
    record = Partitioning{};
    SetVerString(record.VersionString, kFileTypePartitioning);
    record.NumberOfPartitions = n;
    record.VectorSize = VectorSize(trainingset);
  }
  record.TrainingSetSize = ReadHeaderInteger(file, "TrainingSetSize");
  if (record.TrainingSetSize != trainingset.CodebookSize)
    ReportForeignTrainingSet(record.TrainingSetSize, trainingset.CodebookSize);
  // White space after the size was skipped, so a text that begins with '-' is
  // taken for the separator.
  if (PeekByte(file) == '-')
    record.GenerationMethod[0] = '\0';
  else
    ReadHeaderLine(file, record.GenerationMethod);
  SkipSeparator(file);
}

// Takes every byte up to and including the next line feed, or to the end.
void SkipRestOfLine(BlockReader& reader) {
  for (;;) {
    std::int64_t available = reader.Available();
    if (available == 0 && (available = reader.Need(1)) == 0) return;
    const void* linefeed = std::memchr(reader.Data(), '\n', static_cast<std::size_t>(available));
    if (linefeed != nullptr) {
      reader.Consume(static_cast<const unsigned char*>(linefeed) - reader.Data() + 1);
      return;
    }
    reader.Consume(available);
  }
}

// Refuses a record whose file could not be read back as written.
void CheckWritablePartitioning(const Partitioning& record, const Codebook& trainingset) {
  CheckWritableVersionString(record.VersionString);
  CheckWritableGenerationMethod(record.GenerationMethod);
  CheckAtLeastOnePartition(record.NumberOfPartitions);
  for (int i = 0; i < record.TrainingSetSize; i++) {
    int p = record.PartitionIndex[i];
    if (p < 0 || p >= record.NumberOfPartitions) {
      ErrorMessage("ERROR: Vector %d is in no partition of the %d in use (%d).\n", i,
                   record.NumberOfPartitions, p);
      ExitProcess(-1);
    }
    if (i < trainingset.CodebookSize && trainingset.Book[i].VectorName != nullptr &&
        std::strchr(trainingset.Book[i].VectorName, '\n') != nullptr) {
      ErrorMessage("ERROR: Vector name must not contain a line feed (vector %d).\n", i);
      ExitProcess(-1);
    }
  }
  if (record.TrainingSetSize != trainingset.CodebookSize)
    ReportForeignTrainingSet(record.TrainingSetSize, trainingset.CodebookSize);
}

// The partition of every vector line in turn: take(i, partition from 0) for
// i from 0 to count - 1.
template <typename Take>
void ReadPartitionLines(std::FILE* file, int partitions, int count, Take take) {
  BlockReader reader(file, BlockReader::CapacityFor(BytesLeftInFile(file)));
  for (int i = 0; i < count; i++) {
    int n = 0;
    if (!ScanInteger(reader, &n)) {
      ErrorMessage("ERROR reading partitioning.\n");
      ExitProcess(-1);
    }
    SkipRestOfLine(reader);  // names and any other text after the number
    if (n > partitions || n <= 0) {
      ErrorMessage("ERROR: Invalid partition index (%d) found.\n", n);
      ExitProcess(-1);
    }
    take(i, n - 1);
  }
}

}  // namespace

void ReadPartitioning(const char* name, Partitioning& record, const Codebook& trainingset) {
  const ScopedFile opened(OpenFile(name, kFileModeRead, kKeepExisting));
  std::FILE* file = opened.get();
  ReadPartitioningFileHeader(file, record, trainingset, true);
  // The record ends as moving each vector in turn from partition 0 to the head
  // of its partition's list leaves it: every list in descending order of vector
  // number. Moving them in turn would walk partition 0's list past every vector
  // already put back into it, which costs the square of the set size when most
  // stay in partition 0; instead each vector leaves partition 0 as its line is
  // read, at the head of the list then, and all enter their partitions after.
  CountedVector<int, "modules/cb"> partition(std::max(trainingset.CodebookSize, 0));
  ReadPartitionLines(file, record.NumberOfPartitions, trainingset.CodebookSize, [&](int i, int p) {
    ChangePartition(trainingset, record, -1, i);
    partition[i] = p;
  });
  for (int i = 0; i < trainingset.CodebookSize; i++)
    ChangePartition(trainingset, record, partition[i], i);
}

void ReadPartitioningLabels(const char* name, Partitioning& record, const Codebook& trainingset,
                            int* labels) {
  const ScopedFile opened(OpenFile(name, kFileModeRead, kKeepExisting));
  std::FILE* file = opened.get();
  ReadPartitioningFileHeader(file, record, trainingset, false);
  ReadPartitionLines(file, record.NumberOfPartitions, trainingset.CodebookSize,
                     [&](int i, int p) { labels[i] = p; });
}

void WritePartitioning(const char* name, const Partitioning& record, const Codebook& trainingset,
                       int overwrite) {
  CheckWritablePartitioning(record, trainingset);
  // Everything is checked; the file is written whole or not at all.
  BlockFile target(name, overwrite);
  std::FILE* file = target.File();
  std::fprintf(file, "%s\n", record.VersionString);
  std::fprintf(file, "%i\n", record.NumberOfPartitions);
  std::fprintf(file, "%i\n", record.TrainingSetSize);
  if (record.GenerationMethod[0] != '\0') std::fprintf(file, "%s\n", record.GenerationMethod);
  WriteSeparator(file);
  BlockWriter& out = target.Blocks();
  // A line: the partition number in decimal, as "%i" writes it, then a blank
  // and the name when the vector has one.
  constexpr std::size_t kNumberBytes = 11;  // the digits of the largest int
  for (int i = 0; i < record.TrainingSetSize && !out.Failed(); i++) {
    char* place = reinterpret_cast<char*>(out.Room(kNumberBytes + 1));
    char* end = std::to_chars(place, place + kNumberBytes, record.PartitionIndex[i] + 1).ptr;
    const char* vectorname = trainingset.Book[i].VectorName;
    if (vectorname != nullptr && vectorname[0] != '\0') {
      *end++ = ' ';
      out.Advance(static_cast<std::size_t>(end - place));
      out.Write(vectorname, std::strlen(vectorname));
      *out.Room(1) = '\n';
      out.Advance(1);
    } else {
      *end++ = '\n';
      out.Advance(static_cast<std::size_t>(end - place));
    }
  }
  target.Commit();
}
