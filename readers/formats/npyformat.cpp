/*
 * Reads and writes NumPy .npy arrays as sets of vectors, and reads one-dimensional arrays as
 * labels. Both readers start with ReadNpyHeader, which parses the dict and leaves the stream at
 * the first data byte. ReadNpy then checks the shape and picks a path by element order: rows go
 * through the fastest of three ways the input and the builder allow, Fortran order is held whole
 * and gathered vector by vector. WriteNpy checks that the values fit before it writes the header,
 * then encodes them one by one. An NpyType passes through all of it, and bytes are swapped where
 * its order differs from the host's.
 */
#include "readers/formats/npyformat.h"

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <limits>

#include "readers/checkedsize.h"
#include "readers/failure.h"
#include "readers/memorybudget.h"
#include "readers/values.h"

namespace {

constexpr char kMagic[] = "\x93NUMPY";
// Less than sizeof kMagic, which also counts the terminating zero that a file does not have.
constexpr std::size_t kMagicSize = 6;
// The header's buffer is made from the length the file claims, which from version 2 on is a 32-bit
// number, so the claim is bounded first.
constexpr std::uint32_t kLongestHeader = 1u << 24;
constexpr bool kBigEndianHost = std::endian::native == std::endian::big;

struct TypeName {
  const char* name;
  char kind;
  int size;
};
// These entries reach the caller without passing ValidType, so a new one must be a kind and size
// that Deliver and Encode handle.
constexpr TypeName kTypeNames[] = {
    {"int8", 'i', 1},    {"int16", 'i', 2},   {"int32", 'i', 4},  {"int64", 'i', 8},
    {"uint8", 'u', 1},   {"uint16", 'u', 2},  {"uint32", 'u', 4}, {"uint64", 'u', 8},
    {"float32", 'f', 4}, {"float64", 'f', 8}, {"bool", 'b', 1},
};

bool ValidType(char kind, int size) {
  if (kind == 'b') return size == 1;
  if (kind == 'i' || kind == 'u') return size == 1 || size == 2 || size == 4 || size == 8;
  return kind == 'f' && (size == 4 || size == 8);
}

// A type string: an optional order character, the kind, the size in bytes.
bool ParseDescr(const char* text, NpyType& type) {
  // Without an order character, or with '|', the type counts as little-endian.
  bool bigendian = false;
  if (*text == '<' || *text == '|') {
    ++text;
  } else if (*text == '>') {
    bigendian = true;
    ++text;
  } else if (*text == '=') {
    bigendian = kBigEndianHost;
    ++text;
  }
  const char kind = *text;
  // The tests run left to right, so text[1] and text[2] are read only when the character before
  // them is not the end. One digit is all a size may have: "<i4" passes, "<f16" does not.
  if (kind == '\0' || text[1] < '1' || text[1] > '9' || text[2] != '\0') return false;
  const int size = text[1] - '0';
  if (!ValidType(kind, size)) return false;
  // A single byte has no order, so ">i1" and "|i1" give the same type.
  type = NpyType{kind, size, size == 1 ? false : bigendian};
  return true;
}

// The value with its bytes in the other order.
template <typename T>
T Swapped(T value) {
  // The builtins work on unsigned integers, so the value is cast to one of its own width and back.
  // One byte falls through unchanged, which matters on a big-endian host, where one-byte types
  // also ask for a swap.
  if constexpr (sizeof(T) == 2)
    return static_cast<T>(__builtin_bswap16(static_cast<std::uint16_t>(value)));
  if constexpr (sizeof(T) == 4)
    return static_cast<T>(__builtin_bswap32(static_cast<std::uint32_t>(value)));
  if constexpr (sizeof(T) == 8)
    return static_cast<T>(__builtin_bswap64(static_cast<std::uint64_t>(value)));
  return value;
}

template <typename T>
T Load(const unsigned char* p, bool swap) {
  T value;
  // Copied rather than read through a cast pointer, as p may have any alignment.
  std::memcpy(&value, p, sizeof value);
  return swap ? Swapped(value) : value;
}

// An integer element, in 64 bits; an unsigned one beyond them reads as
// negative (and is refused as a label).
std::int64_t LoadInteger(const unsigned char* p, const NpyType& type, bool swap) {
  if (type.kind == 'i') {
    switch (type.size) {
      case 1:
        return static_cast<std::int8_t>(*p);
      case 2:
        return Load<std::int16_t>(p, swap);
      case 4:
        return Load<std::int32_t>(p, swap);
      default:
        return Load<std::int64_t>(p, swap);
    }
  }
  switch (type.size) {
    case 1:
      return *p;
    case 2:
      return Load<std::uint16_t>(p, swap);
    case 4:
      return Load<std::uint32_t>(p, swap);
    default:
      return static_cast<std::int64_t>(Load<std::uint64_t>(p, swap));
  }
}

// Hands one element to the builder.
void Deliver(const unsigned char* p, const NpyType& type, VectorBuilder& builder) {
  // The order of the file against that of the host: a swap is needed only where they differ.
  const bool swap = type.bigendian != kBigEndianHost;
  switch (type.kind) {
    case 'b':
      return builder.Integer(*p != 0 ? 1 : 0);  // as NumPy reads a byte of a bool
    case 'f':
      // The bytes are swapped as an integer and only then taken as a float, so a half-swapped bit
      // pattern never exists as a floating-point value.
      if (type.size == 4) return builder.Real(std::bit_cast<float>(Load<std::uint32_t>(p, swap)));
      return builder.Real(std::bit_cast<double>(Load<std::uint64_t>(p, swap)));
    default:
      // A uint64 beyond 63 bits, which LoadInteger would make negative.
      if (type.kind == 'u' && type.size == 8) return builder.Unsigned(Load<std::uint64_t>(p, swap));
      return builder.Integer(LoadInteger(p, type, swap));
  }
}

// The header dict, e.g. {'descr': '<i4', 'fortran_order': False, 'shape': (3, 4), }
class HeaderParser {
 public:
  // Keeps pointers into text and copies nothing, so the buffer must outlive the parser. The text
  // has no terminating zero: a read is always preceded by a check against end_.
  HeaderParser(const char* file, const char* text, std::size_t size)
      : file_(file), begin_(text), p_(text), end_(text + size) {}

