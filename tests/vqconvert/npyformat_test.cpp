/*
 * Tests the .npy reader and writer against exact bytes, round trips and refused input. Write and
 * ReadFile pass a VectorStore through a file, and Rows turns a store into plain vectors for
 * comparison. A three-dimensional array (n, by, bx) is held as n flat rows, with the block sizes
 * kept beside the store. Elements are 32-bit integers in memory whatever type the file has, so
 * values that do not convert exactly are errors in both directions.
 */
#include "readers/formats/npyformat.h"

#include <limits>
#include <string>
#include <vector>

#include "convertsupport.h"

namespace {

constexpr int kMin = std::numeric_limits<int>::min();
constexpr int kMax = std::numeric_limits<int>::max();

std::string Int32s(const std::vector<int>& values) {
  std::string data;
  for (int v : values) data += LittleEndian32(static_cast<std::uint32_t>(v));
  return data;
}

// Gathers what one read produces: the vectors, the header's facts and the block sizes, which
// ReadNpy returns through its reference parameters.
struct Read {
  Read() : store(false) {}
  VectorStore store;
  NpyInfo info;
  int blockx = 0;
  int blocky = 0;
};

// The builder fills read.store through a pointer, so the Read must outlive this call's builder.
// Default ValueRules are used here; the last test sets its own.
void ReadFile(const std::string& path, Read& read) {
  InputStream in(path.c_str(), false);
  VectorBuilder builder(&read.store, ValueRules{}, in.Name());
  read.info = ReadNpy(in, builder, read.blockx, read.blocky);
}

std::vector<std::vector<int>> Rows(const VectorStore& store) {
  std::vector<std::vector<int>> rows;
  for (std::int64_t i = 0; i < store.Size(); ++i)
    rows.emplace_back(store.Row(i), store.Row(i) + store.Dimension());
  return rows;
}

// Commit comes after WriteNpy, so a value refused while writing leaves no out file behind.
void Write(const VectorStore& store, int blockx, int blocky, const NpyType& type, bool fortran,
           const std::string& path) {
  OutputStream out(path.c_str(), false, true);
  WriteNpy(store, blockx, blocky, type, fortran, out);
  out.Commit();
}

}  // namespace

TEST(NpyFormat, WritesTheBytesNumPyWrites) {
  TempDir dir;
  VectorStore store(false);
  store.SetDimension(3);
  const int rows[2][3] = {{0, 1, 2}, {3, 4, 5}};
  for (const auto& row : rows) store.Add(row, 1, nullptr, 0);
  Write(store, 3, 1, NpyType{}, false, dir.file("a.npy"));
  const std::string expected = NpyFile(
      "{'descr': '<i4', 'fortran_order': False, 'shape': (2, 3), }", Int32s({0, 1, 2, 3, 4, 5}));
  // The header is padded to 128 bytes and six 4-byte elements add 24. A wrong size stops the test
  // here, before the bytes are compared.
  ASSERT_EQ(expected.size(), 152u);
  EXPECT_EQ(ReadBytes(dir.file("a.npy")), expected);
}

TEST(NpyFormat, EveryTypeByteOrderAndOrderRoundTripsItsEdgeValues) {
  struct Case {
    const char* name;
    int low, high;
  };
  // The high ends of uint32, int64 and uint64 stop at the int range because the store holds ints.
  // For float32 the limit is 2 to the power 24, up to which each whole number is exact.
  const Case cases[] = {
      {"int8", -128, 127},    {"uint8", 0, 255},     {"int16", -32768, 32767},
      {"uint16", 0, 65535},   {"int32", kMin, kMax}, {"uint32", 0, kMax},
      {"int64", kMin, kMax},  {"uint64", 0, kMax},   {"float32", -16777216, 16777216},
      {"float64", kMin, kMax}};
  for (const Case& c : cases) {
    for (bool bigendian : {false, true}) {
      for (bool fortran : {false, true}) {
        for (int blocky : {1, 2}) {
          NpyType type;
          ASSERT_TRUE(ParseNpyTypeName(c.name, type));
          // Byte order means nothing for one-byte types, and their descr has '|' in its place, so
          // the flag stays off for them.
          type.bigendian = bigendian && type.size > 1;
          // Four vectors of 2 x 3 (or 1 x 6) elements with the edge values among them.
          VectorStore store(false);
          store.SetDimension(6);
          for (int i = 0; i < 4; ++i) {
            // i is at most 3, so low + i and high - i stay within the type and cannot overflow an
            // int.
            const int row[6] = {c.low, c.high, i, c.low + i, c.high - i, 0};
            store.Add(row, 1, nullptr, 0);
          }
          // The six elements are written as one block row of 6 or as two of 3, which covers both
          // the two- and the three-dimensional shape.
          const int blockx = 6 / blocky;
          TempDir dir;
          Write(store, blockx, blocky, type, fortran, dir.file("a.npy"));
          Read read;
          ReadFile(dir.file("a.npy"), read);
          const std::string what =
              std::string(c.name) + (bigendian ? " >" : " <") + (fortran ? " F" : " C");
          EXPECT_EQ(Rows(read.store), Rows(store)) << what;
          EXPECT_EQ(read.info.descr, NpyDescr(type)) << what;
          EXPECT_EQ(read.info.fortran, fortran) << what;
          EXPECT_EQ(read.blockx, blockx) << what;
          EXPECT_EQ(read.blocky, blocky) << what;
        }
      }
    }
  }
}

