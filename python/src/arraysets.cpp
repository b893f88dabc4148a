/*
 * Turns Python vector sets and partitionings into the modules' Codebook and Partitioning records,
 * and copies vectors and text back out. The work has two stages: SetSourceOf and LabelSourceOf
 * read Python attributes into plain structs and raise Python exceptions, then BuildArraySet and
 * BuildPartitioning work without Python objects and refuse bad values with ArgumentError. The
 * structs keep raw pointers into the NumPy arrays, and a built set may too, so the arrays must
 * outlive both. FreeArraySet returns the blocks of a set, including one whose building was refused
 * partway.
 */
#include "arraysets.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "cb/partition.h"
#include "memctrl/memctrl.h"
#include "modulecall.h"

namespace py = pybind11;

namespace {

// Passed as the file of each allocation here, so it is what an out-of-memory line names.
constexpr const char* kSource = "python/arraysets";
// The int limits are held in 64 bits so that the range tests compare before anything is narrowed.
constexpr std::int64_t kIntMin = std::numeric_limits<int>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
// Partitions beyond a training set's vectors can only be empty. A labelling
// may ask for this many of them, holding this many sums in all, so that a count
// cannot make the call allocate out of proportion to the arrays it was given.
constexpr std::int64_t kPartitionsBeyondVectors = std::int64_t{1} << 20;
constexpr std::int64_t kSumsBeyondVectors = std::int64_t{1} << 22;

[[noreturn]] void Refuse(const std::string& message) { throw ArgumentError{message, false}; }

// Goes through long long so that a value just outside int can be named in the message; an object
// pybind11 cannot convert makes the cast throw before the range test.
int IntOf(const py::handle& object, const char* what) {
  const long long value = object.cast<long long>();
  if (value < kIntMin || value > kIntMax) {
    throw py::value_error(std::string(what) +
                          " does not fit a signed 32-bit integer: " + std::to_string(value));
  }
  return static_cast<int>(value);
}

// None becomes nullopt, which BuildArraySet replaces with a value derived from the vectors.
std::optional<int> OptionalIntOf(const py::handle& object, const char* what) {
  if (object.is_none()) return std::nullopt;
  return IntOf(object, what);
}

// Element k of row i of a set's vectors, wherever the strides put it.
struct RowLayout {
  std::int64_t count = 0;  // rows
  int vectorsize = 0;      // elements per row
  int blocksizex = 0;      // the last dimension's length for a 3-D array
  bool threedimensional = false;

