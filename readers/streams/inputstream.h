// Buffered reading of an input file, of standard input ("-"), or of either
// through gzip decompression. Errors end the run with a message naming the
// file (failure.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "readers/bytebuffer.h"
#include "readers/counted.h"

struct z_stream_s;

// Ends the run with "NAME: cannot read: Is a directory" when path (standard
// input for "-") is a folder; for readers that open files by name.
void RefuseFolder(const char* path);

class InputStream {
 public:
  // Opens name, or standard input for "-"; gzip decompresses (one or more
  // members, as gzip writes them).
  InputStream(const char* name, bool gzip);
  ~InputStream();
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // The name for messages ("<stdin>" for standard input).
  const char* Name() const { return displayname_; }

  // Up to size bytes; fewer only at the end of the data.
  std::size_t Read(void* data, std::size_t size);
  // Exactly size bytes, else "NAME: file ends inside WHAT" and the failure exit.
  void ReadExact(void* data, std::size_t size, const char* what);
  // The next byte, or -1 at the end; Peek does not consume it.
  int Get();
  int Peek();
  // The next line without its line feed (and without a carriage return before
  // it); false at the end of the data. The text stays valid until the next
  // call. A last line without line feed counts; lines are limited to 256 MiB.
  bool NextLine(const char*& begin, const char*& end);

  // Bytes from the current position to the end when known (an uncompressed
  // regular file); -1 otherwise.
  std::int64_t Remaining() const;
  // The share of the file read so far (of its compressed bytes for gzip), 0
  // to 1; -1 when its size is unknown (a pipe).
  double ReadShare() const;
  // Bytes handed out so far (after decompression).
  std::int64_t Consumed() const { return consumed_ + static_cast<std::int64_t>(pos_); }

 private:
  bool Fill();  // reads more behind the buffered bytes; false at the end
  std::size_t ReadSource(char* data, std::size_t size);
  std::size_t ReadRaw(char* data, std::size_t size);

  const char* displayname_;
  int fd_ = -1;
  bool ownsfd_ = false;
  bool rawend_ = false;
  std::int64_t rawsize_ = -1;  // size of a regular file, else -1
  std::int64_t rawstart_ = 0;  // its offset when opened
  std::int64_t rawread_ = 0;

  z_stream_s* zstream_ = nullptr;
  ByteBuffer compressed_;
  bool memberended_ = false;

  ByteBuffer buffer_;
  std::size_t pos_ = 0;        // next byte to hand out
  std::size_t end_ = 0;        // end of the buffered bytes
  std::size_t scan_ = 0;       // line search resumes here
  std::int64_t consumed_ = 0;  // bytes discarded from the buffer front
  bool end_reached_ = false;
};