  // Takes the three keys in any order. A key given twice counts as last written, an unknown one
  // fails, and what follows the closing brace, normally padding, is not looked at.
  void Parse(NpyInfo& info, NpyType& type) {
    bool descr = false, order = false, shape = false;
    SkipSpace();
    Expect('{');
    for (;;) {
      SkipSpace();
      // Reached after a comma as well, so the trailing comma Python writes is accepted. An empty
      // dict also leaves here and fails below for its missing 'descr'.
      if (Take('}')) break;
      Text key = String();
      SkipSpace();
      Expect(':');
      SkipSpace();
      if (key == "descr") {
        // A structured type is written as a list or a dict, not as a string; caught here, it gets
        // its own message instead of "expected a quoted string".
        if (p_ < end_ && (*p_ == '[' || *p_ == '{'))
          Fail("%s: structured arrays are not supported (expected a single element type)", file_);
        info.descr = String();
        if (!ParseDescr(info.descr.c_str(), type))
          Fail(
              "%s: element type '%s' is not supported (bool, int8..int64, uint8..uint64, float32, "
              "float64)",
              file_, info.descr.c_str());
        descr = true;
      } else if (key == "fortran_order") {
        info.fortran = Boolean();
        order = true;
      } else if (key == "shape") {
        Shape(info);
        shape = true;
      } else {
        Fail("%s: unexpected key '%s' in the header", file_, key.c_str());
      }
      SkipSpace();
      if (Take('}')) break;
      Expect(',');
    }
    if (!descr || !order || !shape)
      Fail("%s: the header lacks '%s'", file_,
           !descr   ? "descr"
           : !order ? "fortran_order"
                    : "shape");
  }

