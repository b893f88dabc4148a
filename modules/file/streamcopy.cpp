#include "file/streamcopy.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

// Streams and open readers are few in a run; fixed tables keep them out of the
// heap. A table full of streams in use refuses a new one (EMFILE); one that
// no reader holds open is given up for a newcomer, the least recently used
// first.
constexpr int kStreams = 16;
constexpr int kReaders = 32;

struct Stream {
  bool used = false;
  dev_t device = 0;
  ino_t inode = 0;
  int source = -1;          // the stream itself; kept open after its end, so that its
                            // inode, which identifies the copy, is not given to another
  int copy = -1;            // the private temporary file
  std::int64_t length = 0;  // bytes copied so far
  bool ended = false;
  int error = 0;  // errno of a failed read of the stream
  int readers = 0;
  std::uint64_t lastuse = 0;
};

struct Reader {
  bool used = false;
  int stream = -1;
  std::int64_t offset = 0;
  std::FILE* file = nullptr;
};

Stream streams[kStreams];
Reader readers[kReaders];
std::uint64_t clock = 0;

void Release(Stream& stream) {
  if (stream.source >= 0) close(stream.source);
  if (stream.copy >= 0) close(stream.copy);
  stream = Stream{};
}

// A temporary file in the folder that no other process can reach: made with
// mkstemp, its name removed at once. -1 with errno set when it cannot be made.
int MakeCopyFileIn(const char* folder) {
  char name[PATH_MAX];
  int length = std::snprintf(name, sizeof name, "%s/vqstat-stream-XXXXXX", folder);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof name) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int descriptor = mkostemp(name, O_CLOEXEC);
  if (descriptor >= 0) unlink(name);
  return descriptor;
}

// The copy goes to $TMPDIR, else /tmp, else (no folder can take it) to a file
// in memory.
int MakeCopyFile() {
  const char* folder = std::getenv("TMPDIR");
  int descriptor = -1;
  if (folder != nullptr && folder[0] != '\0') descriptor = MakeCopyFileIn(folder);
  if (descriptor < 0) descriptor = MakeCopyFileIn("/tmp");
  if (descriptor < 0) descriptor = memfd_create("vqstat-stream", MFD_CLOEXEC);
  return descriptor;
}

// The table entry of the stream, made when first seen; -1 with *error set.
int FindStream(const char* path, const struct stat& status, int* error) {
  for (int i = 0; i < kStreams; ++i)
    if (streams[i].used && streams[i].device == status.st_dev &&
        streams[i].inode == status.st_ino) {
      streams[i].lastuse = ++clock;
      return i;
    }
  int slot = -1;
  for (int i = 0; i < kStreams && slot < 0; ++i)
    if (!streams[i].used) slot = i;
  for (int i = 0; i < kStreams && slot < 0; ++i)
    if (streams[i].readers == 0 && (slot < 0 || streams[i].lastuse < streams[slot].lastuse))
      slot = i;
  if (slot < 0) {
    *error = EMFILE;
    return -1;
  }
  int source = open(path, O_RDONLY | O_CLOEXEC);
  if (source < 0) {
    *error = errno;
    return -1;
  }
  int copy = MakeCopyFile();
  if (copy < 0) {
    *error = errno;
    close(source);
    return -1;
  }
  Release(streams[slot]);
  Stream& stream = streams[slot];
  stream.used = true;
  stream.device = status.st_dev;
  stream.inode = status.st_ino;
  stream.source = source;
  stream.copy = copy;
  stream.lastuse = ++clock;
  return slot;
}