  std::int64_t Offset(const IntegerArray& a, std::int64_t i, int k) const {
    if (!threedimensional) return i * a.strides[0] + k * a.strides[1];
    return i * a.strides[0] + (k / blocksizex) * a.strides[1] + (k % blocksizex) * a.strides[2];
  }
};

// Needs an array that passed SetSourceOf: 2 or 3 dimensions and 1 to INT_MAX elements per row. The
// narrowing casts, and the division by blocksizex in Offset, rely on that.
RowLayout RowLayoutOf(const IntegerArray& a) {
  RowLayout layout;
  layout.count = a.shape[0];
  layout.threedimensional = a.ndim == 3;
  const std::int64_t size = a.ndim == 3 ? a.shape[1] * a.shape[2] : a.shape[1];
  layout.vectorsize = static_cast<int>(size);
  layout.blocksizex = a.ndim == 3 ? static_cast<int>(a.shape[2]) : layout.vectorsize;
  return layout;
}

// True when every row is vectorsize native ints one after the other, each row
// aligned for int: the modules can read the rows in place.
bool RowsUsableInPlace(const IntegerArray& a, const RowLayout& layout) {
  constexpr std::int64_t kIntBytes = sizeof(int);
  if (a.kind != 'i' || a.itemsize != kIntBytes) return false;
  if (reinterpret_cast<std::uintptr_t>(a.data) % alignof(int) != 0) return false;
  // With the first row aligned, a row stride that is a multiple of the alignment keeps the later
  // rows aligned too. The stride may still be negative or leave gaps between rows, because each
  // node gets its own row pointer.
  if (layout.count > 1 && a.strides[0] % static_cast<std::int64_t>(alignof(int)) != 0) return false;
  // Row 0 stands for all rows, since they differ by i * strides[0] alone. For shape (n, 2, 3)
  // without gaps the offsets are 0, 4, 8, 12, 16, 20 and pass; a slice taking every second column
  // puts element 1 at byte 8 and fails.
  for (int k = 1; k < layout.vectorsize; k++) {
    if (layout.Offset(a, 0, k) != k * kIntBytes) return false;
  }
  return true;
}

// Copies the bytes instead of dereferencing, because an element of an arbitrary array need not be
// aligned for T.
template <typename T>
std::int64_t ValueAt(const char* address) {
  T value;
  std::memcpy(&value, address, sizeof value);
  // Without this clamp 2^64 - 1 would convert to -1 and pass the callers' range tests.
  if constexpr (std::is_same_v<T, std::uint64_t>) {
    // Beyond the signed range: any value above it is refused alike.
    if (value > static_cast<std::uint64_t>(kIntMax)) return kIntMax + 1;
  }
  return static_cast<std::int64_t>(value);
}

// The kind must be 'i' or 'u', as IntegerArrayOf ensures; the default cases take the remaining
// NumPy integer size, 8 bytes.
std::int64_t IntegerAt(const IntegerArray& a, const char* address) {
  if (a.kind == 'u') {
    switch (a.itemsize) {
      case 1:
        return ValueAt<std::uint8_t>(address);
      case 2:
        return ValueAt<std::uint16_t>(address);
      case 4:
        return ValueAt<std::uint32_t>(address);
      default:
        return ValueAt<std::uint64_t>(address);
    }
  }
  switch (a.itemsize) {
    case 1:
      return ValueAt<std::int8_t>(address);
    case 2:
      return ValueAt<std::int16_t>(address);
    case 4:
      return ValueAt<std::int32_t>(address);
    default:
      return ValueAt<std::int64_t>(address);
  }
}

// Value i of a one-dimensional integer array, range-checked into 32 bits.
int Entry(const IntegerArray& a, std::int64_t i, const char* what) {
  const std::int64_t value = IntegerAt(a, a.data + i * a.strides[0]);
  if (value < kIntMin || value > kIntMax) {
    Refuse(std::string(what) + "[" + std::to_string(i) + "] = " + std::to_string(value) +
           " does not fit a signed 32-bit integer");
  }
  return static_cast<int>(value);
}

// The smallest and the largest element of a set (both 0 for no vectors).
struct ElementRange {
  std::int64_t smallest = 0;
  std::int64_t largest = 0;
};

// Gives every node its vector: the row in place, or the row converted into
// storage.
ElementRange PlaceVectors(const IntegerArray& a, const RowLayout& layout, ArraySet& set) {
  const int d = layout.vectorsize;
  const std::int64_t n = layout.count;
  ElementRange range;
  // Starts with the limits swapped so that the first element included replaces both. With no
  // vectors the range stays 0 to 0.
  if (n > 0) range = ElementRange{kIntMax, kIntMin};
  auto include = [&range](std::int64_t value) {
    range.smallest = std::min(range.smallest, value);
    range.largest = std::max(range.largest, value);
  };
  if (RowsUsableInPlace(a, layout)) {
    for (std::int64_t i = 0; i < n; i++) {
      // The node points into the array's own memory, so nothing is allocated and set.storage is
      // left alone; the array must stay alive and unchanged while the set is in use.
      int* row = reinterpret_cast<int*>(const_cast<char*>(a.data + i * a.strides[0]));
      set.record.Book[i].Vector = row;
      for (int k = 0; k < d; k++) include(row[k]);
    }
    return range;
  }
  // The block belongs to the set before any element is converted, so a refusal in the loop leaves
  // it for FreeArraySet. n and d are both at most INT_MAX, so n * d fits 64 bits; allocatearray
  // guards the further multiplication by the element size.
  set.storage = allocatetyped<int>(n * d, kSource, __LINE__);
  for (std::int64_t i = 0; i < n; i++) {
    int* row = set.storage + i * d;
    for (int k = 0; k < d; k++) {
      const std::int64_t value = IntegerAt(a, a.data + layout.Offset(a, i, k));
      if (value < kIntMin || value > kIntMax) {
        Refuse("vectors[" + std::to_string(i) + "] element " + std::to_string(k) + " = " +
               std::to_string(value) + " does not fit a signed 32-bit integer");
      }
      row[k] = static_cast<int>(value);
      include(value);
    }
    set.record.Book[i].Vector = row;
  }
  return range;
}

// The field must have room for kTextFieldSize bytes, the last kept for the terminator. A zero byte
// inside the text is refused because it would end the C string early.
void CopyText(char* field, const std::string& text, const char* what) {
  if (text.size() >= static_cast<std::size_t>(kTextFieldSize) ||
      text.find('\0') != std::string::npos) {
    Refuse(std::string(what) + " must be at most " + std::to_string(kTextFieldSize - 1) +
           " bytes without a zero byte");
  }
  std::memcpy(field, text.c_str(), text.size() + 1);
}

}  // namespace