 private:
  void SkipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  // Steps over c if it comes next and says whether it did; Expect is the form that fails instead.
  bool Take(char c) {
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }
  [[noreturn]] void Expected(const char* what) {
    Fail("%s: header: expected %s at offset %td of the dict", file_, what, p_ - begin_);
  }
  void Expect(char c) {
    if (!Take(c)) {
      char what[4] = {'\'', c, '\'', '\0'};
      Expected(what);
    }
  }
  // Ends at the same quote character that opened it. Escapes are not interpreted: a backslash is
  // kept as an ordinary character.
  Text String() {
    if (p_ == end_ || (*p_ != '\'' && *p_ != '"')) Expected("a quoted string");
    const char quote = *p_++;
    const char* start = p_;
    while (p_ < end_ && *p_ != quote) ++p_;
    if (p_ == end_) Expected("the end of a string");
    Text text(start, p_);
    ++p_;
    return text;
  }
  bool Boolean() {
    // The length is tested first so that memcmp stays inside the header. Letters stuck to the
    // word, as in "Truex", fail later, where a comma or brace is expected.
    if (end_ - p_ >= 4 && std::memcmp(p_, "True", 4) == 0) {
      p_ += 4;
      return true;
    }
    if (end_ - p_ >= 5 && std::memcmp(p_, "False", 5) == 0) {
      p_ += 5;
      return false;
    }
    Expected("True or False");
  }
  void Shape(NpyInfo& info) {
    Expect('(');
    // Starts over, so a second 'shape' replaces the first instead of adding to it.
    info.dimensions = 0;
    for (;;) {
      SkipSpace();
      // Ends "()" with 0 dimensions and "(5,)" after its comma; "(5)" ends at the test below and
      // also counts as one dimension.
      if (Take(')')) break;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') Expected("a dimension");
      std::int64_t value = 0;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
        // Tested before the multiplication so that it cannot overflow. The bound is
        // 922337203685477579: with a 9 appended that gives 9223372036854775799, which still fits.
        // The few numbers between that and the 64-bit maximum are refused too.
        if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10)
          Fail("%s: a dimension beyond 64 bits in the shape", file_);
        value = value * 10 + (*p_++ - '0');
      }
      Take('L');  // written by Python 2
      // Sizes after the third are counted but not stored, so that the caller can report the true
      // number of dimensions.
      if (info.dimensions < 3) info.shape[info.dimensions] = value;
      ++info.dimensions;
      SkipSpace();
      if (Take(')')) break;
      Expect(',');
    }
  }

  const char* file_;
  const char* begin_;
  const char* p_;
  const char* end_;
};

// Turns the shape into the block of a vector: (10, 2, 3) gives blockx 3 and blocky 2, (10, 6)
// gives blockx 6 and blocky 1. When onedimensional is not null, it is added to the message for an
// array of one dimension. The outputs are set only if every check passes.
void CheckShape(const char* file, const NpyInfo& info, const char* onedimensional, int& blockx,
                int& blocky) {
  if (info.dimensions == 1 && onedimensional != nullptr)
    Fail("%s: an array of 1 dimension; expected shape (n, d) or (n, by, bx) (%s)", file,
         onedimensional);
  if (info.dimensions != 2 && info.dimensions != 3) {
    Fail("%s: an array of %d dimension%s; expected shape (n, d) or (n, by, bx)", file,
         info.dimensions, info.dimensions == 1 ? "" : "s");
  }
  const std::int64_t n = info.shape[0];
  if (n == 0) Fail("%s: the array holds no vectors", file);
  if (n > std::numeric_limits<int>::max())
    Fail("%s: %" PRId64 " vectors, more than a set holds (2147483647)", file, n);
  std::int64_t y = info.dimensions == 3 ? info.shape[1] : 1;
  std::int64_t x = info.shape[info.dimensions - 1];
  if (x == 0 || y == 0) Fail("%s: vectors without elements", file);
  // A negative product is treated as too large. Both factors are at least 1 here, so a product
  // that fits an int means that each of them fits, and the casts below lose nothing.
  const std::int64_t elements = SizeProduct({x, y});
  if (elements < 0 || elements > std::numeric_limits<int>::max())
    Fail("%s: vectors of more than 2147483647 elements", file);
  blockx = static_cast<int>(x);
  blocky = static_cast<int>(y);
}

}  // namespace

// Takes a name such as "int32" or a type string such as "<i4", which give the same type here.
// Names mean little-endian on every host. On false, type is left as it was.
bool ParseNpyTypeName(const char* text, NpyType& type) {
  for (const TypeName& entry : kTypeNames) {
    if (std::strcmp(entry.name, text) == 0) {
      type = NpyType{entry.kind, entry.size, false};
      return true;
    }
  }
  return ParseDescr(text, type);
}

