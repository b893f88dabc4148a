/*
 * Checks the conversion between ints and byte sequences of a given width, in files and in memory.
 * The stream functions are tested first against tables of known bytes; the block functions are
 * then compared with them over many widths and counts, so a change to the stream functions also
 * moves what the block tests expect. Values too big for their width and files that end early
 * terminate the process with status 255, which is observed in a child process.
 */
#include "file/integerio.h"

#include <climits>
#include <cstdio>
#include <vector>

#include "testsupport.h"

using testing::ExitedWithCode;

namespace {

// A stream holding the bytes, positioned at their start.
std::FILE* StreamOf(const std::string& bytes) {
  // The caller owns the returned stream and closes it; in the death tests it goes with the child
  // process.
  std::FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

// Returns the bytes that the writer produces for one value. A refused value ends the process
// inside the call, which the death test below relies on.
std::string Written(int value, int n) {
  std::FILE* f = std::tmpfile();
  WriteIntegerToFile(f, value, n);
  std::string bytes;
  std::rewind(f);
  // Keeping the result of fgetc in an int separates the byte 0xFF, read as 255, from EOF.
  for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<char>(c));
  std::fclose(f);
  return bytes;
}

}  // namespace

TEST(IntegerIO, ReadsInBothByteOrders) {
  struct Case {
    std::string bytes;
    int n;
    int bigendian, littleendian;
  };
  // Bytes 01 02 give 1 * 256 + 2 = 258 big-endian and 2 * 256 + 1 = 513 little-endian. Widths
  // below four are not sign-extended, so FF FF is 65535; at four bytes the top bit becomes the
  // sign and FF FF FF FF is -1.
  const Case cases[] = {
      {"\x01\x02", 2, 258, 513},
      {"\xFF\xFF", 2, 65535, 65535},
      {"\x80", 1, 128, 128},
      {"\xFF\xFF\xFF", 3, 16777215, 16777215},
      {"\xFF\xFF\xFF\xFF", 4, -1, -1},
      {std::string("\x80\0\0\0", 4), 4, INT_MIN, 128},
      {std::string("\0\0\0\x80", 4), 4, 128, INT_MIN},
      {"\x12\x34\x56\x78", 4, 0x12345678, 0x78563412},
      // Beyond four bytes everything is read; the value keeps the last four
      // (big-endian) or the first four (little-endian).
      {"\x12\x34\x56\x78\x9A\xBC", 6, 0x56789ABC, 0x78563412},
      {"\x01\x02", 0, 0, 0},
      {"\x01\x02", -3, 0, 0},
  };
  for (const Case& c : cases) {
    // A width of zero or less must yield 0 and leave the stream position where it was.
    long consumed = c.n > 0 ? c.n : 0;
    std::FILE* f = StreamOf(c.bytes);
    EXPECT_EQ(ReadIntegerFromFile(f, c.n), c.bigendian) << "n=" << c.n;
    EXPECT_EQ(std::ftell(f), consumed);
    std::rewind(f);
    EXPECT_EQ(ReadLittleEndianIntegerFromFile(f, c.n), c.littleendian) << "n=" << c.n;
    EXPECT_EQ(std::ftell(f), consumed);
    std::fclose(f);
  }
}

TEST(IntegerIO, BlockDecodingAgreesWithTheByteReaders) {
  // Bytes of every kind at every place of a value (0, 1, 0x7F, 0x80, 0xFF and
  // others), and counts that end at any place of a loop.
  std::string bytes;
  const int pattern[] = {0x00, 0xFF, 0x80, 0x7F, 0x01, 0xFE, 0x12, 0x00, 0x00, 0x80, 0xFF, 0xFF};
  // The XOR changes the pattern on each repetition, so the blocks differ. 160 bytes are just
  // enough for the largest case, 40 values of 4 bytes.
  for (int i = 0; i < 160; ++i) bytes.push_back(static_cast<char>(pattern[i % 12] ^ (i / 12)));
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  for (int n = 1; n <= 4; ++n) {
    for (int count = 0; count <= 40; ++count) {
      std::vector<int> values(static_cast<std::size_t>(count) + 1, 12345);
      // The sum is 64 bits wide because a few four-byte values can already exceed the range of
      // int.
      std::int64_t sum = DecodeIntegers(data, n, count, values.data());
      std::FILE* f = StreamOf(bytes);
      std::int64_t expected = 0;
      for (int i = 0; i < count; ++i) {
        int value = ReadIntegerFromFile(f, n);
        ASSERT_EQ(values[i], value) << "n=" << n << " i=" << i;
        expected += value;
      }
      std::fclose(f);
      EXPECT_EQ(sum, expected) << "n=" << n << " count=" << count;
      EXPECT_EQ(values[count], 12345) << "nothing written beyond the count";
    }
    std::FILE* f = StreamOf(bytes);
    EXPECT_EQ(DecodeLittleEndianInteger(data, n), ReadLittleEndianIntegerFromFile(f, n));
    std::fclose(f);
  }
  EXPECT_EQ(DecodeLittleEndianInteger(data, 0), 0);
}

