/*
 * Checks that a bit stream packs bits into bytes from the top down, unpacks them in the same
 * order, and carries integers least significant bit first. The fixture pairs one temporary file
 * with one record, and the record holds a partly filled or partly read byte between calls. Tests
 * therefore flush before they compare the file's bytes, or load given bytes and read values back.
 */
#include "file/bitstream.h"

#include <climits>
#include <cstdio>

#include "testsupport.h"

using testing::ExitedWithCode;

namespace {

// A bit stream over a temporary file, with its bytes at hand.
class BitStream : public testing::Test {
 protected:
  void SetUp() override {
    file_ = std::tmpfile();
    ASSERT_NE(file_, nullptr);
    InitializeBitStream(stream_, file_);
  }
  void TearDown() override { std::fclose(file_); }

  // Reads the whole file through the same handle, then restores the position so that later writes
  // continue where they stopped. Bits still pending in the record are not included.
  std::string Bytes() {
    std::fflush(file_);
    long position = std::ftell(file_);
    std::rewind(file_);
    std::string bytes;
    for (int c; (c = std::fgetc(file_)) != EOF;) bytes.push_back(static_cast<char>(c));
    std::fseek(file_, position, SEEK_SET);
    return bytes;
  }
  // Starts reading the given bytes from the beginning with a fresh record.
  void Read(const std::string& bytes) {
    // The old file vanishes here, so fetch Bytes() first if its contents are still needed.
    std::fclose(file_);
    file_ = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    std::rewind(file_);
    InitializeBitStream(stream_, file_);
  }
  void Write(std::initializer_list<int> bits) {
    for (int bit : bits) OutputBit(stream_, bit);
  }

  std::FILE* file_ = nullptr;
  BitStreamRecord stream_{};
};

using BitStreamDeathTest = BitStream;

}  // namespace

TEST_F(BitStream, InitializeClearsTheRecord) {
  // Nonzero starting values, so that fields left untouched would show.
  BitStreamRecord record{nullptr, 5, 99};
  InitializeBitStream(record, file_);
  EXPECT_EQ(record.FileStream, file_);
  EXPECT_EQ(record.BitCount, 0);
  EXPECT_EQ(record.BitBuffer, 0);
}

TEST_F(BitStream, BitsFillBytesFromTheTop) {
  Write({1, 0, 1, 1, 0, 0, 1});
  EXPECT_EQ(Bytes(), "") << "an incomplete byte stays in the record";
  // The eighth bit completes 10110010, which is 0xB2.
  Write({0});
  EXPECT_EQ(Bytes(), "\xB2");
  EXPECT_EQ(stream_.BitCount, 0);
  EXPECT_EQ(stream_.BitBuffer, 0);

  Write({1, 1, 1});
  // The flush fills the low places with zeros: 111 becomes 11100000, 0xE0.
  FlushOutput(stream_);
  EXPECT_EQ(Bytes(), "\xB2\xE0");
  FlushOutput(stream_);
  EXPECT_EQ(Bytes(), "\xB2\xE0") << "nothing is pending after a flush";
}

TEST_F(BitStream, ValuesGoLeastSignificantBitFirst) {
  OutputValue(stream_, 6, 3);  // bits 0, 1, 1
  FlushOutput(stream_);
  OutputValue(stream_, -1, 3);
  FlushOutput(stream_);
  // Counts of 0 or less write nothing, so only two bytes are expected.
  OutputValue(stream_, 12345, 0);
  OutputValue(stream_, 12345, -4);
  EXPECT_EQ(Bytes(), "\x60\xE0");

  Read("\x60");
  EXPECT_EQ(InputValue(stream_, 3), 6);
  EXPECT_EQ(InputValue(stream_, 0), 0);
  EXPECT_EQ(InputValue(stream_, -1), 0);
  // Three of the eight bits are used, leaving five.
  EXPECT_EQ(stream_.BitCount, 5) << "n of 0 or less reads nothing";
}

