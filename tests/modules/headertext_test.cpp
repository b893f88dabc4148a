/*
 * Checks the reading and writing of the textual header parts: lines, integers, separators and the
 * generation method. Each reading test puts bytes into a temporary stream, makes a call, and
 * compares both the result and what remains unread, because successive header reads share one
 * stream position and a byte too many or too few would shift the next field. Malformed headers end
 * the process with status 255, so those cases run in a child process.
 */
#include "cb/headertext.h"

#include <cstdio>
#include <string>

#include "testsupport.h"

namespace {

// A read-only stream over the given bytes; closed at the end of the scope.
class Stream {
 public:
  // The rewind does two things: it moves to the first byte, and it provides the repositioning that
  // C requires between writing and reading on the same stream.
  explicit Stream(const std::string& bytes) : file_(std::tmpfile()) {
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    std::rewind(file_);
  }
  ~Stream() { std::fclose(file_); }
  // A copy would hold the same FILE pointer, and the second destructor would close it again.
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  std::FILE* get() const { return file_; }
  // Everything not yet consumed.
  std::string Rest() const {
    // Reads to the end of the file, so a second call returns an empty string. It can be const
    // because the member pointer itself does not change.
    std::string rest;
    int c;
    while ((c = std::fgetc(file_)) != EOF) rest += static_cast<char>(c);
    return rest;
  }

 private:
  std::FILE* file_;
};

}  // namespace

TEST(HeaderText, LineReadKeepsCarriageReturnAndLeavesTheRestOfALongLine) {
  {
    Stream s("VQ CODEBOOK 2.0\r\nnext");
    char field[kHeaderLineSize];
    ReadHeaderLine(s.get(), field);
    EXPECT_EQ(std::string(field), "VQ CODEBOOK 2.0\r");
    EXPECT_EQ(s.Rest(), "next");
  }
  {
    // 79 characters are as many as one call takes. The line feed is then still unread, whereas
    // after a shorter line it is consumed along with the text.
    std::string line79(79, 'a');
    Stream s(line79 + "\nz");
    char field[kHeaderLineSize];
    ReadHeaderLine(s.get(), field);
    EXPECT_EQ(std::string(field), line79);
    EXPECT_EQ(s.Rest(), "\nz");  // the line feed stays in front of what follows
  }
  {
    Stream s("last line without feed");
    char field[kHeaderLineSize];
    ReadHeaderLine(s.get(), field);
    EXPECT_EQ(std::string(field), "last line without feed");
  }
}

TEST(HeaderText, TextLineReportsImmediateEndOfFile) {
  Stream empty("");
  // The old content shows that the call empties the buffer even when there is nothing to read.
  char buffer[kHeaderLineSize] = "junk";
  EXPECT_EQ(ReadTextLine(empty.get(), buffer, kHeaderLineSize), 0);
  EXPECT_EQ(buffer[0], '\0');
  // The explicit length 5 keeps the leading zero byte, at which a plain literal would end. The
  // buffer looks empty here as it does at end of file, so the return value 1 is what tells the two
  // apart.
  Stream zero(std::string("\0abc\n", 5));
  EXPECT_EQ(ReadTextLine(zero.get(), buffer, kHeaderLineSize), 1);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(zero.Rest(), "");  // the whole line was taken
}

TEST(HeaderTextDeathTest, EmptyHeaderLines) {
  EXPECT_EXIT(
      {
        Stream s("");
        char field[kHeaderLineSize];
        ReadHeaderLine(s.get(), field);
      },
      testing::ExitedWithCode(255), Exactly("ERROR: empty header (NULL)\n"));
  // A line whose first byte is zero yields an empty text although bytes were read, and gets its
  // own message. The length 17 is the zero byte, 15 characters and the line feed.
  EXPECT_EXIT(
      {
        Stream s(std::string("\0VQ CODEBOOK 2.0\n", 17));
        char field[kHeaderLineSize];
        ReadHeaderLine(s.get(), field);
      },
      testing::ExitedWithCode(255), Exactly("ERROR: empty header (0x00)\n"));
}

TEST(HeaderText, HeaderIntegersFollowPercentIAndSkipTrailingWhiteSpace) {
  struct Case {
    std::string text;
    int value;
    std::string rest;
  };
  // The prefix selects the base: "010" is octal 8 and "0x10" is 16. White space after the number
  // is consumed across line ends, so "2\nx" leaves "x", but other characters stay, as in "12abc".
  const Case cases[] = {
      {"2\nx", 2, "x"},
      {"  \t\n 17 \r\n\n-", 17, "-"},
      {"010\n", 8, ""},
      {"0x10\n", 16, ""},
      {"0X1f\n", 31, ""},
      {"-010\n", -8, ""},
      {"+7\n", 7, ""},
      {"08\n", 0, "8\n"},  // octal stops at the 8
      {"0xg", 0, "g"},     // "0x" without a hex digit: 0, the x consumed
      {"0x\n5", 0, "5"},
      {"-0x10\n", -16, ""},
      {"2147483647\n", 2147483647, ""},
      {"-2147483648\n", -2147483647 - 1, ""},
      {"-0x80000000\n", -2147483647 - 1, ""},
      {"12abc\n", 12, "abc\n"},
  };
  for (const Case& c : cases) {
    Stream s(c.text);
    EXPECT_EQ(ReadHeaderInteger(s.get(), "X"), c.value) << c.text;
    EXPECT_EQ(s.Rest(), c.rest) << c.text;
  }
}