// Describes the array without copying it or keeping a reference to it: the caller must hold the
// array for as long as the result is used.
IntegerArray IntegerArrayOf(const py::handle& object, const char* what) {
  if (!py::isinstance<py::array>(object)) {
    throw py::type_error(std::string(what) + " must be a NumPy array");
  }
  const auto array = py::reinterpret_borrow<py::array>(object);
  const py::dtype dtype = array.dtype();
  const char kind = dtype.kind();
  if (kind != 'i' && kind != 'u') {
    throw py::type_error(std::string(what) + " must have an integer dtype, not " +
                         py::str(static_cast<const py::handle&>(dtype)).cast<std::string>());
  }
  // ValueAt reads elements in the machine's own byte order, so swapped arrays would give wrong
  // values.
  if (!dtype.attr("isnative").cast<bool>()) {
    throw py::type_error(std::string(what) + " must be in native byte order");
  }
  IntegerArray a;
  a.data = static_cast<const char*>(array.data());
  a.kind = kind;
  a.itemsize = static_cast<int>(array.itemsize());
  a.ndim = static_cast<int>(array.ndim());
  // Tested before the loop so that it fills no entry beyond index 2.
  if (a.ndim < 1 || a.ndim > 3) {
    throw py::value_error(std::string(what) + " must have 1 to 3 dimensions, not " +
                          std::to_string(a.ndim));
  }
  for (int i = 0; i < a.ndim; i++) {
    a.shape[i] = array.shape(i);
    a.strides[i] = array.strides(i);
  }
  return a;
}

SetSource SetSourceOf(const py::handle& vectorset, bool forwriting) {
  SetSource source;
  source.vectors = IntegerArrayOf(vectorset.attr("vectors"), "vectors");
  const IntegerArray& v = source.vectors;
  // Must come before shape[1] is read, which a one-dimensional array does not fill.
  if (v.ndim < 2) throw py::value_error("vectors must have the shape (n, d) or (n, by, bx)");
  const std::int64_t d = v.ndim == 3 ? v.shape[1] * v.shape[2] : v.shape[1];
  // These limits are what lets RowLayoutOf and BuildArraySet narrow the counts to int. Zero
  // vectors are allowed, zero elements are not.
  if (d < 1 || d > kIntMax || v.shape[0] > kIntMax) {
    throw py::value_error("vectors: " + std::to_string(v.shape[0]) + " vectors of " +
                          std::to_string(d) + " elements; at least 1 element and at most " +
                          std::to_string(kIntMax) + " of either");
  }
  const py::object freqs = vectorset.attr("freqs");
  if (!freqs.is_none()) {
    source.freqs = IntegerArrayOf(freqs, "freqs");
    if (source.freqs->ndim != 1 || source.freqs->shape[0] != v.shape[0]) {
      throw py::value_error("freqs must hold one frequency per vector (" +
                            std::to_string(v.shape[0]) + ")");
    }
  }
  source.version = BytesOfText(vectorset.attr("version"));
  source.maxvalue = OptionalIntOf(vectorset.attr("max_value"), "max_value");
  source.blocksizex = IntOf(vectorset.attr("block_size_x"), "block_size_x");
  source.blocksizey = IntOf(vectorset.attr("block_size_y"), "block_size_y");
  // The product is formed in 64 bits so that it cannot wrap, and the signs are tested separately
  // because -2 x -3 would match vectors of 6 elements.
  if (static_cast<std::int64_t>(source.blocksizex) * source.blocksizey != d ||
      source.blocksizex < 1 || source.blocksizey < 1) {
    throw py::value_error("block size " + std::to_string(source.blocksizex) + " x " +
                          std::to_string(source.blocksizey) + " does not match vectors of " +
                          std::to_string(d) + " elements");
  }
  // A set that will not be written needs neither names nor header values; names then stays empty
  // and BuildArraySet gives no vector a name.
  if (!forwriting) return source;

  const py::object names = vectorset.attr("names");
  if (!names.is_none()) {
    const auto list = py::reinterpret_borrow<py::sequence>(names);
    if (static_cast<std::int64_t>(py::len(list)) != v.shape[0]) {
      throw py::value_error("names must hold one name (or None) per vector");
    }
    source.names.reserve(py::len(list));
    for (const py::handle name : list) {
      if (name.is_none()) {
        // An unnamed vector keeps its place in the list, so that names[i] always belongs to vector
        // i.
        source.names.emplace_back(std::nullopt);
      } else {
        std::string bytes = BytesOfText(name);
        if (bytes.find('\0') != std::string::npos) {
          throw py::value_error("a vector name must not contain a zero byte");
        }
        source.names.emplace_back(std::move(bytes));
      }
    }
  }
  source.bytesperelement = OptionalIntOf(vectorset.attr("bytes_per_element"), "bytes_per_element");
  source.headervalue6 = IntOf(vectorset.attr("header_value6"), "header_value6");
  source.headervalue8 = IntOf(vectorset.attr("header_value8"), "header_value8");
  source.generationmethod = BytesOfText(vectorset.attr("generation_method"));
  return source;
}

