/*
 * Moves vector sets and partitionings between files and Python objects. Path and arguments are
 * read first, with the GIL held; then a body run by CallModules, without the GIL, builds the
 * records, calls the modules' reader or writer and frees what it built. The reads take the GIL
 * back inside the body just long enough to copy a record into new arrays. A partitioning needs a
 * training set beside it, either a given vector set or a placeholder of as many vectors.
 */
#include "files.h"

#include <pybind11/numpy.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "arraysets.h"
#include "cb/cbfile.h"
#include "cb/codebook.h"
#include "cb/headertext.h"
#include "cb/pafile.h"
#include "cb/partition.h"
#include "file/fileaccess.h"
#include "interfc/messages.h"
#include "modulecall.h"

namespace py = pybind11;

namespace {

using Int32Array = py::array_t<std::int32_t, py::array::c_style>;

// The vectors of a record as a new (n, VectorSize) array; GIL held.
Int32Array VectorsOf(const Codebook& set) {
  // Blocks are flattened: vectors of 4 by 2 elements come back as rows of 8, and the block sizes
  // travel separately in the tuple.
  const int d = VectorSize(set);
  Int32Array vectors({static_cast<py::ssize_t>(set.CodebookSize), static_cast<py::ssize_t>(d)});
  CopyVectors(set, vectors.mutable_data());
  return vectors;
}

// The Python tuple of a record read; GIL held.
py::tuple TupleOf(const Codebook& record) {
  Int32Array freqs(static_cast<py::ssize_t>(record.CodebookSize));
  py::list names;
  for (int i = 0; i < record.CodebookSize; i++) {
    freqs.mutable_data()[i] = record.Book[i].Freq;
    const char* name = record.Book[i].VectorName;
    // An entry without a name becomes None, which keeps it distinct from an empty name. Both
    // branches are made py::object because the conditional needs one common type.
    names.append(name != nullptr ? py::object(TextOfBytes(name)) : py::object(py::none()));
  }
  return py::make_tuple(TextOfBytes(record.VersionString), record.BlockSizeX, record.BlockSizeY,
                        record.BytesPerElement, record.HeaderValue6, record.MaxValue,
                        record.HeaderValue8, TextOfBytes(record.GenerationMethod),
                        VectorsOf(record), freqs, names);
}

// The training set of a partitioning file: a vector set, or the number of its
// vectors.
struct TrainingOfPartitioning {
  // When this is empty, count decides the size; when it is set, BuildTraining ignores count.
  std::optional<SetSource> set;
  std::int64_t count = 0;
};

// names is passed on as SetSourceOf's forwriting, so the names and header fields are taken only
// when a partitioning is to be written.
TrainingOfPartitioning TrainingOf(const py::object& training, std::int64_t count, bool names) {
  TrainingOfPartitioning source;
  if (!training.is_none()) source.set = SetSourceOf(training, names);
  source.count = count;
  return source;
}

void BuildTraining(const TrainingOfPartitioning& source, ArraySet& set) {
  if (source.set) {
    BuildArraySet(*source.set, set);
  } else {
    BuildPlaceholderSet(source.count, set);
  }
}

// For a training set given by its number of vectors only, the reader needs a
// placeholder set of that many: it is built only for a file whose header
// names that many vectors and that is long enough to hold a line for each
// ("1\n"), so that a count the file does not have is refused before anything
// is allocated for it, with the reader's own messages.
void CheckCountAgainstFile(const char* path, std::int64_t count) {
  const ScopedFile opened(OpenFile(path, kFileModeRead, kKeepExisting));
  std::FILE* file = opened.get();
  char version[kTextFieldSize];
  ReadHeaderLine(file, version);
  // The value is dropped; the call only moves the file on to the next header line.
  ReadHeaderInteger(file, "NumberOfPartitions");
  const int size = ReadHeaderInteger(file, "TrainingSetSize");
  if (size != count) {
    ErrorMessage("ERROR: Partitioning is not for this training set (%d != %lld).\n", size,
                 static_cast<long long>(count));
    ExitProcess(-1);
  }
  // The last line may lack its newline, hence the minus 1: 3 vectors need at least 5 bytes
  // ("1\n1\n1"), and a count of 0 needs none. The sum is done in 64 bits, so it can't overflow for
  // counts up to 2^31 - 1.
  if (BytesLeftInFile(file) < 2 * count - 1) {
    ErrorMessage("ERROR reading partitioning.\n");
    ExitProcess(-1);
  }
}

}  // namespace