// Writes the bytes at the end of the copy; false with errno set on failure.
bool AppendToCopy(Stream& stream, const char* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = pwrite(stream.copy, bytes + done, count - done,
                       stream.length + static_cast<std::int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  stream.length += static_cast<std::int64_t>(count);
  return true;
}

ssize_t ReadCopy(void* cookie, char* buffer, std::size_t size) {
  Reader& reader = *static_cast<Reader*>(cookie);
  Stream& stream = streams[reader.stream];
  if (reader.offset < stream.length) {
    std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(size), stream.length - reader.offset));
    ssize_t n;
    do n = pread(stream.copy, buffer, want, reader.offset);
    while (n < 0 && errno == EINTR);
    if (n > 0) reader.offset += n;
    return n;
  }
  if (stream.ended) {
    if (stream.error == 0) return 0;
    errno = stream.error;
    return -1;
  }
  // At the end of the copy: the stream's next bytes, copied on their way.
  ssize_t n;
  do n = read(stream.source, buffer, size);
  while (n < 0 && errno == EINTR);
  if (n <= 0) {
    stream.ended = true;
    stream.error = n < 0 ? errno : 0;
    if (n < 0) errno = stream.error;
    return n;
  }
  if (!AppendToCopy(stream, buffer, static_cast<std::size_t>(n))) {
    // The bytes are lost to later readers: the copy ends here with the error.
    stream.ended = true;
    stream.error = errno != 0 ? errno : EIO;
    errno = stream.error;
    return -1;
  }
  reader.offset += n;
  return n;
}

// Positions within what has been copied; beyond it only once the stream has
// ended (a pipe cannot be measured in advance).
int SeekCopy(void* cookie, off64_t* position, int whence) {
  Reader& reader = *static_cast<Reader*>(cookie);
  const Stream& stream = streams[reader.stream];
  std::int64_t target;
  switch (whence) {
    case SEEK_SET:
      target = *position;
      break;
    case SEEK_CUR:
      target = reader.offset + *position;
      break;
    case SEEK_END:
      if (!stream.ended) {
        errno = ESPIPE;
        return -1;
      }
      target = stream.length + *position;
      break;
    default:
      errno = EINVAL;
      return -1;
  }
  if (target < 0) {
    errno = EINVAL;
    return -1;
  }
  if (target > stream.length && !stream.ended) {
    errno = ESPIPE;
    return -1;
  }
  reader.offset = target;
  *position = target;
  return 0;
}

int CloseCopy(void* cookie) {
  Reader& reader = *static_cast<Reader*>(cookie);
  --streams[reader.stream].readers;
  reader = Reader{};
  return 0;
}

}  // namespace

bool IsStream(const struct stat& status) {
  return S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISSOCK(status.st_mode);
}

int PrepareStreamCopy(const char* path, const struct stat& status) {
  int error = 0;
  return FindStream(path, status, &error) < 0 ? error : 0;
}

std::FILE* OpenStreamCopy(const char* path, const struct stat& status) {
  int error = 0;
  int stream = FindStream(path, status, &error);
  if (stream < 0) {
    errno = error;
    return nullptr;
  }
  Reader* reader =
      std::find_if(readers, readers + kReaders, [](const Reader& r) { return !r.used; });
  if (reader == readers + kReaders) {
    errno = EMFILE;
    return nullptr;
  }
  *reader = Reader{true, stream, 0, nullptr};
  cookie_io_functions_t functions{ReadCopy, nullptr, SeekCopy, CloseCopy};
  reader->file = fopencookie(reader, "rb", functions);
  if (reader->file == nullptr) {
    *reader = Reader{};
    return nullptr;
  }
  ++streams[stream].readers;
  return reader->file;
}

std::int64_t StreamCopyBytesLeft(std::FILE* file) {
  for (const Reader& reader : readers) {
    if (!reader.used || reader.file != file) continue;
    const Stream& stream = streams[reader.stream];
    if (!stream.ended) return -1;
    long position = std::ftell(file);
    return position < 0 ? -1 : std::max<std::int64_t>(0, stream.length - position);
  }
  return -2;
}

void ForgetStreamCopies() {
  for (Stream& stream : streams)
    if (stream.used && stream.readers == 0) Release(stream);
}
