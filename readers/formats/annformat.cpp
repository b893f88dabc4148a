/*
 * Reads and writes six binary vector formats that differ in element type and in where the
 * dimension is stored. Both directions start by turning the format into a Layout. ReadAnn then
 * picks one of two readers, which fetch bytes in pieces, decode them and hand the numbers to the
 * VectorBuilder: the dimension is set before a vector's elements, and EndVector closes it.
 * WriteAnn makes two passes over the store, the first only to check values. Bytes are assembled
 * and split by shifts, so the host's byte order plays no part.
 */
#include "readers/formats/annformat.h"

#include <bit>
#include <cinttypes>
#include <cstring>
#include <limits>

#include "readers/checkedsize.h"
#include "readers/failure.h"

namespace {

enum class Element { kFloat32, kInt32, kUint8, kInt8 };

struct Layout {
  Element element;
  bool perVectorDimension;  // the .*vecs layout
};

Layout LayoutOf(Format format) {
  switch (format) {
    case Format::kFvecs:
      return {Element::kFloat32, true};
    case Format::kIvecs:
      return {Element::kInt32, true};
    case Format::kBvecs:
      return {Element::kUint8, true};
    case Format::kFbin:
      return {Element::kFloat32, false};
    case Format::kU8bin:
      return {Element::kUint8, false};
    // Any format not listed above, not just .i8bin, ends up here as int8 with a single header, so
    // callers must pass only the formats of this family.
    default:
      return {Element::kInt8, false};
  }
}

int SizeOf(Element element) {
  return element == Element::kFloat32 || element == Element::kInt32 ? 4 : 1;
}

const char* NameOf(Element element) {
  switch (element) {
    case Element::kFloat32:
      return "float32";
    case Element::kInt32:
      return "int32";
    case Element::kUint8:
      return "uint8";
    default:
      return "int8";
  }
}

std::uint32_t LittleEndian32(const unsigned char* p) {
  // The top byte is made unsigned before its shift, because a byte of 128 or more shifted by 24
  // would not fit a signed int. Bytes 01 02 00 00 give 1 + 2 * 256 = 513.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void Deliver(const unsigned char* p, Element element, VectorBuilder& builder) {
  switch (element) {
    case Element::kFloat32:
      return builder.Real(std::bit_cast<float>(LittleEndian32(p)));
    case Element::kInt32:
      return builder.Integer(static_cast<std::int32_t>(LittleEndian32(p)));
    case Element::kUint8:
      return builder.Integer(*p);
    default:
      // The same byte 0xFF arrives as 255 for uint8 and as -1 here; the cast supplies the sign.
      return builder.Integer(static_cast<std::int8_t>(*p));
  }
}

// Reads count elements in pieces, so that a dimension a short file only
// claims never makes it allocate for it.
void ReadElements(InputStream& in, Element element, std::int64_t count, VectorBuilder& builder,
                  Buffer<unsigned char>& piece) {
  constexpr std::int64_t kPiece = 1 << 16;
  const int size = SizeOf(element);
  while (count > 0) {
    // A vector of 100000 elements is read as 65536 and then 34464, so the buffer never needs more
    // than 256 KiB, even for 4-byte elements.
    const std::int64_t take = std::min(count, kPiece);
    piece.resize(static_cast<std::size_t>(take * size));
    in.ReadExact(piece.data(), piece.size(), "a vector");
    for (std::int64_t j = 0; j < take; ++j) Deliver(piece.data() + j * size, element, builder);
    count -= take;
  }
}

bool Holds(Element element, int value) {
  switch (element) {
    case Element::kFloat32:
      // A float has 24 significant bits: 16777216 survives the round trip, while 16777217 comes
      // back as 16777216 and is refused.
      return static_cast<int>(static_cast<float>(value)) == value;
    case Element::kInt32:
      return true;
    case Element::kUint8:
      return value >= 0 && value <= 255;
    default:
      return value >= -128 && value <= 127;
  }
}

void PutLittleEndian32(OutputStream& out, std::uint32_t value) {
  const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                         static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
  out.Write(bytes, 4);
}

// .fbin, .u8bin, .i8bin: a header with the count and the dimension.
void ReadBinLayout(InputStream& in, Element element, VectorBuilder& builder, AnnInfo& info) {
  const char* file = in.Name();
  unsigned char word[8];
  in.ReadExact(word, 8, "the header");
  const std::uint32_t n = LittleEndian32(word);
  const std::uint32_t d = LittleEndian32(word + 4);
  if (n == 0) Fail("%s: the file holds no vectors", file);
  if (d == 0) Fail("%s: vectors without elements (dimension 0)", file);
  // Both numbers are unsigned in the file but must fit an int, as the dimension is passed on as
  // one. This also makes the casts of d further down lossless.
  if (n > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ||
      d > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
    Fail("%s: %" PRIu32 " vectors of %" PRIu32 " elements: more than a set holds", file, n, d);
  // A negative product means overflow: two counts near 2^31 times 4 bytes come close to 2^64,
  // which 63 bits cannot hold.
  const std::int64_t bytes = SizeProduct({n, d, SizeOf(element)});
  if (bytes < 0)
    Fail("%s: %" PRIu32 " vectors of %" PRIu32 " elements: more than can be held", file, n, d);
  const std::int64_t remaining = in.Remaining();
  // Checked before the first vector is delivered. Ten float32 vectors of dimension 3 need 120
  // bytes; with fewer left the run ends here, while extra bytes are let through. A negative
  // remainder skips the test, and a short file is then left to ReadExact to notice.
  if (remaining >= 0 && remaining < bytes)
    Fail("%s: %" PRIu32 " vectors of %" PRIu32 " elements need %" PRId64
         " bytes after the header, the file holds %" PRId64,
         file, n, d, bytes, remaining);
  builder.SetDimension(static_cast<int>(d));
  Buffer<unsigned char> piece;
  for (std::uint32_t i = 0; i < n; ++i) {
    ReadElements(in, element, d, builder, piece);
    builder.EndVector();
  }
  info.count = n;
  info.dimension = static_cast<int>(d);
}

// .fvecs, .ivecs, .bvecs: each vector after its own dimension.
void ReadVecsLayout(InputStream& in, Element element, VectorBuilder& builder, AnnInfo& info) {
  const char* file = in.Name();
  Buffer<unsigned char> piece;
  unsigned char word[4];
  for (;;) {
    // The layout has no count, so the loop runs until nothing is left. Zero bytes at this point is
    // a proper end between two vectors; 1 to 3 bytes mean the file was cut inside a dimension.
    const std::size_t got = in.Read(word, 4);
    if (got == 0) break;
    if (got < 4)
      Fail("%s: vector %" PRId64 ": file ends inside its dimension", file, builder.Vectors());
    // Read as signed, so that bytes FF FF FF FF become -1 and fail the next test instead of
    // passing as a huge dimension.
    const std::int32_t d = static_cast<std::int32_t>(LittleEndian32(word));
    if (d <= 0)
      Fail("%s: vector %" PRId64 ": dimension %" PRId32 "; expected a positive number", file,
           builder.Vectors(), d);
    // The builder's dimension is 0 until the first vector sets it; that vector decides the
    // dimension all later ones must have.
    if (builder.Dimension() != 0 && d != builder.Dimension())
      Fail("%s: vector %" PRId64 " has %" PRId32 " elements, the ones before it %d", file,
           builder.Vectors(), d, builder.Dimension());
    const std::int64_t remaining = in.Remaining();
    // Done for each vector, since the total size is not known up front. The product is at most
    // about 2^33, so it cannot overflow.
    if (remaining >= 0 && remaining < SizeProduct({d, SizeOf(element)}))
      Fail("%s: vector %" PRId64 ": file ends inside its %" PRId32 " element%s", file,
           builder.Vectors(), d, d == 1 ? "" : "s");
    builder.SetDimension(d);
    ReadElements(in, element, d, builder, piece);
    builder.EndVector();
  }
  if (builder.Vectors() == 0) Fail("%s: the file holds no vectors", file);
  info.count = builder.Vectors();
  info.dimension = builder.Dimension();
}

}  // namespace

AnnInfo ReadAnn(InputStream& in, Format format, VectorBuilder& builder) {
  const Layout layout = LayoutOf(format);
  AnnInfo info;
  // The name is a string literal, so the pointer in the returned info stays valid after the call.
  info.element = NameOf(layout.element);
  if (layout.perVectorDimension)
    ReadVecsLayout(in, layout.element, builder, info);
  else
    ReadBinLayout(in, layout.element, builder, info);
  return info;
}

void WriteAnn(const VectorStore& store, Format format, OutputStream& out) {
  const Layout layout = LayoutOf(format);
  const std::int64_t n = store.Size();
  const int d = store.Dimension();
  // A full pass of its own, so that a value that does not fit in the last vector is found before
  // the first byte goes out. The conversions in the second pass rely on it.
  for (std::int64_t i = 0; i < n; ++i) {
    const int* row = store.Row(i);
    for (int k = 0; k < d; ++k) {
      if (!Holds(layout.element, row[k]))
        Fail("%s: vector %" PRId64 ", element %d: value %d does not fit the element type %s%s",
             out.Name(), i, k, row[k], NameOf(layout.element),
             layout.element == Element::kFloat32 ? " exactly" : "");
    }
  }
  if (!layout.perVectorDimension) {
    PutLittleEndian32(out, static_cast<std::uint32_t>(n));
    PutLittleEndian32(out, static_cast<std::uint32_t>(d));
  }
  for (std::int64_t i = 0; i < n; ++i) {
    if (layout.perVectorDimension) PutLittleEndian32(out, static_cast<std::uint32_t>(d));
    const int* row = store.Row(i);
    for (int k = 0; k < d; ++k) {
      switch (layout.element) {
        case Element::kFloat32:
          PutLittleEndian32(out, std::bit_cast<std::uint32_t>(static_cast<float>(row[k])));
          break;
        case Element::kInt32:
          PutLittleEndian32(out, static_cast<std::uint32_t>(row[k]));
          break;
        // One case serves uint8 and int8, as only the low byte is stored: 255 and -1 both become
        // 0xFF. Holds has already confined the value to the range of its type.
        default:
          out.Put(static_cast<char>(row[k]));
      }
    }
  }
}