TEST_F(BitStream, WideValuesKeepTheirSign) {
  // 32 bits round trip every value, the sign landing in the top place; more
  // bits write copies of the sign and reading drops them.
  for (int value : {0, 1, -1, 6, INT_MIN, INT_MAX, -123456789}) {
    Read("");
    OutputValue(stream_, value, 32);
    OutputValue(stream_, value, 40);
    // 32 + 40 bits fill exactly 9 bytes. The last one holds places 32 to 39 of the wider value,
    // all copies of the sign.
    FlushOutput(stream_);
    std::string bytes = Bytes();
    ASSERT_EQ(bytes.size(), 9u);
    EXPECT_EQ(bytes[8], value < 0 ? '\xFF' : '\0') << value;
    Read(bytes);
    EXPECT_EQ(InputValue(stream_, 32), value);
    EXPECT_EQ(InputValue(stream_, 40), value);
  }
}

TEST_F(BitStream, BitsComeFromTheTopOfEachByte) {
  Read("\xB2\x80");
  std::string bits;
  for (int i = 0; i < 8; ++i) bits += std::to_string(InputBit(stream_));
  EXPECT_EQ(bits, "10110010");
  EXPECT_EQ(stream_.BitCount, 0);
  EXPECT_EQ(InputBit(stream_), 1) << "then the next byte is read";
  EXPECT_EQ(stream_.BitCount, 7);
}

TEST_F(BitStream, FlushInputDropsTheRestOfTheByte) {
  // 0x1F is 00011111: after three zeros, five ones remain, and the flush must drop them.
  Read("\x1F\x80\x42");
  EXPECT_EQ(InputValue(stream_, 3), 0);
  FlushInput(stream_);
  EXPECT_EQ(InputBit(stream_), 1);  // bit 7 of 0x80
  FlushInput(stream_);
  EXPECT_EQ(std::fgetc(file_), 0x42) << "the file stands at a byte boundary";
}

TEST_F(BitStream, TheEndOfInputIsReportedForEveryMissingBit) {
  Read("");
  Captured c = CaptureOutput([&] { EXPECT_EQ(InputBit(stream_), -1); });
  EXPECT_EQ(c.err, "Unexpected EOF in input file.\n");
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(stream_.BitCount, 0);
  // The buffer keeps EOF while the count stays 0, so the next call tries the file again and
  // reports again.
  EXPECT_EQ(stream_.BitBuffer, -1);

  // Each missing bit counts as 1: 1 + 2 + 4 = 7, with one message per bit.
  c = CaptureOutput([&] { EXPECT_EQ(InputValue(stream_, 3), 7); });
  EXPECT_EQ(c.err,
            "Unexpected EOF in input file.\nUnexpected EOF in input file.\n"
            "Unexpected EOF in input file.\n");

  // A byte that ends in the middle of a value: the missing bits count as 1.
  Read(std::string(1, '\0'));
  // The zero byte fills places 0 to 7; the two missing bits set places 8 and 9, 0x100 + 0x200.
  c = CaptureOutput([&] { EXPECT_EQ(InputValue(stream_, 10), 0x300); });
  EXPECT_EQ(c.err, "Unexpected EOF in input file.\nUnexpected EOF in input file.\n");
}

TEST_F(BitStream, AReadingRecordCanTurnToWritingAfterAFlush) {
  Read("\xB2");
  InputValue(stream_, 3);
  // Drops the five unread bits, so that writing starts on an empty byte, behind 0xB2.
  FlushInput(stream_);
  std::fseek(file_, 0, SEEK_CUR);  // the stream's own rule between reading and writing
  Write({1, 0, 1});
  FlushOutput(stream_);
  EXPECT_EQ(Bytes(), "\xB2\xA0");
}

TEST_F(BitStreamDeathTest, OnlyZeroAndOneAreBits) {
  EXPECT_DEATH(OutputBit(stream_, 2), "bit == 0 \\|\\| bit == 1");
  EXPECT_DEATH(OutputBit(stream_, -1), "bit == 0 \\|\\| bit == 1");
}