TEST(HeaderTextDeathTest, HeaderIntegerErrorsNameTheField) {
  // A sign needs a digit directly behind it, so "- 5" holds no integer even though a digit follows
  // later.
  const char* none[] = {"", "   \n", "abc", "-", "- 5", "--\n", "+\n"};
  for (const char* text : none)
    EXPECT_EXIT(
        {
          Stream s(text);
          ReadHeaderInteger(s.get(), "CodebookSize");
        },
        testing::ExitedWithCode(255),
        Exactly("ERROR: Header field CodebookSize: no integer found.\n"))
        << text;
  // The limits are those of a signed 32-bit int: 2147483648 is one above the largest. 0xFFFFFFFF
  // must not wrap to -1, and the long digit strings exceed 64 bits as well.
  const char* range[] = {"2147483648", "-2147483649", "0xFFFFFFFF", "99999999999999999999999999",
                         "0777777777777777777777777"};
  for (const char* text : range)
    EXPECT_EXIT(
        {
          Stream s(text);
          ReadHeaderInteger(s.get(), "TotalFreq");
        },
        testing::ExitedWithCode(255), Exactly("ERROR: Header field TotalFreq: out of range.\n"))
        << text;
}

TEST(HeaderText, PlainScanReportsAndKeepsTrailingWhiteSpace) {
  {
    Stream s("\n  0x2 name\n");
    int v = -1;
    EXPECT_EQ(ScanInteger(s.get(), &v), 1);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(s.Rest(), " name\n");
  }
  const char* unreadable[] = {"", "x", "\n\n", "-", "2147483648", "-99999999999"};
  // Unlike ReadHeaderInteger, the plain scan reports a missing or oversized number by returning 0
  // and leaves the target untouched, which the 77 makes visible.
  for (const char* text : unreadable) {
    Stream s(text);
    int v = 77;
    EXPECT_EQ(ScanInteger(s.get(), &v), 0) << text;
    EXPECT_EQ(v, 77) << text;
  }
}

TEST(HeaderText, PeekAndSeparatorSkip) {
  struct Case {
    std::string text;
    std::string rest;
  };
  const Case cases[] = {
      {"-------------------------------------\nab", "ab"},
      {"---\r\nab", "\nab"},  // CR LF: the carriage return is the byte eaten
      {"xab", "ab"},          // no dashes: one byte is still consumed
      {"--", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    Stream s(c.text);
    // The cast gives the byte as 0 to 255, so that it cannot be confused with the negative EOF,
    // which is expected for an empty stream.
    int first = c.text.empty() ? EOF : static_cast<unsigned char>(c.text[0]);
    EXPECT_EQ(PeekByte(s.get()), first);
    EXPECT_EQ(PeekByte(s.get()), first);  // not consumed
    // A run of dashes is skipped and then one more byte, whatever it is. Reaching the end of the
    // file on the way is no error.
    SkipSeparator(s.get());
    EXPECT_EQ(s.Rest(), c.rest) << c.text;
  }
}

TEST(HeaderText, WrittenSeparatorIsSkippedExactly) {
  std::FILE* f = std::tmpfile();
  WriteSeparator(f);
  // The 'R' must come out next, so the written separator has to end in exactly one byte after its
  // dashes; a second one would be read in its place.
  std::fputs("R", f);
  std::rewind(f);
  SkipSeparator(f);
  EXPECT_EQ(std::fgetc(f), 'R');
  std::fclose(f);
}

TEST(HeaderTextDeathTest, GenerationMethodThatCannotBeReadBack) {
  // These accepted values are checked in the test process itself, where a refusal would end the
  // whole run. 78 characters is the longest length allowed, and a dash matters just at the start.
  CheckWritableGenerationMethod("");
  CheckWritableGenerationMethod(std::string(78, 'g').c_str());
  CheckWritableGenerationMethod("demo - with dash inside");
  EXPECT_EXIT(
      CheckWritableGenerationMethod(std::string(79, 'g').c_str()), testing::ExitedWithCode(255),
      Exactly("ERROR: Generation method too long to be read back (79 characters, at most 78).\n"));
  for (const char* text : {" demo", "\tdemo", "-demo"})
    EXPECT_EXIT(CheckWritableGenerationMethod(text), testing::ExitedWithCode(255),
                Exactly("ERROR: Generation method must not begin with white space or '-'.\n"))
        << text;
  EXPECT_EXIT(CheckWritableGenerationMethod("de\nmo"), testing::ExitedWithCode(255),
              Exactly("ERROR: Generation method must not contain a line feed.\n"));
}