// Expects a source from SetSourceOf and a set that holds no blocks yet, since its pointers are
// overwritten. It may throw partway; the caller then releases what was built with FreeArraySet.
void BuildArraySet(const SetSource& source, ArraySet& set) {
  const RowLayout layout = RowLayoutOf(source.vectors);
  const std::int64_t n = layout.count;
  Codebook& record = set.record;
  CopyText(record.VersionString, source.version, "version");
  CopyText(record.GenerationMethod, source.generationmethod, "generation_method");
  record.BlockSizeX = source.blocksizex;
  record.BlockSizeY = source.blocksizey;
  record.CodebookSize = static_cast<int>(n);
  record.HeaderValue6 = source.headervalue6;
  record.HeaderValue8 = source.headervalue8;
  record.Book = allocatetyped<BookNode>(n, kSource, __LINE__);
  record.AllocatedSize = record.CodebookSize;
  // Done before the first step that can refuse an element: FreeArraySet visits CodebookSize nodes
  // and needs each one's name pointer to be initialised.
  for (std::int64_t i = 0; i < n; i++) record.Book[i] = BookNode{nullptr, 0, 1, nullptr};
  const ElementRange range = PlaceVectors(source.vectors, layout, set);
  record.MaxValue = source.maxvalue.value_or(static_cast<int>(range.largest));

  std::int64_t total = n;
  if (source.freqs) {
    // Summed in 64 bits: at most INT_MAX frequencies of int size cannot overflow it, so the test
    // below sees the true total. Without freqs the total is the number of vectors.
    total = 0;
    for (std::int64_t i = 0; i < n; i++) {
      record.Book[i].Freq = Entry(*source.freqs, i, "freqs");
      total += record.Book[i].Freq;
    }
  }
  if (total < kIntMin || total > kIntMax) {
    Refuse("the frequencies add up to " + std::to_string(total) +
           ", beyond the signed 32-bit total frequency");
  }
  record.TotalFreq = static_cast<int>(total);

  // The fewest bytes that hold every element as the reader reads it back: one
  // to three bytes unsigned, four signed.
  int bytes = 4;
  // A largest element of 255 gives 1 byte, 256 gives 2, 65536 gives 3 and 16777216 gives 4. One
  // negative element is enough to require the signed 4-byte form.
  if (range.smallest >= 0) {
    bytes = range.largest < (1 << 8)    ? 1
            : range.largest < (1 << 16) ? 2
            : range.largest < (1 << 24) ? 3
                                        : 4;
  }
  record.BytesPerElement = source.bytesperelement.value_or(bytes);

  for (std::size_t i = 0; i < source.names.size(); i++) {
    if (source.names[i]) ChangeVectorName(record.Book[i], source.names[i]->c_str());
  }
  CalculateVectorMeans(record);
}

// The names go first, while the nodes that hold them still exist. Rows used in place are not
// released, as they belong to the NumPy array; storage is null-checked by deallocate. The final
// reset drops the released pointers so that they are not released again.
void FreeArraySet(ArraySet& set) {
  if (set.record.Book != nullptr) {
    for (int i = 0; i < set.record.CodebookSize; i++) ChangeVectorName(set.record.Book[i], nullptr);
  }
  deallocate(set.record.Book);
  deallocate(set.storage);
  set = ArraySet{};
}

