/*
 * Stores integer vectors as packed rows in chunks that hold the same number of rows, so that a row
 * is found by one division, with frequencies and names in arrays beside them. The dimension must
 * be set first, as the rows per chunk follow from it. Rows then come in one by one through Add, or
 * in bulk through AddRows and AddFilledRows when merging is off. With merging, Add looks each
 * vector up in a hash index of row numbers and stores only new ones. The view functions at the end
 * lend the rows to code that expects a Codebook.
 */
#include "readers/vectorstore.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

#include "memctrl/parallel.h"

namespace {
constexpr std::int64_t kChunkBytes = std::int64_t{1} << 22;
}  // namespace

VectorStore::VectorStore(bool merge) : merge_(merge) {}

void VectorStore::SetDimension(int dimension) {
  assert(dimension >= 1 && size_ == 0);
  dimension_ = dimension;
  // For dimension 16 a chunk gets 4194304 / 64 = 65536 rows. A vector larger than a chunk still
  // gets one row, as the divisions by rowsperchunk_ need at least 1.
  rowsperchunk_ =
      std::max<std::int64_t>(1, kChunkBytes / (static_cast<std::int64_t>(dimension) * 4));
}

void VectorStore::Reserve(std::int64_t vectors) {
  assert(dimension_ >= 1);
  if (merge_ || vectors <= 0) return;
  const std::int64_t total = size_ + vectors;
  freq_.reserve(static_cast<std::size_t>(total));
  // Rounded up to count a partly filled last chunk: with 100 rows per chunk, 150 stored and 100 to
  // come, (250 + 99) / 100 = 3.
  const std::int64_t chunks = (total + rowsperchunk_ - 1) / rowsperchunk_;
  chunks_.reserve(static_cast<std::size_t>(chunks));
  while (static_cast<std::int64_t>(chunks_.size()) < chunks) chunks_.emplace_back();
  // Starts at the chunk the next row goes to. The last one gets room only for its own rows, 250 -
  // 200 = 50 in the example above.
  for (std::int64_t c = size_ / rowsperchunk_; c < chunks; ++c) {
    const std::int64_t rows = std::min(rowsperchunk_, total - c * rowsperchunk_);
    chunks_[c].reserve(static_cast<std::size_t>(rows * dimension_));
  }
}

void VectorStore::AddRows(const int* rows, std::int64_t count, int low, int high) {
  assert(dimension_ >= 1 && !merge_);
  if (count <= 0) return;
  // The first rows replace the range, since the zeros it starts with are not elements; later rows
  // can only widen it.
  minelement_ = size_ == 0 ? low : std::min<std::int64_t>(minelement_, low);
  maxelement_ = size_ == 0 ? high : std::max<std::int64_t>(maxelement_, high);
  const std::size_t full = static_cast<std::size_t>(rowsperchunk_) * dimension_;
  for (std::int64_t done = 0; done < count;) {
    const std::int64_t chunk = size_ / rowsperchunk_;
    if (chunk == static_cast<std::int64_t>(chunks_.size())) chunks_.emplace_back();
    Buffer<int>& chunkrows = chunks_[chunk];
    // Stops at the end of the chunk: with 100 rows per chunk, 150 stored and 120 to add, the first
    // pass takes 50 rows and the second 70.
    const std::int64_t take = std::min(count - done, rowsperchunk_ - size_ % rowsperchunk_);
    const int* from = rows + done * dimension_;
    if (chunkrows.capacity() < full && chunkrows.size() + take * dimension_ > chunkrows.capacity())
      chunkrows.reserve(
          std::min(full, std::max(2 * chunkrows.capacity(), chunkrows.size() + take * dimension_)));
    chunkrows.insert(chunkrows.end(), from, from + take * dimension_);
    size_ += take;
    done += take;
  }
  CountUnweightedRows(count);
}

bool VectorStore::AddFilledRows(std::int64_t count, RowFill fill, const void* context) {
  assert(dimension_ >= 1);
  // Threads write whole chunks, so the first new row must begin one. After a positive count that
  // is no multiple of rowsperchunk_, the next call therefore returns false.
  if (merge_ || size_ % rowsperchunk_ != 0) return false;
  if (count <= 0) return true;
  const std::int64_t first = size_ / rowsperchunk_;
  const std::int64_t chunks = (count + rowsperchunk_ - 1) / rowsperchunk_;
  while (static_cast<std::int64_t>(chunks_.size()) < first + chunks) chunks_.emplace_back();
  // Only the memory accounting's calls stay on this thread.
  for (std::int64_t c = 0; c < chunks; ++c) {
    const std::int64_t rows = std::min(rowsperchunk_, count - c * rowsperchunk_);
    chunks_[first + c].reserve(static_cast<std::size_t>(rows * dimension_));
  }
  // Each chunk has its own pair, low at 2c and high at 2c + 1, so the threads need no lock for the
  // range.
  Buffer<int> ranges(static_cast<std::size_t>(2 * chunks));
#pragma omp parallel for schedule(dynamic, 1) num_threads(ThreadsFor(count, dimension_, chunks))
  for (std::int64_t c = 0; c < chunks; ++c) {
    const std::int64_t rows = std::min(rowsperchunk_, count - c * rowsperchunk_);
    Buffer<int>& chunk = chunks_[first + c];
    chunk.resize(static_cast<std::size_t>(rows * dimension_));
    // A reversed range, so that the first element seen sets both ends.
    int low = std::numeric_limits<int>::max();
    int high = std::numeric_limits<int>::min();
    fill(context, c * rowsperchunk_, rows, chunk.data(), low, high);
    ranges[2 * c] = low;
    ranges[2 * c + 1] = high;
  }
  for (std::int64_t c = 0; c < chunks; ++c) {
    // size_ still has its value from before this call, so only chunk 0 of an empty store replaces
    // the range. Raising size_ before this loop would let the initial zeros in.
    minelement_ =
        size_ == 0 && c == 0 ? ranges[0] : std::min<std::int64_t>(minelement_, ranges[2 * c]);
    maxelement_ =
        size_ == 0 && c == 0 ? ranges[1] : std::max<std::int64_t>(maxelement_, ranges[2 * c + 1]);
  }
  CountUnweightedRows(count);
  size_ += count;
  return true;
}