TEST(NpyFormat, FortranOrderRunsTheFirstIndexFastest) {
  // v(i, y, x) = 100 i + 10 y + x for shape (2, 2, 3), stored with i fastest, then y, then x.
  std::vector<int> data;
  // Element (i, y, x) lands at offset i + 2 * (y + 2 * x): v(0, 0, 1) = 1 is at 4 and v(1, 1, 2) =
  // 112 is at 11, the last place. The store has x fastest within a vector, so reading has to
  // reorder.
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 2; ++y)
      for (int i = 0; i < 2; ++i) data.push_back(100 * i + 10 * y + x);
  const std::string file =
      NpyFile("{'descr': '<i4', 'fortran_order': True, 'shape': (2, 2, 3), }", Int32s(data));
  TempDir dir;
  WriteBytes(dir.file("f.npy"), file);
  Read read;
  ReadFile(dir.file("f.npy"), read);
  EXPECT_EQ(Rows(read.store),
            (std::vector<std::vector<int>>{{0, 1, 2, 10, 11, 12}, {100, 101, 102, 110, 111, 112}}));
  // Writing the store back in Fortran order must undo that reordering and give the same file byte
  // for byte.
  Write(read.store, 3, 2, NpyType{}, true, dir.file("g.npy"));
  EXPECT_EQ(ReadBytes(dir.file("g.npy")), file);
}

TEST(NpyFormat, VersionsTwoAndThreeHaveFourLengthBytes) {
  for (int major : {2, 3}) {
    TempDir dir;
    WriteBytes(dir.file("a.npy"),
               NpyFile("{'descr': '>i2', 'fortran_order': False, 'shape': (1, 2), }",
                       std::string("\x01\x02\xff\xfe", 4), major));
    Read read;
    ReadFile(dir.file("a.npy"), read);
    // The big-endian pairs 01 02 and ff fe are 258 and -2. A reader that took two length bytes
    // would start the dict in the wrong place.
    EXPECT_EQ(Rows(read.store), (std::vector<std::vector<int>>{{258, -2}})) << major;
    EXPECT_EQ(read.info.major, major);
  }
}

