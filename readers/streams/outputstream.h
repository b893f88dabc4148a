// Buffered writing of an output file, whole or not at all (a temporary file
// beside the target, renamed over it by Commit), or of standard output ("-");
// optionally gzip-compressed. A stream destroyed without Commit leaves no file
// behind and the target as it was; so does a failed run.
#pragma once

#include <cstddef>
#include <string_view>

#include "file/safewrite.h"
#include "readers/bytebuffer.h"
#include "readers/counted.h"

struct z_stream_s;

class OutputStream {
 public:
  // An existing target is replaced only with force (a device or a pipe is
  // written without); otherwise "NAME already exists (--force replaces it)"
  // and the failure exit.
  OutputStream(const char* name, bool gzip, bool force);
  ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  const char* Name() const { return displayname_; }

  void Write(const void* data, std::size_t size);
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  void Put(char c) {
    if (pos_ == buffer_.size()) Flush();
    buffer_[pos_++] = c;
  }
  // Room for at least size bytes at the returned place; Advance(n) keeps the n
  // bytes written there. For size up to 4096.
  char* Space(std::size_t size) {
    if (buffer_.size() - pos_ < size) Flush();
    return buffer_.data() + pos_;
  }
  void Advance(std::size_t size) { pos_ += size; }

  // Writes everything out and puts the file in place; a failure ends the run.
  void Commit();

 private:
  void Flush();
  [[noreturn]] void WriteFailed() const;
  void Emit(const char* data, std::size_t size);  // to the file, through gzip if wanted

  const char* displayname_;
  std::FILE* file_ = nullptr;
  SafeWrite write_{nullptr, nullptr, nullptr};
  bool tostdout_ = false;
  z_stream_s* zstream_ = nullptr;
  ByteBuffer compressed_;
  ByteBuffer buffer_;
  std::size_t pos_ = 0;
};

// Fails with "NAME already exists (--force replaces it)" when an output file
// exists and force is not given; for checks before the work begins. Writing to
// a character device or a pipe (/dev/null, a FIFO) replaces nothing and needs
// no force.
void CheckOutputAbsent(const char* name, bool force);

// Whether name (its links followed) is a character device or a pipe, which a
// write goes to directly.
bool WrittenInPlace(const char* name);
