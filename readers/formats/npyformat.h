// NumPy .npy files, format versions 1.0 to 3.0: the magic bytes "\x93NUMPY",
// the version, a little-endian header length (2 bytes in version 1, 4 after),
// a Python dict literal with 'descr', 'fortran_order' and 'shape', then the
// raw elements. Vectors are arrays of shape (n, d), or (n, BY, BX) for blocks
// (vector elements row-major, BlockSizeX = BX).
#pragma once

#include <cstdint>

#include "readers/counted.h"
#include "readers/formats/labelvalues.h"
#include "readers/streams/inputstream.h"
#include "readers/streams/outputstream.h"
#include "readers/vectorbuilder.h"
#include "readers/vectorstore.h"

// An element type: kind 'i' (signed), 'u' (unsigned) or 'f' (IEEE float) of
// size 1, 2, 4 or 8 bytes (floats 4 or 8), or 'b' (bool, 1 byte: 0 or 1), and
// its byte order.
struct NpyType {
  char kind = 'i';
  int size = 4;
  bool bigendian = false;
};

// A --dtype value: a NumPy name ("bool", "int8" ... "uint64", "float32", "float64",
// little-endian) or a type string ("<i4", ">u2", "|u1", "f8"; no order:
// little-endian).
bool ParseNpyTypeName(const char* text, NpyType& type);
// The type string of a type, as the header writes it ("<i4", "|u1").
Text NpyDescr(const NpyType& type);

struct NpyInfo {
  int major = 0;
  int minor = 0;
  Text descr;
  bool fortran = false;
  int dimensions = 0;  // 2 or 3 for vectors, 1 for labels
  std::int64_t shape[3] = {};
};

// Reads the magic bytes, the version and the header dict into info and
// returns the element type; the stream is left at the array data. The shape
// is not checked.
NpyType ReadNpyHeader(InputStream& in, NpyInfo& info);

// Reads the array into the builder; for a shape (n, BY, BX) blockx and blocky
// become BX and BY, else d and 1. onedimensional, when given, is added to the
// refusal of an array of shape (n,): what the caller would take it as, and how.
NpyInfo ReadNpy(InputStream& in, VectorBuilder& builder, int& blockx, int& blocky,
                const char* onedimensional = nullptr);

// Labels from a one-dimensional array of integers, or of whole real numbers
// (as a labelling stored in a float array), each counted from 0 unless
// onebased; refusals name the element (from 0).
void ReadNpyLabels(InputStream& in, bool onebased, Labels& labels);

// Writes the set with the given element type and order; shape (n, BY, BX)
// when blocky > 1, else (n, d). A value the type cannot hold exactly is refused
// before anything is written.

void WriteNpy(const VectorStore& store, int blockx, int blocky, const NpyType& type, bool fortran,
              OutputStream& out);