py::tuple Read(const py::object& pathobject) {
  const PathArgument path = PathArgumentOf(pathobject);
  RefuseFolder(path);
  py::object result;
  CallModules(
      [&] {
        Codebook record{};
        ReadCodebook(path.bytes.c_str(), record);
        {
          // CallModules has released the GIL, and creating Python objects needs it. If TupleOf
          // throws, CallModules releases the record's blocks and rethrows.
          py::gil_scoped_acquire gil;
          result = TupleOf(record);
        }
        // Must come after the copy and before the body ends: CallModules reports blocks still held
        // at that point as a SystemError.
        FreeCodebook(record);
      },
      &path);
  return py::reinterpret_steal<py::tuple>(result.release());
}

void Write(const py::object& pathobject, const py::object& vectorset, bool overwrite) {
  const PathArgument path = PathArgumentOf(pathobject);
  const SetSource source = SetSourceOf(vectorset, true);
  CallModules(
      [&] {
        ArraySet set;
        // Vectors that are refused here throw before WriteCodebook is given the path.
        BuildArraySet(source, set);
        WriteCodebook(path.bytes.c_str(), set.record, overwrite ? kReplaceExisting : kKeepExisting);
        FreeArraySet(set);
      },
      &path);
}

py::tuple ReadPartitioningFile(const py::object& pathobject, const py::object& training,
                               std::int64_t count) {
  const PathArgument path = PathArgumentOf(pathobject);
  RefuseFolder(path);
  const TrainingOfPartitioning source = TrainingOf(training, count, false);
  // Checked only when no set is given, before the count sizes a placeholder; 2147483648 is the
  // first value too large.
  if (!source.set && (count < 0 || count > std::numeric_limits<int>::max())) {
    throw py::value_error("a training set of " + std::to_string(count) +
                          " vectors (0 to 2^31 - 1)");
  }
  py::object result;
  CallModules(
      [&] {
        if (!source.set) CheckCountAgainstFile(path.bytes.c_str(), source.count);
        ArraySet set;
        BuildTraining(source, set);
        Partitioning record{};
        ReadPartitioning(path.bytes.c_str(), record, set.record);
        {
          py::gil_scoped_acquire gil;
          Int32Array labels(static_cast<py::ssize_t>(record.TrainingSetSize));
          std::copy(record.PartitionIndex, record.PartitionIndex + record.TrainingSetSize,
                    labels.mutable_data());
          result = py::make_tuple(labels, record.NumberOfPartitions,
                                  TextOfBytes(record.GenerationMethod));
        }
        FreePartitioning(record);
        FreeArraySet(set);
      },
      &path);
  return py::reinterpret_steal<py::tuple>(result.release());
}

void WritePartitioningFile(const py::object& pathobject, const py::object& partitioning,
                           const py::object& training, bool overwrite) {
  const PathArgument path = PathArgumentOf(pathobject);
  const LabelSource labels = LabelSourceOf(partitioning);
  // Without a training set the number of labels stands in for its size, so 5 labels get a
  // placeholder of 5 vectors and the one-label-per-vector rule holds by itself.
  const TrainingOfPartitioning source = TrainingOf(training, labels.labels.shape[0], true);
  CallModules(
      [&] {
        ArraySet set;
        BuildTraining(source, set);
        Partitioning record{};
        // Labels outside 0 .. count - 1 are refused here, before WritePartitioning is given the
        // path.
        BuildPartitioning(labels, set.record, record);
        WritePartitioning(path.bytes.c_str(), record, set.record,
                          overwrite ? kReplaceExisting : kKeepExisting);
        FreePartitioning(record);
        FreeArraySet(set);
      },
      &path);
}
