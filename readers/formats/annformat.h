// The vector files of approximate-nearest-neighbour benchmarks, little-endian
// throughout:
//   .fvecs .ivecs .bvecs  per vector a 4-byte signed dimension d, then d
//                         elements: float32, int32 or uint8
//   .fbin .u8bin .i8bin   a 4-byte unsigned count n and dimension d, then
//                         n x d elements: float32, uint8 or int8
#pragma once

#include <cstdint>

#include "readers/formats/formats.h"
#include "readers/streams/inputstream.h"
#include "readers/streams/outputstream.h"
#include "readers/vectorbuilder.h"
#include "readers/vectorstore.h"

struct AnnInfo {
  std::int64_t count = 0;
  int dimension = 0;
  const char* element = "";  // "float32", "int32", "uint8" or "int8"
};

AnnInfo ReadAnn(InputStream& in, Format format, VectorBuilder& builder);
// A value the element type cannot hold exactly is refused before anything is
// written.
void WriteAnn(const VectorStore& store, Format format, OutputStream& out);
