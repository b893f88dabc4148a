/*
 * Appended bytes gather in a bucket's buffer, which goes out to the file when it is full and more
 * arrive, so a bucket's content is its file's bytes followed by its buffered ones. Reads rely on
 * that order and leave the bucket unchanged. Creation must come first and freeing last, since the
 * other calls index the bucket array unchecked. A failed system call on a file ends the process,
 * so callers get no error code to test.
 */
#include "file/tempbuckets.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file/safewriteregistry.h"
#include "interfc/messages.h"
#include "memctrl/memctrl.h"

namespace {

constexpr const char* kSource = "modules/file";
constexpr std::int64_t kLeastBuffer = 4096;
// A larger buffer writes no faster, and the budget a run gives its buckets can
// be gigabytes before it is known how much will be written to them.
constexpr std::int64_t kMostBuffer = std::int64_t{8} << 20;

[[noreturn]] void TemporaryFileFailed(const char* verb, const char* path, int error) {
  ErrorMessage("ERROR: Couldn't %s the temporary file %s (%s)\n", verb, path, std::strerror(error));
  ExitProcess(-1);
}

void MakeFile(TemporaryBucket& bucket, const char* purpose) {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || *folder == '\0') folder = "/tmp";
  std::snprintf(bucket.Path, sizeof bucket.Path, "%s/vqstat-%s-%ld-XXXXXX", folder, purpose,
                static_cast<long>(getpid()));
  bucket.Descriptor = CreateTemporaryFile(bucket.Path);
  if (bucket.Descriptor < 0) TemporaryFileFailed("write", bucket.Path, errno);
  ::unlink(bucket.Path);
  // Only after the unlink: in the other order a signal between the two would leave the file in its
  // folder.
  ForgetTemporaryFile(bucket.Path);
}

void WriteAll(TemporaryBucket& bucket, const unsigned char* bytes, std::int64_t n) {
  while (n > 0) {
    const ssize_t written = ::write(bucket.Descriptor, bytes, static_cast<std::size_t>(n));
    if (written < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so ENOSPC stands in as the reason.
    if (written <= 0) TemporaryFileFailed("write", bucket.Path, written < 0 ? errno : ENOSPC);
    bytes += written;
    n -= written;
    bucket.FileBytes += written;
  }
}

void Flush(TemporaryBuckets& buckets, TemporaryBucket& bucket) {
  if (bucket.Buffered == 0) return;
  if (bucket.Descriptor < 0) MakeFile(bucket, buckets.Purpose);
  WriteAll(bucket, bucket.Buffer, bucket.Buffered);
  // WriteAll has added the same count to FileBytes, so BucketBytes gives the same sum before and
  // after a flush.
  bucket.Buffered = 0;
}

void ReadFile(const TemporaryBucket& bucket, std::int64_t offset, std::int64_t n,
              unsigned char* out) {
  while (n > 0) {
    // pread leaves the descriptor's file position alone, so a later WriteAll still continues at
    // the end of the file.
    const ssize_t got = ::pread(bucket.Descriptor, out, static_cast<std::size_t>(n), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) TemporaryFileFailed("read", bucket.Path, got < 0 ? errno : EIO);
    out += got;
    offset += got;
    n -= got;
  }
}

}  // namespace

void CreateTemporaryBuckets(TemporaryBuckets& buckets, int count, std::int64_t memorybytes,
                            const char* purpose) {
  buckets.Count = count;
  buckets.Purpose = purpose;
  // 64 MiB over 4 buckets gives 16 MiB each, cut to 8 MiB; 1 MiB over 1024 gives 1 KiB, raised to
  // 4096 bytes. A count of 0 divides by 1.
  buckets.BufferBytes = std::clamp(memorybytes / std::max(count, 1), kLeastBuffer, kMostBuffer);
  buckets.Buckets = allocatetyped<TemporaryBucket>(std::max(count, 1), kSource, __LINE__);
  for (int b = 0; b < count; ++b) {
    TemporaryBucket& bucket = buckets.Buckets[b];
    bucket.Buffer = allocatetyped<unsigned char>(buckets.BufferBytes, kSource, __LINE__);
    bucket.Buffered = 0;
    bucket.FileBytes = 0;
    bucket.Descriptor = -1;
    bucket.Path[0] = '\0';
  }
}

void FreeTemporaryBuckets(TemporaryBuckets& buckets) {
  for (int b = 0; b < buckets.Count; ++b) {
    TemporaryBucket& bucket = buckets.Buckets[b];
    if (bucket.Descriptor >= 0) ::close(bucket.Descriptor);
    deallocate(bucket.Buffer);
  }
  deallocate(buckets.Buckets);
  buckets.Buckets = nullptr;
  buckets.Count = 0;
}

void AppendToBucket(TemporaryBuckets& buckets, int b, const void* bytes, std::int64_t n) {
  TemporaryBucket& bucket = buckets.Buckets[b];
  const auto* from = static_cast<const unsigned char*>(bytes);
  while (n > 0) {
    // Tested before copying, so a bucket filled exactly stays in memory. With a 4096-byte buffer,
    // 5000 bytes appended to an empty bucket leave 4096 in the file and 904 buffered.
    if (bucket.Buffered == buckets.BufferBytes) Flush(buckets, bucket);
    const std::int64_t take = std::min(n, buckets.BufferBytes - bucket.Buffered);
    std::memcpy(bucket.Buffer + bucket.Buffered, from, static_cast<std::size_t>(take));
    bucket.Buffered += take;
    from += take;
    n -= take;
  }
}

std::int64_t BucketBytes(const TemporaryBuckets& buckets, int b) {
  return buckets.Buckets[b].FileBytes + buckets.Buckets[b].Buffered;
}

void ReadBucket(const TemporaryBuckets& buckets, int b, std::int64_t offset, std::int64_t n,
                void* out) {
  const TemporaryBucket& bucket = buckets.Buckets[b];
  auto* to = static_cast<unsigned char*>(out);
  // With 4096 bytes in the file and 904 buffered, offset 4000 and n 200 take 96 bytes from the
  // file, then 104 from the buffer's start.
  if (offset < bucket.FileBytes) {
    const std::int64_t fromfile = std::min(n, bucket.FileBytes - offset);
    ReadFile(bucket, offset, fromfile, to);
    to += fromfile;
    offset += fromfile;
    n -= fromfile;
  }
  if (n > 0)
    std::memcpy(to, bucket.Buffer + (offset - bucket.FileBytes), static_cast<std::size_t>(n));
}

bool BucketsSpilled(const TemporaryBuckets& buckets) {
  for (int b = 0; b < buckets.Count; ++b) {
    if (buckets.Buckets[b].Descriptor >= 0) return true;
  }
  return false;
}
