// A block of bytes for the streams' buffers, counted by the memory accounting.
// New bytes are left as they are, not zeroed: a buffer is written before it is
// read, and a stream opened for a short input should not pay for clearing a
// buffer of its full size.
#pragma once

#include <cstddef>
#include <cstring>

#include "memctrl/memctrl.h"

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer() { deallocate(data_); }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  char& operator[](std::size_t i) { return data_[i]; }
  char operator[](std::size_t i) const { return data_[i]; }

  // Makes room for size bytes, keeping the bytes held so far (of a smaller
  // size, as many as fit).
  void resize(std::size_t size) {
    if (size == size_) return;
    char* block =
        static_cast<char*>(allocatememory(static_cast<std::int64_t>(size), "vqconvert", __LINE__));
    if (data_ != nullptr) std::memcpy(block, data_, size < size_ ? size : size_);
    deallocate(data_);
    data_ = block;
    size_ = size;
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};
