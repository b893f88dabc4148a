/*
 * Gathers bytes and passes them on in one fwrite per block; after a failure, later flushes only
 * empty the buffer.
 */
#include "file/blockwriter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "memctrl/memctrl.h"

namespace {
constexpr const char* kSource = "modules/file";
}  // namespace

BlockWriter::BlockWriter()
    : buffer_(static_cast<unsigned char*>(
          allocatememory(static_cast<std::int64_t>(kCapacity), kSource, __LINE__))) {}

BlockWriter::~BlockWriter() { deallocate(buffer_); }

void BlockWriter::Write(const void* data, std::size_t n) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (n > 0) {
    if (used_ == kCapacity) Flush();
    // With 262140 of the 262144 bytes used, a write of 10 copies 4, flushes, then copies 6.
    const std::size_t take = std::min(n, kCapacity - used_);
    std::memcpy(buffer_ + used_, bytes, take);
    used_ += take;
    bytes += take;
    n -= take;
  }
}

void BlockWriter::Flush() {
  if (!failed_ && used_ > 0 && std::fwrite(buffer_, 1, used_, file_) != used_) failed_ = true;
  // Reset even after a failure, so that Room and Write still find space.
  used_ = 0;
}
