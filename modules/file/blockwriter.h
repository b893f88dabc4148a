// Bulk writing for the file writers, the counterpart of BlockReader: bytes are
// gathered in a buffer of its own and written a block at a time (one fwrite of
// the whole buffer), so that records can be encoded in tight loops instead of
// one call per byte. The buffer comes from allocatememory when the writer is
// made, so a file writer can take it before it touches its target, and is
// released by the destructor. The stream is the caller's; after a failed write
// nothing more is written to it, and its error flag and errno keep the failure
// for the caller's final check (CommitSafeWrite).
#pragma once

#include <cstddef>
#include <cstdio>

class BlockWriter {
 public:
  static constexpr std::size_t kCapacity = std::size_t{256} << 10;

  BlockWriter();
  ~BlockWriter();
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // The stream the blocks go to, from now on.
  void Attach(std::FILE* file) { file_ = file; }
  // Room for n bytes (n at most kCapacity) at Place(), after writing out the
  // bytes gathered when fewer than n are free; Advance(n) keeps them.
  unsigned char* Room(std::size_t n) {
    if (kCapacity - used_ < n) Flush();
    return Place();
  }
  unsigned char* Place() { return buffer_ + used_; }
  std::size_t Free() const { return kCapacity - used_; }
  void Advance(std::size_t n) { used_ += n; }
  // Any number of bytes, through the buffer.
  void Write(const void* data, std::size_t n);
  // Writes out the bytes gathered.
  void Flush();
  // Whether a write failed.
  bool Failed() const { return failed_; }

 private:
  std::FILE* file_ = nullptr;
  unsigned char* buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
};