// The reverse of ParseDescr: kind 'i' of size 4 gives "<i4", or ">i4" when big-endian, and one
// byte gives "|i1". A single digit is enough because no valid size exceeds 8.
Text NpyDescr(const NpyType& type) {
  Text text;
  text += type.size == 1 ? '|' : type.bigendian ? '>' : '<';
  text += type.kind;
  text += static_cast<char>('0' + type.size);
  return text;
}

NpyType ReadNpyHeader(InputStream& in, NpyInfo& info) {
  const char* file = in.Name();
  unsigned char prefix[kMagicSize + 2];
  if (in.Read(prefix, sizeof prefix) != sizeof prefix ||
      std::memcmp(prefix, kMagic, kMagicSize) != 0)
    Fail("%s: not a .npy file (it does not begin with \\x93NUMPY)", file);
  info.major = prefix[6];
  info.minor = prefix[7];
  if (info.major < 1 || info.major > 3)
    Fail("%s: .npy format version %d.%d is not supported (1.0 to 3.0)", file, info.major,
         info.minor);
  // Zeroed because version 1 fills only the first two bytes; the sum below then works for both
  // widths.
  unsigned char lengthbytes[4] = {};
  const std::size_t lengthsize = info.major == 1 ? 2 : 4;
  in.ReadExact(lengthbytes, lengthsize, "the header length");
  // Least significant byte first on any host: 0x76 0x00 is 118. The last byte is made unsigned
  // before its shift, since a set top bit would not fit an int.
  const std::uint32_t length = lengthbytes[0] | lengthbytes[1] << 8 | lengthbytes[2] << 16 |
                               static_cast<std::uint32_t>(lengthbytes[3]) << 24;
  if (length > kLongestHeader) Fail("%s: a header of %" PRIu32 " bytes is too long", file, length);
  Buffer<char> header(length);
  in.ReadExact(header.data(), length, "the header");
  NpyType type;
  HeaderParser(file, header.data(), header.size()).Parse(info, type);
  return type;
}

