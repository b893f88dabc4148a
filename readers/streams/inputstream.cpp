/*
 * Turns a file descriptor into bytes and lines through one buffer that grows for long lines.
 * ReadRaw makes the system calls, ReadSource passes their bytes on or inflates them, and Fill
 * appends the result behind the unread part of the buffer. Read, Get, Peek and NextLine hand out
 * the bytes from pos_ to end_ and can be mixed freely, as they share that position. While it
 * exists, a stream is registered for the out-of-memory estimate.
 */
#include "readers/streams/inputstream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "readers/failure.h"
#include "readers/memorybudget.h"
#include "readers/streams/zstream.h"

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;
// What a stream of unknown size starts with (a pipe gives at most this much
// at a time); buffers of short files take little more than the file.
constexpr std::size_t kStreamBuffer = std::size_t{1} << 16;
constexpr std::size_t kLeastBuffer = std::size_t{1} << 12;

std::size_t BufferFor(std::int64_t bytes) {
  if (bytes < 0) return kStreamBuffer;
  // The extra byte leaves room after the whole file, so the Fill that finds the end need not
  // double the buffer: 4096 bytes get 8192, and 100 bytes get the least size, 4096.
  const auto wanted = static_cast<std::uint64_t>(bytes) + 1;
  return std::clamp<std::size_t>(std::bit_ceil(wanted), kLeastBuffer, kBufferSize);
}
constexpr std::size_t kMaxLine = std::size_t{1} << 28;

[[noreturn]] void FailOnFolder(const char* shown) {
  Fail("%s: cannot read: %s", shown, std::strerror(EISDIR));
}

}  // namespace

void RefuseFolder(const char* path) {
  const bool stdinput = std::strcmp(path, "-") == 0;
  struct stat info;
  // A path that cannot be examined passes here, leaving the error to whoever opens it.
  if ((stdinput ? fstat(0, &info) : stat(path, &info)) == 0 && S_ISDIR(info.st_mode))
    FailOnFolder(InputDisplayName(path));
}

InputStream::InputStream(const char* name, bool gzip) : displayname_(InputDisplayName(name)) {
  // Registered before the file is opened; until rawsize_ is set, ReadShare answers -1 and the
  // estimate does without it.
  WatchInput(this, displayname_,
             [](const void* in) { return static_cast<const InputStream*>(in)->ReadShare(); });
  if (std::strcmp(name, "-") == 0) {
    fd_ = 0;
  } else {
    fd_ = open(name, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) Fail("%s: cannot open: %s", name, std::strerror(errno));
    ownsfd_ = true;
  }
  struct stat info;
  const bool known = fstat(fd_, &info) == 0;
  if (known && S_ISDIR(info.st_mode)) FailOnFolder(displayname_);
  if (known && S_ISREG(info.st_mode)) {
    rawsize_ = info.st_size;
    // Standard input may already stand partway into a file: at offset 200 of 1000 bytes, 800 count
    // as the input.
    off_t position = lseek(fd_, 0, SEEK_CUR);
    rawstart_ = position < 0 ? 0 : position;
  }
  const std::int64_t size = rawsize_ < 0 ? -1 : rawsize_ - rawstart_;
  // The decompressed size is unknown, so for gzip the file's size governs the compressed buffer
  // instead.
  buffer_.resize(gzip ? kStreamBuffer : BufferFor(size));
  if (gzip) {
    compressed_.resize(BufferFor(size));
    zstream_ = CreateCountedZStream();
    // 15 + 32: a gzip (or zlib) header, found by its magic bytes.
    if (inflateInit2(zstream_, 15 + 32) != Z_OK)
      Fail("%s: cannot start gzip decompression", displayname_);
  }
}

InputStream::~InputStream() {
  // Comes first so that the registered callback cannot reach zstream_ once it is freed.
  ForgetInput(this);
  if (zstream_ != nullptr) {
    inflateEnd(zstream_);
    FreeCountedZStream(zstream_);
  }
  if (ownsfd_) close(fd_);
}

// May return fewer bytes than asked, as pipes do; 0 means the end, which rawend_ remembers so that
// read is not called again. Only an interrupted call is repeated.
std::size_t InputStream::ReadRaw(char* data, std::size_t size) {
  if (rawend_) return 0;
  for (;;) {
    ssize_t got = read(fd_, data, size);
    if (got > 0) {
      rawread_ += got;
      return static_cast<std::size_t>(got);
    }
    if (got == 0) {
      rawend_ = true;
      return 0;
    }
    if (errno != EINTR) Fail("%s: read error: %s", displayname_, std::strerror(errno));
  }
}

std::size_t InputStream::ReadSource(char* data, std::size_t size) {
  if (zstream_ == nullptr) return ReadRaw(data, size);
  z_stream_s& z = *zstream_;
  z.next_out = reinterpret_cast<Bytef*>(data);
  z.avail_out = static_cast<uInt>(size);
  // Runs until at least one byte comes out, since callers take 0 for the end of the data. A header
  // or an empty member alone yields nothing and must not look like the end.
  while (z.avail_out == size) {
    if (z.avail_in == 0) {
      std::size_t got = ReadRaw(compressed_.data(), compressed_.size());
      if (got == 0) {
        // Input may stop only between members; anywhere else the file was cut short.
        if (memberended_ || rawread_ == 0) break;  // complete, or an empty file
        Fail("%s: the gzip data end before their end mark (truncated file?)", displayname_);
      }
      z.next_in = reinterpret_cast<Bytef*>(compressed_.data());
      z.avail_in = static_cast<uInt>(got);
    }
    if (memberended_) {
      // gzip files may hold several members one after the other.
      inflateReset(&z);
      memberended_ = false;
    }
    // Z_BUF_ERROR is tolerated below: it only means that no progress was possible.
    int result = inflate(&z, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      memberended_ = true;
    } else if (result == Z_DATA_ERROR || result == Z_NEED_DICT) {
      Fail("%s: not gzip data, or corrupt (%s)", displayname_,
           z.msg != nullptr ? z.msg : "bad data");
    } else if (result == Z_MEM_ERROR) {
      Fail("%s: out of memory while decompressing", displayname_);
    } else if (result != Z_OK && result != Z_BUF_ERROR) {
      Fail("%s: gzip decompression failed (%d)", displayname_, result);
    }
  }
  return size - z.avail_out;
}

