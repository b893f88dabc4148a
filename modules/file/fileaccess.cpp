/*
 * Opens files by name and measures what is left of an open stream. Names that IsStream accepts are
 * kept apart: for reading they go through the stream copy functions instead of a plain open.
 * FileOpen reports a failure and returns null, which OpenFile turns into the end of the process.
 */
#include "file/fileaccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "file/streamcopy.h"
#include "interfc/messages.h"

int ExistFile(const char* path) {
  // A stream is not opened here: an open would wait for a FIFO's writer, and
  // what it read would be lost to the reader.
  struct stat status;
  if (stat(path, &status) == 0 && IsStream(status)) return access(path, R_OK) == 0 ? 1 : 0;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return 0;
  std::fclose(f);
  return 1;
}

int ProbeFile(const char* path, int* error) {
  struct stat status;
  if (stat(path, &status) != 0) {
    // These errors count as absence and leave *error unset; others, such as EACCES on a folder of
    // the path, are passed on.
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return kNoFile;
    *error = errno;
    return kUnreadableFile;
  }
  // Checked before the open below, because open with O_RDONLY succeeds on a folder.
  if (S_ISDIR(status.st_mode)) {
    *error = EISDIR;
    return kUnreadableFile;
  }
  if (IsStream(status)) {
    *error = PrepareStreamCopy(path, status);
    return *error == 0 ? kReadableFile : kUnreadableFile;
  }
  int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno == ENOENT) return kNoFile;  // removed meanwhile
    *error = errno;
    return kUnreadableFile;
  }
  close(descriptor);
  return kReadableFile;
}

std::FILE* FileOpen(const char* path, int mode, int overwrite) {
  if (mode == kFileModeRead) {
    struct stat status;
    bool stream = stat(path, &status) == 0 && IsStream(status);
    std::FILE* f = stream ? OpenStreamCopy(path, status) : std::fopen(path, "rb");
    if (f == nullptr) ErrorMessage("ERROR: Cannot find the file: %s\n", path);
    return f;
  }
  if (mode == kFileModeWrite) {
    if (ExistFile(path)) {
      if (overwrite != kReplaceExisting) {
        ErrorMessage("ERROR: File already exists: %s\n", path);
        return nullptr;
      }
      // When this succeeds, the new file is a separate one: other hard links keep the old
      // contents, and a symbolic link is itself replaced, not the file it points to.
      std::remove(path);  // outcome deliberately not checked; the open below decides
    }
    std::FILE* f = std::fopen(path, "wb+");
    if (f == nullptr) ErrorMessage("ERROR: Couldn't open the file: %s\n", path);
    return f;
  }
  ErrorMessage("ERROR: Invalid file mode:%d", mode);
  return nullptr;
}

std::FILE* OpenFile(const char* path, int mode, int overwrite) {
  std::FILE* f = FileOpen(path, mode, overwrite);
  if (f == nullptr) ExitProcess(-1);
  return f;
}

std::int64_t BytesLeftInFile(std::FILE* file) {
  std::int64_t streamleft = StreamCopyBytesLeft(file);
  // Only -2 hands the question on to the checks below; any other result, -1 included, is final.
  if (streamleft != -2) return streamleft;
  long position = std::ftell(file);
  if (position < 0) return -1;
  int descriptor = fileno(file);
  if (descriptor >= 0) {
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    // A 100-byte file at position 30 gives 70; a position beyond the end gives 0, not a negative
    // count.
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(status.st_size) - position);
  }
  // A stream without a descriptor (in memory): measured by seeking.
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  long end = std::ftell(file);
  // The caller would read on from the wrong place, so this ends the process instead of returning
  // -1.
  if (end < 0 || std::fseek(file, position, SEEK_SET) != 0) {
    ErrorMessage("ERROR: Cannot return to the position in the file.\n");
    ExitProcess(-1);
  }
  return std::max<std::int64_t>(0, static_cast<std::int64_t>(end) - position);
}