namespace {

// Row after row: read in pieces, whatever the size of a vector.
// The elements of the types that always fit 32 bits, and their range.
template <typename T>
void DecodeAll(const unsigned char* bytes, std::int64_t count, bool swap, int* out, int& low,
               int& high) {
  // Worked on as locals, since out may alias low and high, and the two would otherwise have to be
  // stored and reloaded for every element.
  int least = low;
  int most = high;
  for (std::int64_t j = 0; j < count; ++j) {
    const int value = static_cast<int>(Load<T>(bytes + j * sizeof(T), swap));
    out[j] = value;
    least = std::min(least, value);
    most = std::max(most, value);
  }
  low = least;
  high = most;
}

// count elements of a type that fits 32 bits into out, low and high widened
// to their range; false for any other type.
bool DecodeToInt(const unsigned char* bytes, std::int64_t count, const NpyType& type, int* out,
                 int& low, int& high) {
  // With a count of 0 no pointer is read, so callers pass null pointers to ask only whether the
  // type qualifies. Bool does not, since any nonzero byte of it must become 1, nor does uint32,
  // whose upper half is beyond an int.
  const bool swap = type.bigendian != kBigEndianHost;
  if (type.kind == 'i' && type.size == 1)
    DecodeAll<std::int8_t>(bytes, count, swap, out, low, high);
  else if (type.kind == 'u' && type.size == 1)
    DecodeAll<std::uint8_t>(bytes, count, swap, out, low, high);
  else if (type.kind == 'i' && type.size == 2)
    DecodeAll<std::int16_t>(bytes, count, swap, out, low, high);
  else if (type.kind == 'u' && type.size == 2)
    DecodeAll<std::uint16_t>(bytes, count, swap, out, low, high);
  else if (type.kind == 'i' && type.size == 4)
    DecodeAll<std::int32_t>(bytes, count, swap, out, low, high);
  else
    return false;
  return true;
}

// rows rows of d decoded elements to the builder an element at a time, each
// checked on its own.
void DeliverEach(const int* values, std::int64_t rows, int d, VectorBuilder& builder) {
  for (std::int64_t i = 0; i < rows * d; ++i) {
    builder.Integer(values[i]);
    if ((i + 1) % d == 0) builder.EndVector();
  }
}

// Whole rows of a type that fits 32 bits go to the builder in bulk, a piece of
// at most 2^16 elements at a time; false, with nothing read, where the builder
// cannot take them so, or where a row is longer than a piece: a stream's header
// may claim rows of 2^31 elements, and a piece is made before any is read.
bool ReadRowsInBulk(InputStream& in, const NpyType& type, std::int64_t n, int d,
                    VectorBuilder& builder) {
  constexpr int kPieceElements = 1 << 16;
  if (d > kPieceElements) return false;
  // At least 1, as d is no more than a piece: d = 128 gives 512 rows, d = 65536 gives one.
  const std::int64_t rowsperpiece = kPieceElements / d;
  int low = std::numeric_limits<int>::max();
  int high = std::numeric_limits<int>::min();
  // Both questions are asked with no rows, before anything is read: after a false the caller tries
  // another way from the same place in the stream.
  if (!DecodeToInt(nullptr, 0, type, nullptr, low, high) || !builder.PlainRows(nullptr, 0, 0, 0))
    return false;
  Buffer<unsigned char> piece(static_cast<std::size_t>(std::min(n, rowsperpiece) * d * type.size));
  Buffer<int> rows(static_cast<std::size_t>(std::min(n, rowsperpiece) * d));
  for (std::int64_t done = 0; done < n;) {
    const std::int64_t count = std::min(n - done, rowsperpiece);
    in.ReadExact(piece.data(), static_cast<std::size_t>(count * d * type.size), "the array data");
    // The range starts afresh for each piece, so one element out of range sends only its own piece
    // the slow way.
    low = std::numeric_limits<int>::max();
    high = std::numeric_limits<int>::min();
    DecodeToInt(piece.data(), count * d, type, rows.data(), low, high);
    // An element the plain conversion refuses: each goes on its own, for its message.
    if (!builder.PlainRows(rows.data(), count, low, high))
      DeliverEach(rows.data(), count, d, builder);
    done += count;
  }
  return true;
}

// Bytes of whole rows and how to decode them, for the threads of a fill.
struct RowBytes {
  // Borrowed pointers: the slab and the type must stay in place until PlainRowsFilled returns.
  const unsigned char* bytes;
  const NpyType* type;
  int d;
};

void DecodeRows(const void* context, std::int64_t first, std::int64_t rows, int* out, int& low,
                int& high) {
  const RowBytes& slab = *static_cast<const RowBytes*>(context);
  const std::int64_t elements = rows * slab.d;
  // Row first counts from the start of the slab: for int16 and d = 4, row 10 begins at byte 80.
  DecodeToInt(slab.bytes + first * slab.d * slab.type->size, elements, *slab.type, out, low, high);
}

// The rows of a regular file, in slabs of a store chunk per thread: each slab
// read in order, then decoded on all threads into the store; false, with
// nothing read, where the builder cannot take them so (then ReadRowsInBulk).
bool ReadRowsInParallel(InputStream& in, const NpyType& type, std::int64_t n, int d,
                        VectorBuilder& builder) {
  int low = 0;
  int high = 0;
  // Remaining is negative where the length is not known, so such a stream fails this test and goes
  // to the bulk reader. The product cannot overflow, as ReadNpy has checked it.
  if (in.Remaining() < n * d * type.size || !DecodeToInt(nullptr, 0, type, nullptr, low, high) ||
      !builder.PlainRowsFilled(0, DecodeRows, nullptr))
    return false;
  // At least one row, or the loop below would never advance, and no more than the array has.
  const std::int64_t slabrows = std::min(n, std::max<std::int64_t>(1, builder.RowsPerFill()));
  Buffer<unsigned char> slab(static_cast<std::size_t>(slabrows * d * type.size));
  for (std::int64_t done = 0; done < n;) {
    const std::int64_t rows = std::min(n - done, slabrows);
    in.ReadExact(slab.data(), static_cast<std::size_t>(rows * d * type.size), "the array data");
    const RowBytes context{slab.data(), &type, d};
    if (!builder.PlainRowsFilled(rows, DecodeRows, &context)) {
      // A store that does not end at a chunk, or too many vectors: each
      // element on its own, for the store's growth or the message.
      Buffer<int> values(static_cast<std::size_t>(rows * d));
      DecodeToInt(slab.data(), rows * d, type, values.data(), low, high);
      DeliverEach(values.data(), rows, d, builder);
    }
    done += rows;
  }
  return true;
}

void ReadRowMajor(InputStream& in, const NpyType& type, std::int64_t elements, int d,
                  VectorBuilder& builder) {
  // From fastest to most general. A way that returns false has read nothing, so the next one
  // starts at the first data byte.
  if (ReadRowsInParallel(in, type, elements / d, d, builder)) return;
  if (ReadRowsInBulk(in, type, elements / d, d, builder)) return;
  constexpr std::int64_t kPiece = 1 << 16;
  Buffer<unsigned char> piece(static_cast<std::size_t>(std::min(elements, kPiece) * type.size));
  std::int64_t done = 0;
  // Carried from piece to piece, as a piece may end inside a row: with d = 100000 the first stops
  // after 65536 elements, and the second completes the vector with 34464 more.
  int element = 0;
  while (done < elements) {
    const std::int64_t count = std::min(elements - done, kPiece);
    in.ReadExact(piece.data(), static_cast<std::size_t>(count * type.size), "the array data");
    for (std::int64_t j = 0; j < count; ++j) {
      Deliver(piece.data() + j * type.size, type, builder);
      if (++element == d) {
        builder.EndVector();
        element = 0;
      }
    }
    done += count;
  }
}

// Fortran order: the first index varies fastest, so the whole array of bytes
// is read (in pieces, so that a short stream cannot make it allocate all at
// once).
void ReadFortran(InputStream& in, const NpyType& type, std::int64_t n, int blockx, int blocky,
                 std::int64_t bytes, VectorBuilder& builder) {
  // The whole array is held before the set is made of it.
  CheckMemoryBudget(bytes);
  Buffer<unsigned char> data;
  constexpr std::size_t kGrowth = std::size_t{1} << 24;
  while (static_cast<std::int64_t>(data.size()) < bytes) {
    const std::size_t start = data.size();
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::int64_t>(bytes - start, kGrowth));
    // Grows by at most 16 MiB before the bytes for it are read, so a header's claim alone
    // allocates no more than one step.
    data.resize(start + take);
    in.ReadExact(data.data() + start, take, "the array data");
  }
  const std::int64_t by = blocky;
  const std::int64_t bx = blockx;
  for (std::int64_t i = 0; i < n; ++i) {
    for (std::int64_t y = 0; y < by; ++y) {
      for (std::int64_t x = 0; x < bx; ++x) {
        // The vector's index varies fastest, then y, then x. With n = 10, by = 2 and bx = 3,
        // element y = 1, x = 2 of vector 4 is at 4 + 10 * (1 + 2 * 2) = 54. The inner loop runs
        // over x, so the builder gets each vector row by row, as from a file in C order.
        const std::int64_t offset = i + n * (y + by * x);
        Deliver(data.data() + offset * type.size, type, builder);
      }
    }
    builder.EndVector();
  }
}

}  // namespace