void VectorStore::CountUnweightedRows(std::int64_t count) {
  freq_.insert(freq_.end(), static_cast<std::size_t>(count), 1);
  // Once one vector has a name, nameoffset_ needs an entry for each row, or later names would be
  // found under the wrong row.
  if (!nameoffset_.empty())
    nameoffset_.insert(nameoffset_.end(), static_cast<std::size_t>(count), -1);
  totalfreq_ += count;
}

// The index takes its slot from the low bits alone, so each step folds the high half of the
// product into the low one.
std::uint64_t VectorStore::Hash(const int* elements) const {
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  for (int k = 0; k < dimension_; ++k) {
    // Without the unsigned cast a negative element would be sign-extended and flip the upper 32
    // bits too.
    h ^= static_cast<std::uint32_t>(elements[k]);
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  return h;
}

std::int64_t VectorStore::FindEqual(const int* elements, std::uint64_t hash) const {
  if (index_.empty()) return -1;
  // The index has 1024 slots or a doubling of that, so the mask gives the remainder.
  const std::size_t mask = index_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    std::int32_t row = index_[slot];
    // An empty slot ends the search: rows are never taken out of the index, so an equal one would
    // have been met before it. Add keeps at least half of the slots empty, so the walk ends.
    if (row < 0) return -1;
    // Unequal vectors can lie in the same run of slots, so the elements themselves decide.
    if (std::memcmp(Row(row), elements, sizeof(int) * static_cast<std::size_t>(dimension_)) == 0)
      return row;
  }
}

void VectorStore::InsertIndex(std::int64_t row, std::uint64_t hash) {
  const std::size_t mask = index_.size() - 1;
  std::size_t slot = hash & mask;
  while (index_[slot] >= 0) slot = (slot + 1) & mask;
  index_[slot] = static_cast<std::int32_t>(row);
}

// A row's slot depends on the index size, so all rows are hashed and placed again. Add counts its
// new row in size_ before calling this, which enters that row too.
void VectorStore::GrowIndex() {
  std::size_t capacity = index_.empty() ? 1024 : index_.size() * 2;
  index_.assign(capacity, -1);
  for (std::int64_t row = 0; row < size_; ++row) InsertIndex(row, Hash(Row(row)));
}

VectorStore::Added VectorStore::Add(const int* elements, int freq, const char* name,
                                    std::size_t length) {
  assert(dimension_ >= 1);
  std::uint64_t hash = 0;
  if (merge_) {
    hash = Hash(elements);
    std::int64_t equal = FindEqual(elements, hash);
    if (equal >= 0) {
      // Added in 64 bits and tested before anything is written: 2147483647 + 1 gives 2147483648,
      // which an int cannot hold, so it is refused.
      std::int64_t merged = static_cast<std::int64_t>(freq_[equal]) + freq;
      if (merged > std::numeric_limits<int>::max() || merged < std::numeric_limits<int>::min())
        return Added::kFrequencyOverflow;
      freq_[equal] = static_cast<int>(merged);
      totalfreq_ += freq;
      return Added::kMerged;
    }
  }
  const std::int64_t chunk = size_ / rowsperchunk_;
  if (chunk == static_cast<std::int64_t>(chunks_.size())) chunks_.emplace_back();
  Buffer<int>& rows = chunks_[chunk];
  // A chunk grows with its rows, so that a short set takes little, but never
  // beyond its full size.
  if (rows.size() + dimension_ > rows.capacity()) {
    const std::size_t full = static_cast<std::size_t>(rowsperchunk_) * dimension_;
    rows.reserve(
        std::min(full, std::max(2 * rows.capacity(), 16 * static_cast<std::size_t>(dimension_))));
  }
  rows.insert(rows.end(), elements, elements + dimension_);
  freq_.push_back(freq);
  if (length > 0) {
    // The first name gives -1 to the size_ rows before it; the new row is not counted in size_ yet
    // and gets its offset next. Names lie back to back with their zero bytes, so "ab" and "c"
    // start at 0 and 3.
    if (nameoffset_.empty()) nameoffset_.assign(static_cast<std::size_t>(size_), -1);
    nameoffset_.push_back(static_cast<std::int64_t>(names_.size()));
    names_.insert(names_.end(), name, name + length);
    names_.push_back('\0');
    ++named_;
  } else if (!nameoffset_.empty()) {
    nameoffset_.push_back(-1);
  }
  if (size_ == 0) minelement_ = maxelement_ = elements[0];
  int low = static_cast<int>(minelement_);
  int high = static_cast<int>(maxelement_);
  for (int k = 0; k < dimension_; ++k) {
    low = std::min(low, elements[k]);
    high = std::max(high, elements[k]);
  }
  minelement_ = low;
  maxelement_ = high;
  totalfreq_ += freq;
  ++size_;
  if (merge_) {
    // The 513th row makes 1026 > 1024 and doubles the index to 2048 slots. Growing already enters
    // the new row, so inserting it as well would put it there twice.
    if (static_cast<std::size_t>(size_) * 2 > index_.size())
      GrowIndex();
    else
      InsertIndex(size_ - 1, hash);
  }
  return Added::kStored;
}

