// Bulk reading for the file readers: the rest of an open stream, from where
// the stream stands, through a buffer of its own filled a block at a time
// (fread of up to the buffer's size), so that the bytes can be decoded in
// tight loops instead of one call per byte. Works alike on regular files and
// on pipes. The buffer comes from allocatememory and is released by the
// destructor; the stream stays open and is the caller's.
#pragma once

#include <cstdint>
#include <cstdio>

class BlockReader {
 public:
  // A buffer of capacity bytes (at least kMinimumCapacity are taken).
  BlockReader(std::FILE* file, std::int64_t capacity);
  ~BlockReader();
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // Enough for the longest item the readers ask for at once (a vector name).
  static constexpr std::int64_t kMinimumCapacity = 128;
  // The buffer size for reading remaining bytes (-1: unknown, as for a pipe):
  // a few megabytes at most (MaximumCapacity), no more than a small file needs.
  static std::int64_t CapacityFor(std::int64_t remaining);
  // The largest buffer CapacityFor gives, 4 MB. Tests lower it (to no less than
  // kMinimumCapacity; 0 restores it) so that small files cross many block ends.
  static void SetMaximumCapacity(std::int64_t bytes);

  // Makes at least n bytes available (n at most the capacity) and returns how
  // many are; fewer than n only when the stream has ended. A read error counts
  // as the end of the stream.
  std::int64_t Need(std::int64_t n) { return end_ - begin_ >= n ? end_ - begin_ : Fill(n); }
  // The bytes available, Available() of them.
  const unsigned char* Data() const { return buffer_ + begin_; }
  std::int64_t Available() const { return end_ - begin_; }
  // Takes n of the available bytes.
  void Consume(std::int64_t n) { begin_ += n; }
  // The next byte, taken, or EOF.
  int Get() {
    if (begin_ == end_ && Fill(1) == 0) return EOF;
    return buffer_[begin_++];
  }
  // The next byte, not taken, or EOF.
  int Peek() {
    if (begin_ == end_ && Fill(1) == 0) return EOF;
    return buffer_[begin_];
  }
  std::int64_t Capacity() const { return capacity_; }

 private:
  std::int64_t Fill(std::int64_t n);

  std::FILE* file_;
  unsigned char* buffer_;
  std::int64_t capacity_;
  std::int64_t begin_ = 0;  // the unread bytes are buffer_[begin_, end_)
  std::int64_t end_ = 0;
  bool ended_ = false;
};