// Fills the builder and the block size from one array. Header, shape and size are all checked
// before the builder is told anything.
NpyInfo ReadNpy(InputStream& in, VectorBuilder& builder, int& blockx, int& blocky,
                const char* onedimensional) {
  const char* file = in.Name();
  NpyInfo info;
  const NpyType type = ReadNpyHeader(in, info);
  CheckShape(file, info, onedimensional, blockx, blocky);
  const std::int64_t n = info.shape[0];
  const int d = blockx * blocky;
  const std::int64_t elements = SizeProduct({n, d});
  const std::int64_t bytes = SizeProduct({elements, type.size});
  if (elements < 0 || bytes < 0) Fail("%s: the array is too large", file);
  const std::int64_t remaining = in.Remaining();
  // Negative means that the length is not known; a short stream is then noticed only when
  // ReadExact runs out of data. Bytes beyond the array are accepted and left unread.
  if (remaining >= 0 && remaining < bytes)
    Fail("%s: %" PRId64 " data bytes expected after the header, the file holds %" PRId64, file,
         bytes, remaining);
  builder.SetDimension(d);
  // Only where the file is known to hold the data: the count in a stream's header is a claim that
  // nothing has confirmed yet.
  if (remaining >= 0) builder.ExpectVectors(n);
  // With one element per vector both orders lay out the same bytes, so the array need not be held
  // whole.
  if (!info.fortran || d == 1)
    ReadRowMajor(in, type, elements, d, builder);
  else
    ReadFortran(in, type, n, blockx, blocky, bytes, builder);
  return info;
}

