// Buckets of bytes that a run appends records to and reads back whole, for
// work that does not fit in memory: the records of a set sorted by a key
// (a hash, a partition) so that each bucket can be worked on alone. Every
// bucket keeps its last bytes in a buffer of its own; what does not fit the
// buffer goes to a temporary file of the bucket, made at its first need in
// $TMPDIR (else /tmp) as "vqstat-<purpose>-<process id>-XXXXXX" and removed
// from its folder at once: the open descriptor alone keeps it, so no way out
// of the process leaves it behind, SIGKILL included, and its space returns
// with the descriptor's close. For the moment between its creation and its
// removal it is registered (safewriteregistry.h), so that a signal then still
// removes it once the tool installed the cleanup.
//
// A file that cannot be made, written or read ends the process with
// "ERROR: Couldn't write the temporary file %s (%s)\n" or "ERROR: Couldn't
// read the temporary file %s (%s)\n" (the path it was made under, the
// system's reason).
#pragma once

#include <cstdint>

constexpr int kTemporaryPathSize = 4096;

struct TemporaryBucket {
  unsigned char* Buffer;  // the bytes not yet in the file
  std::int64_t Buffered;
  std::int64_t FileBytes;  // bytes in the file; the file exists when Descriptor >= 0
  int Descriptor;
  char Path[kTemporaryPathSize];  // the name it was made under, for messages
};

struct TemporaryBuckets {
  int Count;
  std::int64_t BufferBytes;  // per bucket
  const char* Purpose;       // static text: part of the file names
  TemporaryBucket* Buckets;
};

// count buckets whose buffers take at most memorybytes in all (each from 4 KiB
// to 8 MiB).
// purpose names the files (letters and dashes).
void CreateTemporaryBuckets(TemporaryBuckets& buckets, int count, std::int64_t memorybytes,
                            const char* purpose);
// Closes the files and releases the buffers.
void FreeTemporaryBuckets(TemporaryBuckets& buckets);

void AppendToBucket(TemporaryBuckets& buckets, int bucket, const void* bytes, std::int64_t n);
// The bytes appended to a bucket so far.
std::int64_t BucketBytes(const TemporaryBuckets& buckets, int bucket);
// Bytes offset..offset + n - 1 of the bucket into out (within its bytes).
void ReadBucket(const TemporaryBuckets& buckets, int bucket, std::int64_t offset, std::int64_t n,
                void* out);
// True when some bucket went to a file.
bool BucketsSpilled(const TemporaryBuckets& buckets);
