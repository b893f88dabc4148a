/*
 * Collects output bytes in buffer_ and passes them on in blocks, straight to the file or through
 * zlib's deflate. Write cuts its input into pieces that fit, Flush empties the buffer and Emit
 * does the writing. Commit has to come last: it flushes, ends the gzip data and puts the temporary
 * file in place.
 */
#include "readers/streams/outputstream.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "readers/failure.h"
#include "readers/streams/zstream.h"

namespace {

// The buffer starts small, so that a short file costs little, and doubles
// with every flush up to its full size.
constexpr std::size_t kBufferSize = std::size_t{1} << 20;
constexpr std::size_t kFirstBuffer = std::size_t{1} << 16;

}  // namespace

bool WrittenInPlace(const char* name) {
  struct stat info;
  return stat(name, &info) == 0 && (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode));
}

void CheckOutputAbsent(const char* name, bool force) {
  struct stat info;
  // lstat looks at a link itself, so a link that points nowhere still counts as an existing name.
  if (!force && std::strcmp(name, "-") != 0 && lstat(name, &info) == 0 && !WrittenInPlace(name))
    Fail("%s already exists (--force replaces it)", name);
}

OutputStream::OutputStream(const char* name, bool gzip, bool force)
    : displayname_(OutputDisplayName(name)) {
  if (std::strcmp(name, "-") == 0) {
    tostdout_ = true;
    file_ = stdout;
  } else {
    CheckOutputAbsent(name, force);
    ModuleContext context(displayname_);
    // A device or pipe exists already, so it has to go in as replaceable even without force.
    const bool replace = force || WrittenInPlace(name);
    if (!BeginSafeWrite(write_, name, replace ? kReplaceExisting : kKeepExisting))
      ExitProcess(kStatusFailure);
    RegisterPendingWrite(&write_);
    file_ = write_.File;
  }
  buffer_.resize(kFirstBuffer);
  if (gzip) {
    compressed_.resize(kFirstBuffer);
    zstream_ = CreateCountedZStream();
    // 15 + 16: a gzip header and trailer around the deflate data.
    if (deflateInit2(zstream_, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      Fail("%s: cannot start gzip compression", displayname_);
  }
}

OutputStream::~OutputStream() {
  if (zstream_ != nullptr) {
    deflateEnd(zstream_);
    FreeCountedZStream(zstream_);
  }
  // Not committed: the temporary file goes, a device is closed; either way the
  // record leaves the outputs in progress (nothing for a record already released).
  if (!tostdout_) {
    ForgetPendingWrite(&write_);
    AbandonSafeWrite(write_);
  }
}

void OutputStream::WriteFailed() const {
  if (tostdout_) FailStandardOutput(errno);
  Fail("%s: write error: %s", displayname_, std::strerror(errno));
}

void OutputStream::Emit(const char* data, std::size_t size) {
  if (zstream_ == nullptr) {
    if (size > 0 && std::fwrite(data, 1, size, file_) != size) WriteFailed();
    return;
  }
  z_stream_s& z = *zstream_;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z.avail_in = static_cast<uInt>(size);
  // Flush calls Emit with at least one byte, so size 0 comes from Commit alone and ends the gzip
  // stream.
  const bool finish = size == 0;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(compressed_.data());
    z.avail_out = static_cast<uInt>(compressed_.size());
    int result = deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
    if (result == Z_STREAM_ERROR) Fail("%s: gzip compression failed", displayname_);
    std::size_t produced = compressed_.size() - z.avail_out;
    if (produced > 0 && std::fwrite(compressed_.data(), 1, produced, file_) != produced)
      WriteFailed();
    // A completely filled compressed_ may mean that deflate holds more output, so the loop goes
    // round again even with all input taken. When finishing, only Z_STREAM_END shows that the
    // trailer is out.
    if (finish ? result == Z_STREAM_END : z.avail_in == 0 && z.avail_out > 0) break;
  }
}

void OutputStream::Write(const void* data, std::size_t size) {
  const char* in = static_cast<const char*>(data);
  while (size > 0) {
    if (pos_ == buffer_.size()) Flush();
    std::size_t take = std::min(size, buffer_.size() - pos_);
    std::memcpy(buffer_.data() + pos_, in, take);
    pos_ += take;
    in += take;
    size -= take;
  }
}

void OutputStream::Flush() {
  // Noted before pos_ is reset. A flush forced by Space on a partly filled buffer does not grow
  // it; four full ones take it from 65536 to 1048576 bytes.
  const bool full = pos_ == buffer_.size();
  if (pos_ > 0) Emit(buffer_.data(), pos_);
  pos_ = 0;
  if (full && buffer_.size() < kBufferSize) buffer_.resize(buffer_.size() * 2);
}

void OutputStream::Commit() {
  Flush();
  // Must follow Flush, since deflate takes no more data once it has been told to finish.
  if (zstream_ != nullptr) Emit(nullptr, 0);
  if (tostdout_) {
    // Checked again when standard output is closed at the end of the run.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) FailStandardOutput(errno);
    return;
  }
  ForgetPendingWrite(&write_);
  ModuleContext context(displayname_);
  if (!CommitSafeWrite(write_)) ExitProcess(kStatusFailure);
}
