// The set being converted: vectors of one dimension with their frequencies and
// names, held in chunks of packed rows so that a set costs little more than its
// elements and never needs one block as large as all of them. With merging,
// a vector equal to an earlier one adds its frequency to that one instead of
// being stored (the first occurrence keeps its place and its name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "cb/codebook.h"
#include "readers/counted.h"

class VectorStore {
 public:
  explicit VectorStore(bool merge);
  VectorStore(const VectorStore&) = delete;
  VectorStore& operator=(const VectorStore&) = delete;

  // The number of elements of every vector, set once before the first Add.
  void SetDimension(int dimension);
  int Dimension() const { return dimension_; }
  // Room for that many more vectors, so that storing them copies nothing:
  // for a count a header gives once the file is known to hold them. Nothing
  // when merging, which may store far fewer.
  void Reserve(std::int64_t vectors);
  bool Merging() const { return merge_; }

  enum class Added { kStored, kMerged, kFrequencyOverflow };
  // Adds a vector of Dimension() elements with its frequency and name (none
  // when length is 0). kFrequencyOverflow: a merged frequency would leave 32
  // bits; nothing is changed then.
  Added Add(const int* elements, int freq, const char* name, std::size_t length);
  // Adds count vectors of Dimension() elements each, rows one after the
  // other, each of frequency 1 and without a name, as count calls of Add
  // would; low and high are the least and the largest of their elements. Not
  // when merging.
  void AddRows(const int* rows, std::int64_t count, int low, int high);
  // The same for vectors that fill writes, a chunk of rows on each thread:
  // fill(context, first, rows, out, low, high) writes rows first .. first +
  // rows - 1 (counted from the first vector added here) into out and widens
  // [low, high] to their range; it is called from several threads at once.
  // The chunks' memory is taken before the threads start and first written
  // by them. False, with nothing added, when merging or when the store does
  // not end at a whole chunk (then AddRows).
  using RowFill = void (*)(const void* context, std::int64_t first, std::int64_t rows, int* out,
                           int& low, int& high);
  bool AddFilledRows(std::int64_t count, RowFill fill, const void* context);
  // The rows one chunk holds: AddFilledRows takes whole chunks best.
  std::int64_t RowsPerChunk() const { return rowsperchunk_; }

  std::int64_t Size() const { return size_; }
  const int* Row(std::int64_t i) const {
    return chunks_[i / rowsperchunk_].data() + (i % rowsperchunk_) * dimension_;
  }
  int Freq(std::int64_t i) const { return freq_[i]; }
  // The name of vector i, zero-terminated, or null.
  const char* Name(std::int64_t i) const {
    if (nameoffset_.empty() || nameoffset_[i] < 0) return nullptr;
    return names_.data() + nameoffset_[i];
  }

  // The bytes the store takes (its rows, frequencies, names and merge index,
  // with their room to grow), and those its contents fill.
  std::int64_t Bytes() const;
  std::int64_t UsedBytes() const;

  // Sum of all frequencies added (merged ones included), in 64 bits.
  std::int64_t TotalFreq() const { return totalfreq_; }
  // Smallest and largest element of the stored vectors (0 and 0 when empty).
  std::int64_t MinElement() const { return size_ == 0 ? 0 : minelement_; }
  std::int64_t MaxElement() const { return size_ == 0 ? 0 : maxelement_; }
  std::int64_t NamedVectors() const { return named_; }
  // Vectors whose frequency is not 1.
  std::int64_t WeightedVectors() const;
  // The first element outside [min, max] as (vector, element), if any.
  std::optional<std::pair<std::int64_t, int>> FirstElementOutside(std::int64_t min,
                                                                  std::int64_t max) const;

 private:
  std::int64_t FindEqual(const int* elements, std::uint64_t hash) const;
  void InsertIndex(std::int64_t row, std::uint64_t hash);
  void GrowIndex();
  std::uint64_t Hash(const int* elements) const;
  // The frequencies (1) and names (none) of count rows just added.
  void CountUnweightedRows(std::int64_t count);

  bool merge_;
  int dimension_ = 0;
  std::int64_t rowsperchunk_ = 1;
  std::int64_t size_ = 0;
  Buffer<Buffer<int>> chunks_;
  Buffer<int> freq_;
  Buffer<std::int64_t> nameoffset_;  // empty until the first name
  Buffer<char> names_;
  Buffer<std::int32_t> index_;  // merge index: open addressing, -1 empty
  std::int64_t totalfreq_ = 0;
  std::int64_t minelement_ = 0;
  std::int64_t maxelement_ = 0;
  std::int64_t named_ = 0;
};

// A Codebook record whose nodes borrow the store's rows and names, for the
// module operations that only read a set (WriteCodebook, the searches, the
// partitioning reader and writer): VersionString of the file type,
// BlockSizeX = Dimension(), BlockSizeY = 1, TotalFreq and the rounded vector
// means filled in, the other header fields 0. Release it with
// ReleaseCodebookView, never with FreeCodebook; the store must outlive it
// unchanged. The store must hold at most 2^31 - 1 vectors.
void MakeCodebookView(const VectorStore& store, int filetype, Codebook& view);
void ReleaseCodebookView(Codebook& view);