// Moves the unread bytes to the front, then reads behind them. This invalidates the pointers
// NextLine gave out, which is why a line lasts only until the next call.
bool InputStream::Fill() {
  if (end_reached_) return false;
  if (pos_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    // Consumed() adds consumed_ and pos_, so shifting the count from one to the other leaves it
    // unchanged.
    consumed_ += static_cast<std::int64_t>(pos_);
    end_ -= pos_;
    scan_ = scan_ > pos_ ? scan_ - pos_ : 0;
    pos_ = 0;
  }
  // Still full after the move means that all of the buffer is unread, so only a larger one can
  // take more.
  if (end_ == buffer_.size()) {
    if (buffer_.size() >= kMaxLine) Fail("%s: a line longer than 256 MiB", displayname_);
    // A line that the decompressed stream makes long takes no more than the
    // budget allows.
    CheckMemoryBudget(static_cast<std::int64_t>(buffer_.size()) * 2);
    buffer_.resize(buffer_.size() * 2);
  }
  std::size_t got = ReadSource(buffer_.data() + end_, buffer_.size() - end_);
  if (got == 0) {
    end_reached_ = true;
    return false;
  }
  end_ += got;
  return true;
}

std::size_t InputStream::Read(void* data, std::size_t size) {
  char* out = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    if (pos_ == end_) {
      // Large reads bypass the buffer.
      if (size - done >= buffer_.size() && !end_reached_) {
        // The buffer is empty here, so its bytes are counted as consumed and the offsets reset
        // before data go straight to the caller.
        consumed_ += static_cast<std::int64_t>(pos_);
        pos_ = end_ = scan_ = 0;
        std::size_t got = ReadSource(out + done, size - done);
        if (got == 0) {
          end_reached_ = true;
          break;
        }
        consumed_ += static_cast<std::int64_t>(got);
        done += got;
        continue;
      }
      if (!Fill()) break;
    }
    std::size_t take = std::min(size - done, end_ - pos_);
    std::memcpy(out + done, buffer_.data() + pos_, take);
    pos_ += take;
    done += take;
  }
  return done;
}

void InputStream::ReadExact(void* data, std::size_t size, const char* what) {
  if (Read(data, size) != size) Fail("%s: file ends inside %s", displayname_, what);
}

int InputStream::Get() {
  if (pos_ == end_ && !Fill()) return -1;
  // Through unsigned char, byte 0xFF gives 255 and stays distinct from the -1 for the end.
  return static_cast<unsigned char>(buffer_[pos_++]);
}

int InputStream::Peek() {
  if (pos_ == end_ && !Fill()) return -1;
  return static_cast<unsigned char>(buffer_[pos_]);
}

bool InputStream::NextLine(const char*& begin, const char*& end) {
  // Read and Get move pos_ without scan_, so the search must catch up or it could find a line feed
  // already consumed.
  if (scan_ < pos_) scan_ = pos_;
  for (;;) {
    const char* found =
        static_cast<const char*>(std::memchr(buffer_.data() + scan_, '\n', end_ - scan_));
    if (found != nullptr) {
      begin = buffer_.data() + pos_;
      end = found;
      pos_ = static_cast<std::size_t>(found - buffer_.data()) + 1;
      scan_ = pos_;
      break;
    }
    // Everything buffered has been searched, so after Fill the search resumes at the new bytes and
    // a long line is not scanned again with each refill.
    scan_ = end_;
    if (!Fill()) {
      if (pos_ == end_) return false;
      begin = buffer_.data() + pos_;
      end = buffer_.data() + end_;
      pos_ = scan_ = end_;
      break;
    }
  }
  // Also applies to a last line without line feed. One '\r' at most is removed, and an empty line
  // is left alone.
  if (end > begin && end[-1] == '\r') --end;
  return true;
}

double InputStream::ReadShare() const {
  const std::int64_t total = rawsize_ - rawstart_;
  // An empty file, or one opened at its end, would otherwise divide by zero.
  if (rawsize_ < 0 || total <= 0) return -1;
  // Bytes the reader has taken, not those read ahead into a buffer.
  const std::int64_t taken =
      zstream_ != nullptr ? rawread_ - static_cast<std::int64_t>(zstream_->avail_in) : Consumed();
  return static_cast<double>(taken) / static_cast<double>(total);
}

std::int64_t InputStream::Remaining() const {
  if (rawsize_ < 0 || zstream_ != nullptr) return -1;
  std::int64_t left = rawsize_ - rawstart_ - Consumed();
  // A file that grows after opening can deliver more than rawsize_ promised, hence the floor at 0.
  return left < 0 ? 0 : left;
}
