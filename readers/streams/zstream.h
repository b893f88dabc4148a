// zlib streams whose blocks go through the memory accounting: the stream
// record itself and every block zlib asks for while it inflates or deflates.
#pragma once

#include <zlib.h>

// A zeroed stream record, its allocators the counted ones, ready for
// inflateInit2 or deflateInit2.
z_stream_s* CreateCountedZStream();
// Releases the record after inflateEnd or deflateEnd; null is accepted.
void FreeCountedZStream(z_stream_s* stream);
