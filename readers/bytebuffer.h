// A block of bytes for the streams' buffers, counted by the memory accounting.
// New bytes are left as they are, not zeroed: a buffer is written before it is
// read, and a stream opened for a short input should not pay for clearing a
// buffer of its full size. resize keeps the bytes held so far.
#pragma once

#include "memctrl/counted.h"

using ByteBuffer = UnclearedVector<char, "vqconvert">;