namespace {

template <typename T>
void Store(char* place, T value, bool swap) {
  if (swap) value = Swapped(value);
  std::memcpy(place, &value, sizeof value);
}

// Expects a value that Holds accepts, as the casts to narrower types do not check. For 64 bits the
// sign is extended: -1 becomes eight bytes of 0xFF.
void Encode(char* place, int value, const NpyType& type) {
  const bool swap = type.bigendian != kBigEndianHost;
  switch (type.kind) {
    case 'b':
    case 'i':
    case 'u':
      switch (type.size) {
        case 1:
          *place = static_cast<char>(value);
          return;
        case 2:
          return Store(place, static_cast<std::uint16_t>(value), swap);
        case 4:
          return Store(place, static_cast<std::uint32_t>(value), swap);
        default:
          return Store(place, static_cast<std::uint64_t>(static_cast<std::int64_t>(value)), swap);
      }
    default:
      if (type.size == 4)
        return Store(place, std::bit_cast<std::uint32_t>(static_cast<float>(value)), swap);
      return Store(place, std::bit_cast<std::uint64_t>(static_cast<double>(value)), swap);
  }
}

// Whether the type holds the value exactly.
bool Holds(const NpyType& type, int value) {
  if (type.kind == 'b') return value == 0 || value == 1;
  if (type.kind == 'f')
    return type.size == 8 || static_cast<int>(static_cast<float>(value)) == value;
  // These hold every int. Leaving here also keeps 64-bit types away from the shifts below.
  if (type.size >= 4 && type.kind == 'i') return true;
  const std::int64_t v = value;
  if (type.kind == 'u')
    return v >= 0 && (type.size >= 4 || v < (std::int64_t{1} << (8 * type.size)));
  // For int8 half is 128, so -128 to 127 pass; for int16 it is 32768.
  const std::int64_t half = std::int64_t{1} << (8 * type.size - 1);
  return v >= -half && v < half;
}

// The magic, version 1.0 and the dict, padded with blanks and ended by a line
// feed so that the data begin at a multiple of 64 bytes.
void WriteNpyHeader(std::int64_t n, int d, int blockx, int blocky, const Text& descr, bool fortran,
                    OutputStream& out) {
  char dict[160];
  int length;
  // A block of one row is written with two dimensions, which CheckShape reads back as blockx = d
  // and blocky = 1.
  if (blocky > 1)
    length = std::snprintf(dict, sizeof dict,
                           "{'descr': '%s', 'fortran_order': %s, 'shape': (%" PRId64 ", %d, %d), }",
                           descr.c_str(), fortran ? "True" : "False", n, blocky, blockx);
  else
    length = std::snprintf(dict, sizeof dict,
                           "{'descr': '%s', 'fortran_order': %s, 'shape': (%" PRId64 ", %d), }",
                           descr.c_str(), fortran ? "True" : "False", n, d);
  const int prefix = static_cast<int>(kMagicSize) + 2 + 2;
  // Rounded up to a multiple of 64, with one byte kept for the line feed. A dict of 62 characters
  // gives (10 + 62 + 1 + 63) / 64 * 64 = 128, so the header length is 118: the dict, 55 blanks and
  // the line feed.
  const int total = (prefix + length + 1 + 63) / 64 * 64;
  const int headerlength = total - prefix;
  out.Write(kMagic, kMagicSize);
  const char version[2] = {1, 0};
  out.Write(version, 2);
  // Least significant byte first, whatever the host. Two bytes are enough, as the dict is shorter
  // than its 160-character buffer.
  const char lengthbytes[2] = {static_cast<char>(headerlength & 0xFF),
                               static_cast<char>(headerlength >> 8)};
  out.Write(lengthbytes, 2);
  out.Write(dict, static_cast<std::size_t>(length));
  for (int i = length; i < headerlength - 1; ++i) out.Put(' ');
  out.Put('\n');
}

}  // namespace

