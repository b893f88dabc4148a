// The reader decodes the records that lie whole in its buffer in bulk and
// reads the one crossing the buffer's end on its own: a malformed record after
// many good ones, wherever it falls against the buffer's ends, is reported as
// a record read on its own is.
#include <string>

#include "cb/cbfile.h"
#include "file/blockreader.h"
#include "testsupport.h"

namespace {

// A version 2 file of count records of 3 one-byte elements, names of every
// length up to 79 among them, then the bytes of a last record, bad.
std::string FileWithBadLast(int count, const std::string& last) {
  std::string text = "VQ CODEBOOK 2.0\n3\n1\n" + std::to_string(count + 1) + "\n0\n1\n0\n255\n0\n" +
                     std::string(37, '-') + "\n";
  for (int i = 0; i < count; ++i) {
    text += std::string(static_cast<std::size_t>(i % 5 == 0 ? i % 80 : 0), 'a');
    text += '\0';
    text += std::string{static_cast<char>(i), 2, 3};
    text += std::string("\0\0\0\1", 4);
  }
  return text + last;
}

}  // namespace

TEST(CbFileBulkDeathTest, ABadRecordAfterGoodOnesIsReportedAsOnItsOwn) {
  TempDir dir;
  const std::string longname(80, 'n');
  struct Case {
    const char* what;
    std::string last;
    std::string message;
  };
  const Case cases[] = {
      {"80-byte name", longname + std::string("\0\1\2\3\0\0\0\1", 8),
       "ERROR: Too long vector name:\n" + longname + "\nMaximum is 80 characters.\n"},
      {"end inside the name", "abc", "ERROR: premature end of file\n"},
      {"end inside the elements", std::string("xy\0\1", 4), "ERROR: premature end of file\n"},
      {"end inside the frequency", std::string("\0\1\2\3\0\0", 6),
       "ERROR: premature end of file\n"},
  };
  for (const Case& c : cases) {
    for (int count : {1, 150, 1000}) {
      WriteBytes(dir.file("bad"), FileWithBadLast(count, c.last));
      for (std::int64_t capacity : {128, 131, 1000, 0}) {
        EXPECT_EXIT(
            {
              BlockReader::SetMaximumCapacity(capacity);
              Codebook set;
              ReadCodebook(dir.file("bad").c_str(), set);
            },
            testing::ExitedWithCode(255), Exactly(c.message))
            << c.what << ", " << count << " good records, capacity " << capacity;
      }
    }
  }
}