TEST(IntegerIO, WritesMostSignificantByteFirst) {
  struct Case {
    int value, n;
    std::string bytes;
  };
  // Above four bytes the value is extended by its sign: 258 gets leading zero bytes, -2 gets
  // leading FF bytes. In narrow widths the low bytes are kept, so -5 in one byte is FB.
  const Case cases[] = {
      {255, 1, "\xFF"},
      {0, 0, ""},
      {-7, 0, ""},  // negative values pass the range check
      {-1, 2, "\xFF\xFF"},
      {-5, 1, "\xFB"},
      {65535, 2, "\xFF\xFF"},
      {16777215, 3, "\xFF\xFF\xFF"},
      {258, 4, std::string("\0\0\x01\x02", 4)},
      {INT_MAX, 4, "\x7F\xFF\xFF\xFF"},
      {INT_MIN, 4, std::string("\x80\0\0\0", 4)},
      {258, 6, std::string("\0\0\0\0\x01\x02", 6)},
      {-2, 6, "\xFF\xFF\xFF\xFF\xFF\xFE"},
      {5, -1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Written(c.value, c.n), c.bytes) << c.value << " in " << c.n;

  // The sign does not survive a width below four: -1 is written as FF FF and comes back as 65535.
  std::FILE* f = StreamOf(Written(-1, 2));
  EXPECT_EQ(ReadIntegerFromFile(f, 2), 65535);
  std::fclose(f);
}

TEST(IntegerIO, BlockEncodingAgreesWithTheByteWriter) {
  // Values at the ends of every width, negative ones (which the byte writer
  // passes in any width), and counts that end at any place of a loop.
  const int edges[] = {0,     1,          127,      128,        255,     256,       65535,
                       65536, 16777215,   16777216, INT_MAX,    INT_MIN, -1,        -256,
                       -257,  0x12345678, -65536,   0x7F80FF01, 300,     0x00FF00FF};
  std::vector<int> values;
  // The second round flips the lowest bit of each edge value, so 255 also appears as 254 and 256
  // as 257.
  for (int i = 0; i < 40; ++i) values.push_back(edges[i % 20] ^ (i / 20));
  for (int n = 1; n <= 4; ++n) {
    // The byte writer refuses what needs more than n bytes; negative values pass.
    std::vector<int> fitting;
    // A value fits when nothing positive remains above its n bytes: for n = 1, 255 >> 8 is 0 and
    // passes, 256 >> 8 is 1 and is left out. Negative values stay negative when shifted. The test
    // for n == 4 must come first, since shifting a 32-bit int by 32 bits is undefined.
    for (int v : values)
      if (n == 4 || (v >> (8 * n)) <= 0) fitting.push_back(v);
    for (std::size_t count = 0; count <= fitting.size(); ++count) {
      std::string expected;
      for (std::size_t i = 0; i < count; ++i) expected += Written(fitting[i], n);
      // One spare byte behind the encoded values serves as a marker that must keep its 5A.
      std::string bytes(count * n + 1, '\x5A');
      EncodeIntegers(fitting.data(), n, static_cast<std::int64_t>(count),
                     reinterpret_cast<unsigned char*>(bytes.data()));
      ASSERT_EQ(bytes.substr(0, count * n), expected) << "n=" << n << " count=" << count;
      EXPECT_EQ(bytes.back(), '\x5A') << "nothing written beyond the count";
    }
  }
}

TEST(IntegerIODeathTest, ValuesTooBigForTheirBytesAreRefused) {
  // The first four cases are the smallest value refused at widths 0 to 3, for example 256 in one
  // byte. Width 4 has no such case because every int fits.
  const struct {
    int value, n;
  } cases[] = {{1, 0}, {256, 1}, {65536, 2}, {16777216, 3}, {INT_MAX, 3}};
  for (const auto& c : cases)
    EXPECT_EXIT(Written(c.value, c.n), ExitedWithCode(255),
                Exactly("ERROR: Vector element value is too big (" + std::to_string(c.value) +
                        "). Increase bytes/elem ratio.\n"));
}

TEST(IntegerIODeathTest, AValueCutShortByTheEndOfFileEndsTheProcess) {
  // One byte of a two-byte value is there.
  EXPECT_EXIT(ReadIntegerFromFile(StreamOf("\x01"), 2), ExitedWithCode(255),
              Exactly("ERROR: premature end of file\n"));
  EXPECT_EXIT(ReadLittleEndianIntegerFromFile(StreamOf("\x01"), 2), ExitedWithCode(255),
              Exactly("ERROR: premature end of file\n"));
  // An empty file is treated like a value cut short: the reader ends the process instead of
  // returning a number that could pass for data.
  EXPECT_EXIT(ReadIntegerFromFile(StreamOf(""), 1), ExitedWithCode(255),
              Exactly("ERROR: premature end of file\n"));
}
