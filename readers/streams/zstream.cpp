/*
 * Creates and releases zlib stream records, setting zalloc and zfree before any init call so that
 * zlib's own blocks come from the same counted allocator as the record.
 */
#include "readers/streams/zstream.h"

#include <cstring>

#include "readers/counted.h"

namespace {

voidpf CountedZAlloc(voidpf, uInt items, uInt size) {
  return allocatearray(items, size, kSource, __LINE__);
}
void CountedZFree(voidpf, voidpf block) { deallocate(block); }

}  // namespace

z_stream_s* CreateCountedZStream() {
  auto* stream = allocatetyped<z_stream_s>(1, kSource, __LINE__);
  std::memset(stream, 0, sizeof *stream);
  stream->zalloc = CountedZAlloc;
  stream->zfree = CountedZFree;
  return stream;
}

void FreeCountedZStream(z_stream_s* stream) { deallocate(stream); }