std::int64_t VectorStore::Bytes() const {
  // Every chunk but the last is full.
  const std::int64_t full = chunks_.empty() ? 0 : static_cast<std::int64_t>(chunks_.size()) - 1;
  const std::int64_t rows =
      full * rowsperchunk_ * dimension_ +
      (chunks_.empty() ? 0 : static_cast<std::int64_t>(chunks_.back().capacity()));
  return 4 * rows + static_cast<std::int64_t>(chunks_.capacity() * sizeof(Buffer<int>) +
                                              freq_.capacity() * sizeof(int) + names_.capacity() +
                                              nameoffset_.capacity() * sizeof(std::int64_t) +
                                              index_.capacity() * sizeof(std::int32_t));
}

std::int64_t VectorStore::UsedBytes() const {
  // A row of dimension 16 counts 16 * 4 + 4 = 68 bytes, its frequency included. The merge index is
  // left out.
  return size_ * (4 * static_cast<std::int64_t>(dimension_) + 4) +
         static_cast<std::int64_t>(names_.size() + nameoffset_.size() * sizeof(std::int64_t));
}

std::int64_t VectorStore::WeightedVectors() const {
  std::int64_t count = 0;
  for (int f : freq_) count += f != 1;
  return count;
}

std::optional<std::pair<std::int64_t, int>> VectorStore::FirstElementOutside(
    std::int64_t min, std::int64_t max) const {
  // The range kept while adding answers without reading a row; the search runs only when an
  // element must lie outside, to find where.
  if (size_ == 0 || (minelement_ >= min && maxelement_ <= max)) return std::nullopt;
  for (std::int64_t i = 0; i < size_; ++i) {
    const int* row = Row(i);
    for (int k = 0; k < dimension_; ++k) {
      if (row[k] < min || row[k] > max) return std::make_pair(i, k);
    }
  }
  return std::nullopt;
}

void MakeCodebookView(const VectorStore& store, int filetype, Codebook& view) {
  assert(store.Size() <= std::numeric_limits<int>::max());
  const int count = static_cast<int>(store.Size());
  const int dimension = store.Dimension();
  SetVerString(view.VersionString, filetype);
  view.BlockSizeX = dimension;
  view.BlockSizeY = 1;
  view.CodebookSize = count;
  view.TotalFreq = static_cast<int>(store.TotalFreq());
  view.BytesPerElement = 4;
  view.HeaderValue6 = 0;
  view.MaxValue = 0;
  view.HeaderValue8 = 0;
  ClearString(view.GenerationMethod);
  // Asks for one node even when the set is empty, so the allocation is never of size zero; the
  // view's sizes still say 0.
  view.Book = allocatetyped<BookNode>(std::max(count, 1), kSource, __LINE__);
  view.AllocatedSize = count;
  // The nodes are written, their pages touched first, on all threads.
#pragma omp parallel for schedule(static) num_threads(ThreadsFor(count, dimension))
  for (int i = 0; i < count; ++i) {
    BookNode& node = view.Book[i];
    // The modules take vectors and names as non-const; these are only read.
    node.Vector = const_cast<int*>(store.Row(i));
    node.VectorName = const_cast<char*>(store.Name(i));
    node.Freq = store.Freq(i);
    // Two elements of 2000000000 already exceed an int, hence the 64-bit sum.
    std::int64_t sum = 0;
    for (int k = 0; k < dimension; ++k) sum += node.Vector[k];
    node.VectorMean = RoundedMean(sum, dimension);
  }
}

// Frees only the node array, as the rows and names its nodes point to belong to the store.
void ReleaseCodebookView(Codebook& view) {
  deallocate(view.Book);
  view.Book = nullptr;
  view.AllocatedSize = 0;
  view.CodebookSize = 0;
}
