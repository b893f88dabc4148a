// The Python module's conversion of its array arguments (python/src/arraysets.h)
// on any arrays NumPy could hand it: integer arrays of every kind and width,
// two or three dimensions, rows laid out in C order, reversed, broadcast
// (stride 0) or padded. The first bytes describe the vectors, the frequencies
// and the labels (see Describe); the rest fills their memory. A conversion
// either refuses with an ArgumentError, exactly when an element, a frequency or
// their total leaves 32 bits or a label leaves its partitions, or yields a
// record whose vectors and frequencies are the array's values wherever the
// strides put them, whose total, MaxValue and BytesPerElement follow from them,
// and whose partitioning holds every vector in its label's partition. It never
// ends the process and gives back every block.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "arraysets.h"
#include "fuzztarget.h"
#include "modulecall.h"

namespace {

constexpr std::int64_t kIntMin = std::numeric_limits<int>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();

// Takes description bytes from the front of the input (0 once it is used up).
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Next() { return used_ < size_ ? data_[used_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t used_ = 0;
};

// An integer array over memory of its own: its element type from a byte (bit
// 0 unsigned, bits 1-2 the width), then dimension i's stride from bits 2i and
// 2i + 1 of the next (C order, reversed, broadcast, padded by one element).
struct OwnedArray {
  IntegerArray array;
  std::vector<char> memory;
};

void Describe(OwnedArray& owned, int ndim, const std::int64_t* shape, Bytes& bytes) {
  const std::uint8_t type = bytes.Next();
  const std::uint8_t layout = bytes.Next();
  IntegerArray& a = owned.array;
  a.kind = (type & 1) != 0 ? 'u' : 'i';
  a.itemsize = 1 << ((type >> 1) & 3);
  a.ndim = ndim;
  std::int64_t step = a.itemsize;
  std::int64_t low = 0, high = 0;  // the byte offsets the strides reach
  for (int i = ndim - 1; i >= 0; --i) {
    const int mode = (layout >> (2 * i)) & 3;
    a.shape[i] = shape[i];
    a.strides[i] = mode == 2 ? 0 : mode == 3 ? step + a.itemsize : step;
    if (mode == 1) a.strides[i] = -step;
    const std::int64_t reach = (shape[i] > 0 ? shape[i] - 1 : 0) * a.strides[i];
    (reach < 0 ? low : high) += reach;
    step =
        std::max<std::int64_t>(step, std::abs(a.strides[i]) * std::max<std::int64_t>(1, shape[i]));
  }
  owned.memory.assign(static_cast<std::size_t>(high - low + a.itemsize), 0);
  a.data = owned.memory.data() - low;
}

void Fill(OwnedArray& owned, const std::uint8_t*& data, const std::uint8_t* end) {
  for (char& byte : owned.memory) byte = data < end ? static_cast<char>(*data++) : 0;
}

// The value the array holds at the offset, beyond 64 bits for none: an
// unsigned 64-bit value above the signed range reads as that range's top + 1.
std::int64_t ValueAt(const IntegerArray& a, std::int64_t offset) {
  const char* p = a.data + offset;
  std::uint64_t bits = 0;
  std::memcpy(&bits, p, std::min<std::size_t>(a.itemsize, sizeof bits));  // little-endian host
  const int width = 8 * a.itemsize;
  if (a.kind == 'u') {
    if (width == 64 && bits > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(bits);
  }
  if (width < 64 && (bits >> (width - 1)) != 0) bits |= ~std::uint64_t{0} << width;
  return static_cast<std::int64_t>(bits);
}

bool Fits(std::int64_t value) { return value >= kIntMin && value <= kIntMax; }

std::int64_t ElementOffset(const IntegerArray& a, std::int64_t i, int k) {
  if (a.ndim == 2) return i * a.strides[0] + k * a.strides[1];
  return i * a.strides[0] + (k / a.shape[2]) * a.strides[1] + (k % a.shape[2]) * a.strides[2];
}

// What the conversion must give: refused, or these totals and limits.
struct Expected {
  bool refused = false;
  std::int64_t total = 0;
  std::int64_t smallest = 0;
  std::int64_t largest = 0;
};

Expected ExpectedOf(const SetSource& source, int d) {
  Expected expected;
  const std::int64_t n = source.vectors.shape[0];
  for (std::int64_t i = 0; i < n; ++i) {
    for (int k = 0; k < d; ++k) {
      const std::int64_t value = ValueAt(source.vectors, ElementOffset(source.vectors, i, k));
      expected.refused |= !Fits(value);
      expected.smallest = i == 0 && k == 0 ? value : std::min(expected.smallest, value);
      expected.largest = i == 0 && k == 0 ? value : std::max(expected.largest, value);
    }
    const std::int64_t freq =
        source.freqs ? ValueAt(*source.freqs, i * source.freqs->strides[0]) : 1;
    expected.refused |= !Fits(freq);
    if (Fits(freq)) expected.total += freq;
  }
  expected.refused |= !Fits(expected.total) || source.version.size() >= kTextFieldSize;
  return expected;
}

void CheckSet(const SetSource& source, int d, const Expected& expected, const Codebook& record) {
  const std::int64_t n = source.vectors.shape[0];
  if (record.CodebookSize != n || VectorSize(record) != d || record.TotalFreq != expected.total)
    fuzz::Fail("the record's size, shape or total frequency is not the array's");
  for (std::int64_t i = 0; i < n; ++i) {
    const BookNode& node = record.Book[i];
    for (int k = 0; k < d; ++k) {
      if (node.Vector[k] != ValueAt(source.vectors, ElementOffset(source.vectors, i, k)))
        fuzz::Fail("vector " + std::to_string(i) + " element " + std::to_string(k) + " differs");
    }
    if (source.freqs && node.Freq != ValueAt(*source.freqs, i * source.freqs->strides[0]))
      fuzz::Fail("frequency " + std::to_string(i) + " differs");
  }
  if (record.MaxValue != source.maxvalue.value_or(static_cast<int>(expected.largest)))
    fuzz::Fail("MaxValue is not the largest element");
  const int fewest = expected.smallest < 0          ? 4
                     : expected.largest < (1 << 8)  ? 1
                     : expected.largest < (1 << 16) ? 2
                     : expected.largest < (1 << 24) ? 3
                                                    : 4;
  if (record.BytesPerElement != source.bytesperelement.value_or(fewest))
    fuzz::Fail("BytesPerElement is not the fewest bytes of the elements");
}

// Labels for the set's vectors (a count a little off now and then), into
// partitions of a count from a byte; the partitioning built from them, checked.
void CheckPartitioning(Bytes& bytes, const std::uint8_t*& data, const std::uint8_t* end,
                       const Codebook& trainingset) {
  const std::int64_t n = trainingset.CodebookSize;
  const std::uint8_t shape = bytes.Next();
  const std::int64_t length[1] = {
      std::max<std::int64_t>(0, n + (shape & 3) - ((shape & 3) == 3 ? 4 : 0))};
  OwnedArray labels;
  Describe(labels, 1, length, bytes);
  Fill(labels, data, end);
  LabelSource source;
  source.labels = labels.array;
  // A generation method too long is refused once the record is made.
  if ((shape & 8) != 0) source.generationmethod.assign(kTextFieldSize, 'g');
  // Up to 4096 partitions beyond the vectors: more are refused by one check
  // and cost the set-up of every partition.
  source.count = static_cast<int>(static_cast<std::int8_t>(bytes.Next())) +
                 ((shape & 4) != 0 ? static_cast<int>(n) + 4096 - 127 : 0);
  bool refused = length[0] != n || source.count < 1 || (shape & 8) != 0;
  for (std::int64_t i = 0; i < length[0] && !refused; ++i) {
    const std::int64_t label = ValueAt(labels.array, i * labels.array.strides[0]);
    refused = label < 0 || label >= source.count;
  }
  Partitioning record{};
  try {
    BuildPartitioning(source, trainingset, record);
  } catch (const ArgumentError&) {
    if (!refused) fuzz::Fail("labels refused that fit their partitions");
    FreePartitioning(record);  // what was made before the refusal
    return;
  }
  if (refused) fuzz::Fail("labels taken that do not fit the set or their partitions");
  if (record.NumberOfPartitions != source.count || record.TrainingSetSize != n)
    fuzz::Fail("the partitioning's counts are not the labels'");
  std::vector<int> sizes(static_cast<std::size_t>(source.count), 0);
  for (std::int64_t i = 0; i < n; ++i) {
    const int label = static_cast<int>(ValueAt(labels.array, i * labels.array.strides[0]));
    if (record.PartitionIndex[i] != label) fuzz::Fail("a vector is not in its label's partition");
    ++sizes[static_cast<std::size_t>(label)];
  }
  for (int p = 0; p < source.count; ++p) {
    if (record.PartitionSize[p] != sizes[static_cast<std::size_t>(p)])
      fuzz::Fail("partition " + std::to_string(p) + " has the wrong size");
  }
  FreePartitioning(record);
}

}  // namespace

// The bytes that describe the arrays; the rest fills them.
constexpr std::size_t kDescription = 16;

int FuzzOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes bytes(data, std::min(size, kDescription));
  const std::uint8_t shape = bytes.Next();
  const int ndim = (shape & 1) != 0 ? 3 : 2;
  const std::int64_t dims[3] = {(shape >> 1) & 7, 1 + ((shape >> 4) & 3), 1 + (shape >> 6)};
  OwnedArray vectors;
  Describe(vectors, ndim, dims, bytes);
  const std::uint8_t fields = bytes.Next();
  OwnedArray freqs;
  if ((fields & 1) != 0) Describe(freqs, 1, dims, bytes);
  const std::uint8_t* fill = data + std::min(size, kDescription);
  const std::uint8_t* end = data + size;
  Fill(vectors, fill, end);
  if ((fields & 1) != 0) Fill(freqs, fill, end);

  SetSource source;
  source.vectors = vectors.array;
  if ((fields & 1) != 0) source.freqs = freqs.array;
  const int d = static_cast<int>(ndim == 3 ? dims[1] * dims[2] : dims[1]);
  source.blocksizex = ndim == 3 ? static_cast<int>(dims[2]) : d;
  source.blocksizey = ndim == 3 ? static_cast<int>(dims[1]) : 1;
  source.version = (fields & 2) != 0 ? std::string(kTextFieldSize, 'v') : "VQ TRAINING SET 2.0";
  if ((fields & 4) != 0) source.maxvalue = static_cast<std::int8_t>(bytes.Next());
  if ((fields & 8) != 0) source.bytesperelement = 1 + (bytes.Next() & 3);

  const Expected expected = ExpectedOf(source, d);
  ArraySet set;
  bool refused = false;
  try {
    BuildArraySet(source, set);
  } catch (const ArgumentError&) {
    refused = true;
  }
  if (refused != expected.refused)
    fuzz::Fail(refused ? "an array refused whose values fit"
                       : "an array taken whose values do not fit");
  if (!refused) {
    CheckSet(source, d, expected, set.record);
    CheckPartitioning(bytes, fill, end, set.record);
  }
  FreeArraySet(set);
  return 0;
}