TEST(NpyFormat, MalformedFilesAreRefusedWithWhatWasExpected) {
  TempDir dir;
  WorkingFolder here(dir.path());
  auto read = [](const std::string& bytes) {
    WriteBytes("t.npy", bytes);
    Read result;
    ReadFile("t.npy", result);
  };
  // Data is empty by default, so faults in the dict, type or shape must be reported before the
  // data bytes are counted.
  auto dict = [](const std::string& text, const std::string& data = "") {
    return NpyFile(text, data);
  };
  // The tail of a valid dict, so that a case using it has its fault in the part put before it.
  const std::string good = "'fortran_order': False, 'shape': (2, 3), }";
  struct Case {
    std::string bytes;
    std::string message;
  };
  // Lengths are given where the bytes contain zeros. In the fourth case the header length is 0x40
  // = 64 but 7 bytes follow. Offsets count from the opening brace: the missing colon is noticed at
  // 9, where '<i4' begins. The last case is the little-endian double 1.5, which would need a scale
  // to become an integer.
  const Case cases[] = {
      {"\x93NUMPX\x01\x00", "not a .npy file (it does not begin with \\x93NUMPY)"},
      {std::string("\x93NUMPY\x04\x00\x10\x00", 10),
       ".npy format version 4.0 is not supported (1.0 to 3.0)"},
      {std::string("\x93NUMPY\x01\x00\x10", 9), "file ends inside the header length"},
      {std::string("\x93NUMPY\x01\x00\x40\x00{'descr'", 17), "file ends inside the header"},
      {dict("{'descr': '<c8', " + good),
       "element type '<c8' is not supported (bool, int8..int64, uint8..uint64, float32, float64)"},
      {dict("{'descr': '|b2', " + good),
       "element type '|b2' is not supported (bool, int8..int64, uint8..uint64, float32, float64)"},
      {dict("{'descr': [('a', '<i4')], " + good),
       "structured arrays are not supported (expected a single element type)"},
      {dict("{'descr': '<i4', 'fortran_order': False, 'shape': (3,), }"),
       "an array of 1 dimension; expected shape (n, d) or (n, by, bx)"},
      {dict("{'descr': '<i4', 'fortran_order': False, 'shape': (1, 1, 1, 1), }"),
       "an array of 4 dimensions; expected shape (n, d) or (n, by, bx)"},
      {dict("{'descr': '<i4', 'fortran_order': False, 'shape': (0, 3), }"),
       "the array holds no vectors"},
      {dict("{'descr': '<i4', 'fortran_order': False, 'shape': (3, 0), }"),
       "vectors without elements"},
      {dict("{'descr': '<i4', 'fortran_order': False, }"), "the header lacks 'shape'"},
      {dict("{'descr': '<i4', 'order': False, " + good), "unexpected key 'order' in the header"},
      {dict("{'descr' '<i4', " + good), "header: expected ':' at offset 9 of the dict"},
      {dict("{'descr': '<i4', 'fortran_order': Maybe, 'shape': (2, 3), }"),
       "header: expected True or False at offset 34 of the dict"},
      {dict("{'descr': '<i4', " + good, Int32s({1, 2})),
       "24 data bytes expected after the header, the file holds 8"},
      {dict("{'descr': '<u4', 'fortran_order': False, 'shape': (1, 1), }",
            LittleEndian32(4294967295u)),
       "vector 0, element 0: value 4294967295 is outside the 32-bit range of an element"},
      {dict("{'descr': '<f8', 'fortran_order': False, 'shape': (1, 1), }",
            std::string("\0\0\0\0\0\0\xf8\x3f", 8)),
       "vector 0, element 0: 1.5 is not an integer (give --scale S to convert real values)"},
  };
  for (const Case& c : cases)
    EXPECT_FAILS_WITH(read(c.bytes), "vqconvert: t.npy: " + c.message + "\n") << c.message;
}

TEST(NpyFormat, ValuesTheTypeCannotHoldExactlyAreRefusedBeforeWriting) {
  TempDir dir;
  WorkingFolder here(dir.path());
  // Element 0 is 1, which fits each type tried, so the messages must point at element 1.
  auto write = [](int value, const char* type) {
    VectorStore store(false);
    store.SetDimension(2);
    const int row[2] = {1, value};
    store.Add(row, 1, nullptr, 0);
    NpyType parsed;
    ParseNpyTypeName(type, parsed);
    Write(store, 2, 1, parsed, false, "out.npy");
  };
  EXPECT_FAILS_WITH(
      write(300, "uint8"),
      "vqconvert: out.npy: vector 0, element 1: value 300 does not fit the element type |u1\n");
  EXPECT_FAILS_WITH(
      write(-1, ">u4"),
      "vqconvert: out.npy: vector 0, element 1: value -1 does not fit the element type >u4\n");
  // 16777217 is 2 to the power 24 plus 1, which float32 would round to a neighbour; a value in
  // range can still be refused.
  EXPECT_FAILS_WITH(
      write(16777217, "float32"),
      "vqconvert: out.npy: vector 0, element 1: value 16777217 does not fit the element "
      "type <f4 exactly\n");
  // None of the three failed writes may leave a file, not even a temporary one.
  EXPECT_TRUE(FilesIn(dir.path()).empty());
}