// Builds a set with a vector count but no real vectors: n nodes of one element, all pointing at
// the same static int. Storage is not used, and FreeArraySet takes such a set as well because it
// does not release the vectors through the nodes.
void BuildPlaceholderSet(std::int64_t n, ArraySet& set) {
  if (n < 0 || n > kIntMax) Refuse("a training set of " + std::to_string(n) + " vectors");
  static int zero = 0;  // the one element every vector shares; never written
  Codebook& record = set.record;
  SetVerString(record.VersionString, kFileTypeTrainingSet);
  record.GenerationMethod[0] = '\0';
  record.BlockSizeX = 1;
  record.BlockSizeY = 1;
  record.CodebookSize = static_cast<int>(n);
  record.BytesPerElement = 1;
  record.Book = allocatetyped<BookNode>(n, kSource, __LINE__);
  record.AllocatedSize = record.CodebookSize;
  for (std::int64_t i = 0; i < n; i++) record.Book[i] = BookNode{&zero, 0, 0, nullptr};
}

// Checks types and shape here; the label values and the count are judged in BuildPartitioning,
// which knows the training set.
LabelSource LabelSourceOf(const py::handle& partitioning) {
  LabelSource source;
  source.labels = IntegerArrayOf(partitioning.attr("labels"), "labels");
  if (source.labels.ndim != 1) throw py::value_error("labels must be a one-dimensional array");
  source.count = IntOf(partitioning.attr("count"), "count");
  source.generationmethod = BytesOfText(partitioning.attr("generation_method"));
  return source;
}

void BuildPartitioning(const LabelSource& source, const Codebook& trainingset,
                       Partitioning& record) {
  const std::int64_t n = trainingset.CodebookSize;
  if (source.labels.shape[0] != n) {
    Refuse("labels: " + std::to_string(source.labels.shape[0]) + " labels for a training set of " +
           std::to_string(n) + " vectors");
  }
  // For 1000 vectors of 16 elements, a count of 5000 is 4000 beyond, or 64000 sums, and passes. A
  // count of 301000 is 300000 beyond, under 2^20, but its 4800000 sums exceed 2^22 and it is
  // refused.
  const std::int64_t beyond = std::max<std::int64_t>(source.count - n, 0);
  if (source.count < 1 || beyond > kPartitionsBeyondVectors ||
      beyond * VectorSize(trainingset) > kSumsBeyondVectors) {
    Refuse("count: " + std::to_string(source.count) + " partitions for " + std::to_string(n) +
           " vectors (at least 1; at most 2^20 more than the vectors, with 2^22 sums)");
  }
  // All labels are checked before the record is created, so a bad label leaves it untouched. A
  // generation method that is too long is refused later, when the record already exists.
  for (std::int64_t i = 0; i < n; i++) {
    const int label = Entry(source.labels, i, "labels");
    if (label < 0 || label >= source.count) {
      Refuse("labels[" + std::to_string(i) + "] = " + std::to_string(label) +
             " is not a partition of 0 to " + std::to_string(source.count - 1));
    }
  }
  CreateNewPartitioning(record, trainingset, source.count);
  CopyText(record.GenerationMethod, source.generationmethod, "generation_method");
  // Every vector leaves partition 0 from the head of its list, then all enter
  // their partitions in ascending order, each at the head of its list.
  for (int i = 0; i < trainingset.CodebookSize; i++) ChangePartition(trainingset, record, -1, i);
  // Labels 1, 0, 1 leave partition 1 listing vector 2 before vector 0. The labels are read a
  // second time here, so the array must not change after the check above.
  for (int i = 0; i < trainingset.CodebookSize; i++) {
    ChangePartition(trainingset, record, Entry(source.labels, i, "labels"), i);
  }
}

// The caller provides room for CodebookSize * d elements; rows are written one after the other,
// whatever memory the nodes point to.
void CopyVectors(const Codebook& set, std::int32_t* out) {
  const int d = VectorSize(set);
  for (int i = 0; i < set.CodebookSize; i++) {
    // The index is widened first: 70000 vectors of 40000 elements already pass the int range.
    std::copy(set.Book[i].Vector, set.Book[i].Vector + d, out + static_cast<std::int64_t>(i) * d);
  }
}

// A byte that is not valid UTF-8 becomes a lone surrogate, 0xE9 for example U+DCE9, which
// BytesOfText turns back into the same byte. Text in any encoding thus survives the round trip.
py::str TextOfBytes(const std::string& bytes) {
  PyObject* text =
      PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape");
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

std::string BytesOfText(const py::handle& text) {
  if (py::isinstance<py::bytes>(text)) return text.cast<std::string>();
  if (!py::isinstance<py::str>(text)) throw py::type_error("a text must be str or bytes");
  PyObject* bytes = PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogateescape");
  if (bytes == nullptr) throw py::error_already_set();
  // The encoder returns a new reference, which steal takes over so that it is released once the
  // bytes are copied out.
  return py::reinterpret_steal<py::bytes>(bytes).cast<std::string>();
}