void WriteNpy(const VectorStore& store, int blockx, int blocky, const NpyType& type, bool fortran,
              OutputStream& out) {
  const std::int64_t n = store.Size();
  const int d = store.Dimension();
  const Text descr = NpyDescr(type);
  // For most types the smallest and largest element settle it, since the values they hold have no
  // gaps. A float32 has gaps: 0 and 16777218 are exact, 16777217 between them is not, so every
  // element is looked at. This comes before the header, so a refused set has no output begun.
  if (!Holds(type, static_cast<int>(store.MinElement())) ||
      !Holds(type, static_cast<int>(store.MaxElement())) || (type.kind == 'f' && type.size == 4)) {
    for (std::int64_t i = 0; i < n; ++i) {
      const int* row = store.Row(i);
      for (int k = 0; k < d; ++k) {
        if (!Holds(type, row[k]))
          Fail("%s: vector %" PRId64 ", element %d: value %d does not fit the element type %s%s",
               out.Name(), i, k, row[k], descr.c_str(), type.kind == 'f' ? " exactly" : "");
      }
    }
  }

  WriteNpyHeader(n, d, blockx, blocky, descr, fortran, out);
  const std::size_t size = static_cast<std::size_t>(type.size);
  if (!fortran) {
    for (std::int64_t i = 0; i < n; ++i) {
      const int* row = store.Row(i);
      for (int k = 0; k < d; ++k) {
        Encode(out.Space(size), row[k], type);
        out.Advance(size);
      }
    }
    return;
  }
  // The same order that ReadFortran undoes: one element of every vector, then the next, with y
  // varying before x. For blockx = 3 and blocky = 2, k runs through 0, 3, 1, 4, 2, 5.
  for (int x = 0; x < blockx; ++x) {
    for (int y = 0; y < blocky; ++y) {
      const int k = y * blockx + x;
      for (std::int64_t i = 0; i < n; ++i) {
        Encode(out.Space(size), store.Row(i)[k], type);
        out.Advance(size);
      }
    }
  }
}

// The fortran_order flag is not consulted, as a single dimension has the same layout either way.
void ReadNpyLabels(InputStream& in, bool onebased, Labels& labels) {
  const char* file = in.Name();
  NpyInfo info;
  const NpyType type = ReadNpyHeader(in, info);
  if (info.dimensions != 1)
    Fail("%s: an array of %d dimensions; labels are an array of shape (n,)", file, info.dimensions);
  const std::int64_t n = info.shape[0];
  if (n == 0) Fail("%s: no labels found", file);
  if (n > std::numeric_limits<int>::max())
    Fail("%s: %" PRId64 " labels, more than a set holds (2147483647)", file, n);
  const std::int64_t remaining = in.Remaining();
  // The product cannot overflow: n fits an int and a size is at most 8.
  if (remaining >= 0 && remaining < n * type.size)
    Fail("%s: %" PRId64 " data bytes expected after the header, the file holds %" PRId64, file,
         n * type.size, remaining);
  const bool swap = type.bigendian != kBigEndianHost;
  unsigned char element[8];
  for (std::int64_t i = 0; i < n; ++i) {
    in.ReadExact(element, static_cast<std::size_t>(type.size), "the array data");
    double value = 0;
    if (type.kind == 'f') {
      value = type.size == 4 ? std::bit_cast<float>(Load<std::uint32_t>(element, swap))
                             : std::bit_cast<double>(Load<std::uint64_t>(element, swap));
    } else {
      // Integers do not pass through the double, which would round those beyond 2^53. A uint64 too
      // large for 63 bits comes out negative, and AddLabel refuses it.
      const std::int64_t whole = LoadInteger(element, type, swap);
      AddLabel(labels, whole, onebased, file, "element", i);
      continue;
    }
    // Written as a negation so that NaN, which fails every comparison, is refused as well. The
    // bound lies below 2^63, about 9.22e18, so the cast below is defined; 3.0 passes as 3, while
    // 2.5 differs from its truncation and fails.
    if (!(std::fabs(value) < 9e18) || value != std::trunc(value))
      Fail("%s: element %" PRId64 ": expected a label (a whole number), found %s", file, i,
           FormatReal(value).text);
    AddLabel(labels, static_cast<std::int64_t>(value), onebased, file, "element", i);
  }
}