TEST(NpyFormat, TypeNamesAreNumPysNamesOrTypeStrings) {
  struct Case {
    const char* text;
    bool valid;
    const char* descr;
  };
  // A name without a byte order means little-endian, and one-byte types become '|' even when
  // written with '>', as in ">i1". A size that NumPy has, such as "f2", is still refused.
  const Case cases[] = {{"int32", true, "<i4"}, {"uint64", true, "<u8"}, {"float32", true, "<f4"},
                        {"<u2", true, "<u2"},   {">f8", true, ">f8"},    {"i1", true, "|i1"},
                        {"|u1", true, "|u1"},   {">i1", true, "|i1"},    {"f2", false, ""},
                        {"<c8", false, ""},     {"int", false, ""},      {"<i3", false, ""},
                        {"bool", true, "|b1"},  {"|b1", true, "|b1"},    {"b2", false, ""}};
  for (const Case& c : cases) {
    NpyType type;
    ASSERT_EQ(ParseNpyTypeName(c.text, type), c.valid) << c.text;
    // A refused name promises nothing about type, so descr is checked for valid names alone.
    if (c.valid) {
      EXPECT_EQ(NpyDescr(type), c.descr) << c.text;
    }
  }
}

// Rows of the types that fit 32 bits go to the set in bulk (decoded on all
// threads, chunk by chunk, from a regular file); every other type element by
// element. Both make the same set, and a value the bytes per element cannot
// hold is refused in both with the same place.
TEST(NpyFormat, RowsInBulkMakeTheSetElementByElementMakes) {
  TempDir dir;
  WorkingFolder here(dir.path());
  std::string int16s, int64s;
  std::vector<std::vector<int>> expected;
  // More rows than one chunk of the store holds (4 MiB of elements).
  constexpr int kRows = 600000;
  // 600000 rows of two 4-byte ints take 4.8 million bytes, just over the 4 MiB chunk. The first
  // element runs from -100 to 199 and the second up to 32767, so all values fit int16 and both
  // files can hold the same rows.
  for (int i = 0; i < kRows; ++i) {
    // The least element of all in the last row, the last chunk.
    std::vector<int> row = {i % 300 - 100, i == kRows - 1 ? -32768 : (i * 7) % 32768};
    for (int v : row) {
      // The unsigned cast gives the two's complement bytes: -100 is 0xff9c, stored as 9c ff. The
      // 64-bit form adds a high word of all ones for negative values and zero otherwise.
      const auto u = static_cast<std::uint16_t>(v);
      int16s += static_cast<char>(u & 0xff);
      int16s += static_cast<char>(u >> 8);
      int64s +=
          LittleEndian32(static_cast<std::uint32_t>(v)) + LittleEndian32(v < 0 ? 0xffffffffu : 0u);
    }
    expected.push_back(row);
  }
  const std::string shape = "'shape': (" + std::to_string(kRows) + ", 2), }";
  WriteBytes("bulk.npy", NpyFile("{'descr': '<i2', 'fortran_order': False, " + shape, int16s));
  WriteBytes("each.npy", NpyFile("{'descr': '<i8', 'fortran_order': False, " + shape, int64s));
  Read bulk, each;
  ReadFile("bulk.npy", bulk);
  ReadFile("each.npy", each);
  EXPECT_EQ(Rows(bulk.store), expected);
  EXPECT_EQ(Rows(each.store), expected);
  // The bulk path has to merge the extremes of its chunks, so they are compared with those found
  // element by element.
  EXPECT_EQ(bulk.store.MinElement(), each.store.MinElement());
  EXPECT_EQ(bulk.store.MaxElement(), each.store.MaxElement());
  EXPECT_EQ(bulk.store.MinElement(), -32768);  // the last row's, in the last chunk
  EXPECT_EQ(bulk.store.TotalFreq(), kRows);
  // Bytes per element of 1: 0 to 255; the first value outside is the first of all.
  auto limited = [](const char* path) {
    // Row 0 begins with -100, so the refusal must name vector 0, element 0, even though bulk
    // decoding works on later rows in parallel.
    VectorStore store(false);
    InputStream in(path, false);
    ValueRules rules;
    rules.bytes = 1;
    VectorBuilder builder(&store, rules, in.Name());
    int x = 0, y = 0;
    ReadNpy(in, builder, x, y);
  };
  const std::string message =
      "vector 0, element 0: negative value -100 cannot be stored in 1 bytes per element, which "
      "read back as unsigned (give --bytes 4)";
  EXPECT_FAILS_WITH(limited("bulk.npy"), "vqconvert: bulk.npy: " + message + "\n");
  EXPECT_FAILS_WITH(limited("each.npy"), "vqconvert: each.npy: " + message + "\n");
}
