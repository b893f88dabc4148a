/*
 * Keeps the unread bytes as one window of the buffer and goes back to the stream only when a
 * request exceeds that window.
 */
#include "file/blockreader.h"

#include <algorithm>
#include <cstring>

#include "memctrl/memctrl.h"

namespace {
constexpr const char* kSource = "modules/file";
constexpr std::int64_t kBlockBytes = std::int64_t{4} << 20;
std::int64_t maximumcapacity = kBlockBytes;
}  // namespace

BlockReader::BlockReader(std::FILE* file, std::int64_t capacity)
    : file_(file), capacity_(std::max(capacity, kMinimumCapacity)) {
  buffer_ = static_cast<unsigned char*>(allocatememory(capacity_, kSource, __LINE__));
}

BlockReader::~BlockReader() { deallocate(buffer_); }

std::int64_t BlockReader::CapacityFor(std::int64_t remaining) {
  if (remaining < 0) return maximumcapacity;
  // The extra byte makes the first fread of a small file come up short, which shows the end at
  // once: 1000 bytes left give 1001, 10 give 128.
  return std::clamp(remaining + 1, kMinimumCapacity, maximumcapacity);
}

void BlockReader::SetMaximumCapacity(std::int64_t bytes) {
  maximumcapacity = bytes == 0 ? kBlockBytes : std::max(bytes, kMinimumCapacity);
}

std::int64_t BlockReader::Fill(std::int64_t n) {
  // Moving the unread bytes to the front makes room for any n up to the capacity; pointers
  // obtained from Data() earlier no longer match them.
  if (begin_ > 0) {
    std::memmove(buffer_, buffer_ + begin_, static_cast<std::size_t>(end_ - begin_));
    end_ -= begin_;
    begin_ = 0;
  }
  // fread waits for a whole block (or the end) even from a pipe.
  while (!ended_ && end_ < n) {
    std::size_t want = static_cast<std::size_t>(capacity_ - end_);
    std::size_t got = std::fread(buffer_ + end_, 1, want, file_);
    end_ += static_cast<std::int64_t>(got);
    if (got < want) ended_ = true;
  }
  return end_;
}
