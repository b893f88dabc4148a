// Opening the modules' files, always in binary mode. Mode kFileModeRead opens
// an existing file for reading ("rb"); mode kFileModeWrite creates a file for
// reading and writing ("wb+"), replacing an existing one only when the
// overwrite flag is exactly kReplaceExisting. A name for reading that is not a
// regular file (a pipe, a FIFO, a terminal) is read only once, however often it
// is opened: see streamcopy.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <utility>

// The modes of FileOpen and OpenFile; any other mode is refused.
constexpr int kFileModeWrite = 0;
constexpr int kFileModeRead = 1;

// The overwrite flag of FileOpen, OpenFile and the file writers: an existing
// file is replaced only with kReplaceExisting (no other nonzero value).
constexpr int kKeepExisting = 0;
constexpr int kReplaceExisting = 1;

// 1 when the file can be opened for reading, else 0.
int ExistFile(const char* path);

// What a name stands for, to be read.
constexpr int kNoFile = 0;          // nothing of that name, or a name no file can have
constexpr int kReadableFile = 1;    // a file that can be opened for reading
constexpr int kUnreadableFile = 2;  // something exists there but cannot be opened or read
                                    // as a file (a folder, no permission); *error: errno
int ProbeFile(const char* path, int* error);
// The open stream, or null after an error message.
std::FILE* FileOpen(const char* path, int mode, int overwrite);
// The open stream; on failure the message is printed and the process ends (-1).
std::FILE* OpenFile(const char* path, int mode, int overwrite);
// The bytes from the stream's position to its end, or -1 when that cannot be
// known in advance (a pipe, a terminal).
std::int64_t BytesLeftInFile(std::FILE* file);

// Closes a stream when the scope that holds it ends, also when a fatal error
// leaves the scope through an exit handler that throws (a language binding):
// a reader that ends with an error leaves no stream open behind it.
class ScopedFile {
 public:
  explicit ScopedFile(std::FILE* file) : file_(file) {}
  ~ScopedFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  std::FILE* get() const { return file_; }
  // Hands the stream over to a new owner: it stays open.
  std::FILE* release() { return std::exchange(file_, nullptr); }

 private:
  std::FILE* file_;
};
