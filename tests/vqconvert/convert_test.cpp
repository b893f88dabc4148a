// Whole conversions as the command line runs them: header fields, defaults,
// refusals before anything is written, and outputs that are whole or absent.
#include "vqconvert/convert.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cb/cbfile.h"
#include "convertsupport.h"
#include "readers/formats/content.h"

namespace {

// The header fields of a set in the order WorkedExample writes them as text lines. HeaderOf fills
// this aggregate by position, so two int fields swapped here would still compile and be compared
// under each other's names.
struct Header {
  std::string version;
  int bx, by, size, total, bytes, h6, maxvalue, h8;
  std::string method;
};

// Reads the set through the codebook module and copies out its header fields, so a test can
// compare them without parsing bytes. The two texts become std::string copies before FreeCodebook
// releases the set; path may name a .ts or a .cb.
Header HeaderOf(const char* path) {
  Codebook set;
  ReadCodebook(path, set);
  Header header{set.VersionString, set.BlockSizeX,      set.BlockSizeY,   set.CodebookSize,
                set.TotalFreq,     set.BytesPerElement, set.HeaderValue6, set.MaxValue,
                set.HeaderValue8,  set.GenerationMethod};
  FreeCodebook(set);
  return header;
}

// The 96-byte codebook of the format's worked example, as a training set.
std::string WorkedExample(const char* version) {
  // The header lines are version, block width and height, vector count, TotalFreq, bytes per
  // element, header value 6, MaxValue, header value 8 and generation method, then a line of 37
  // dashes. With the 15-character codebook version that is 77 bytes; the training set version is 4
  // longer.
  std::string bytes =
      std::string(version) + "\n2\n1\n2\n5\n2\n0\n300\n0\ndemo\n" + std::string(37, '-') + "\n";
  // One record: the name ended by a zero byte, the elements at 2 bytes each with the high byte
  // first, then a 4-byte frequency. Here that is "a", 10, 300 (0x012c) and 3. The length is passed
  // because a zero byte would otherwise end the literal.
  bytes += std::string("a\0\x00\x0a\x01\x2c\x00\x00\x00\x03", 10);
  // An unnamed vector keeps the lone zero byte of its empty name, so this record (0, 1, frequency
  // 2) takes 9 bytes and the whole codebook 77 + 10 + 9 = 96.
  bytes += std::string("\0\x00\x00\x00\x01\x00\x00\x00\x02", 9);
  return bytes;
}

}  // namespace

TEST(Convert, TextBecomesTheFormatsWorkedExampleWithEveryHeaderFieldSettable) {
  TempDir dir;
  WorkingFolder here(dir.path());
  WriteBytes("in.csv", "e1,e2,freq,name\n10,300,3,a\n0,1,2,\n");
  // No --block is given: two elements become the 2x1 block the example expects. TotalFreq 5 is the
  // sum of the freq column, 3 + 2.
  RunVqconvert(
      {"in.csv", "ex.cb", "--bytes", "2", "--max-value", "300", "--generation-method", "demo"});
  EXPECT_EQ(ReadBytes("ex.cb"), WorkedExample("VQ CODEBOOK 2.0"));

  // MaxValue 7 lies below the element 300 on purpose: a given value is stored as it stands and not
  // checked against the data. Size and TotalFreq have no option here and still come from the
  // table.
  RunVqconvert({"in.csv", "all.ts", "--bytes", "3", "--max-value", "7", "--generation-method",
                "m x", "--header-value6", "-5", "--header-value8", "9", "--block", "1x2"});
  const Header all = HeaderOf("all.ts");
  EXPECT_EQ(all.version, "VQ TRAINING SET 2.0");
  EXPECT_EQ(std::vector<int>(
                {all.bx, all.by, all.size, all.total, all.bytes, all.h6, all.maxvalue, all.h8}),
            std::vector<int>({1, 2, 2, 5, 3, -5, 7, 9}));
  EXPECT_EQ(all.method, "m x");

  // A .ts/.cb source keeps its fields; options still override them.
  RunVqconvert({"all.ts", "kept.cb"});
  const Header kept = HeaderOf("kept.cb");
  EXPECT_EQ(kept.version, "VQ CODEBOOK 2.0");
  EXPECT_EQ(std::vector<int>({kept.bx, kept.by, kept.bytes, kept.h6, kept.maxvalue, kept.h8}),
            std::vector<int>({1, 2, 3, -5, 7, 9}));
  EXPECT_EQ(kept.method, "m x");
  // Zero and the empty text must count as given options. If they were taken for "not set", the
  // source's -5 and "m x" would survive into over.ts.
  RunVqconvert({"all.ts", "over.ts", "--bytes", "4", "--max-value", "400", "--header-value6", "0",
                "--generation-method", ""});
  const Header over = HeaderOf("over.ts");
  EXPECT_EQ(std::vector<int>({over.bytes, over.h6, over.maxvalue}), std::vector<int>({4, 0, 400}));
  EXPECT_EQ(over.method, "");
}

// The default width is the smallest that holds the data unsigned: 1 byte up to 255, 2 up to 65535,
// 3 up to 16777215, and 4 beyond that or as soon as one element is negative. MaxValue is the
// largest element itself.
TEST(Convert, WidthAndMaxValueComeFromTheDataUnlessGiven) {
  struct Case {
    const char* table;
    int bytes, maxvalue;
  };
  // The pairs 255/256 and 70000/16777216 sit on or past the width limits. The last row has no
  // element above -2, so a search for the maximum that started from 0 would give 0 and fail.
  const Case cases[] = {{"0,255\n", 1, 255},           {"0,256\n", 2, 256}, {"70000,1\n", 3, 70000},
                        {"16777216,0\n", 4, 16777216}, {"-1,5\n", 4, 5},    {"-3,-2\n", 4, -2}};
  for (const Case& c : cases) {
    TempDir dir;
    WorkingFolder here(dir.path());
    WriteBytes("in.csv", c.table);
    RunVqconvert({"in.csv", "out.ts"});
    const Header header = HeaderOf("out.ts");
    EXPECT_EQ(header.bytes, c.bytes) << c.table;
    EXPECT_EQ(header.maxvalue, c.maxvalue) << c.table;
  }
}

// The vector 1 2 stands on three lines with frequency 1 each, so it becomes one vector of
// frequency 3 at the place where it first appeared. The detour through m.csv makes the sums
// readable as text.
TEST(Convert, MergingSumsTheFrequenciesOfEqualVectors) {
  TempDir dir;
  WorkingFolder here(dir.path());
  WriteBytes("in.txt", "1 2\n3 4\n1 2\n1 2\n");
  RunVqconvert({"in.txt", "m.ts", "--merge"});
  RunVqconvert({"m.ts", "m.csv"});
  EXPECT_EQ(ReadBytes("m.csv"), "e1,e2,freq\n1,2,3\n3,4,1\n");
}

TEST(Convert, RefusalsComeBeforeAnythingIsWrittenAndLeaveAnExistingFile) {
  TempDir dir;
  WorkingFolder here(dir.path());
  WriteBytes("out.ts", "old");
  WriteBytes("big.csv", "1,2\n300,4\n");
  // The two frequencies add up to 2147483648, one more than a signed 32-bit TotalFreq can hold,
  // although each fits alone.
  WriteBytes("freq.csv", "x,freq\n1,2147483647\n2,1\n");
  WriteBytes("neg.csv", "1,-2\n");
  // EXPECT_FAILS_WITH runs its statement in a child process, but the child shares this folder.
  // Whatever a refused run wrote would therefore show in the checks of out.ts and of the folder
  // listing below.
  EXPECT_FAILS_WITH(RunVqconvert({"big.csv", "out.ts"}),
                    "vqconvert: out.ts already exists (--force replaces it)\n");
  // From here on --force lifts the refusal of an existing file, so that each run gets as far as
  // the check it is meant to fail.
  EXPECT_FAILS_WITH(RunVqconvert({"big.csv", "out.ts", "--force", "--bytes", "1"}),
                    "vqconvert: big.csv: line 2, column 1: value 300 does not fit 1 byte per "
                    "element (0 to 255)\n");
  EXPECT_FAILS_WITH(
      RunVqconvert({"freq.csv", "out.ts", "--force"}),
      "vqconvert: out.ts: the frequencies add up to 2147483648, beyond the 32-bit TotalFreq\n");
  EXPECT_FAILS_WITH(
      RunVqconvert({"big.csv", "out.ts", "--force", "--block", "3x1"}),
      "vqconvert: big.csv: --block 3x1 makes vectors of 3 elements, but these have 2\n");
  EXPECT_FAILS_WITH(
      RunVqconvert({"big.csv", "out.ts", "--force", "--generation-method=-x"}),
      "vqconvert: out.ts: ERROR: Generation method must not begin with white space or '-'.\n");
  // Without --bytes the negative element selects 4 bytes, so this run succeeds and gives a
  // training set that holds -2. The refusal then has to come from the vectors of a set, with a
  // vector and element number in place of a line and column.
  RunVqconvert({"neg.csv", "neg.ts"});
  EXPECT_FAILS_WITH(
      RunVqconvert({"neg.ts", "out.ts", "--force", "--bytes", "2"}),
      "vqconvert: neg.ts: vector 0, element 1: negative value -2 cannot be stored in 2 "
      "bytes per element, which read back as unsigned (give --bytes 4)\n");
  EXPECT_EQ(ReadBytes("out.ts"), "old");
  EXPECT_EQ(FilesIn("."),
            (std::vector<std::string>{"big.csv", "freq.csv", "neg.csv", "neg.ts", "out.ts"}));
  // The same input with --force and no bad option goes through, which shows that the options, not
  // the file, caused the refusals above.
  RunVqconvert({"big.csv", "out.ts", "--force"});
  EXPECT_EQ(HeaderOf("out.ts").size, 2);
}

// A write that fails midway, as on a full disk, leaves an existing output as it
// was and nothing beside it; the module's message names the output.
TEST(Convert, AFailedWriteOfASetOrPartitioningKeepsTheOldFile) {
  TempDir dir;
  WorkingFolder here(dir.path());
  std::string table, labels;
  // A record of the set takes 7 bytes: an empty name's zero byte, two 1-byte elements and a 4-byte
  // frequency. There must be as many labels as vectors, hence the one loop for both inputs.
  for (int i = 0; i < 3000; ++i) {  // a 21 KB training set, a 6 KB partitioning
    table += std::to_string(i % 256) + "," + std::to_string(i % 7) + "\n";
    labels += std::to_string(i % 5) + "\n";
  }
  WriteBytes("in.csv", table);
  WriteBytes("labels.txt", labels);
  WriteBytes("out.ts", "old");
  WriteBytes("out.pa", "old");
  // In sorted order, as FilesIn returns names; a temporary file left beside the output would add
  // an entry.
  const std::vector<std::string> files{"in.csv", "labels.txt", "out.pa", "out.ts"};
  const struct {
    std::vector<std::string> args;
    std::string output;
  } cases[] = {{{"in.csv", "out.ts", "--force"}, "out.ts"},
               {{"labels.txt", "out.pa", "--training-set", "in.csv", "--force"}, "out.pa"}};
  for (const auto& c : cases) {
    // The limit of 2000 bytes lies below both output sizes, so the write breaks off partway. It is
    // set inside the statement that EXPECT_FAILS_WITH runs in a child process; set in the test
    // itself, it would also stop the successful run further down.
    auto full = [&] {
      LimitFileSize(2000);
      RunVqconvert(c.args);
    };
    EXPECT_FAILS_WITH(full(), "vqconvert: " + c.output + ": ERROR: Couldn't write the file: " +
                                  c.output + " (File too large)\n");
    EXPECT_EQ(ReadBytes(c.output), "old");
    EXPECT_EQ(FilesIn("."), files);
    // The same arguments without the limit must replace the old file, so the failure above was due
    // to the limit alone.
    RunVqconvert(c.args);
    EXPECT_NE(ReadBytes(c.output), "old");
    EXPECT_EQ(FilesIn("."), files);
  }
}

// A pipe or a device cannot be replaced by a file: the module writes it
// directly, the same bytes as a file gets.
TEST(Convert, SetsAndPartitioningsGoToAPipeDirectly) {
  TempDir dir;
  WorkingFolder here(dir.path());
  WriteBytes("in.csv", "1,2\n3,4\n5,6\n");
  WriteBytes("labels.txt", "0\n2\n1\n");
  const struct {
    std::string input, kind;
    std::vector<std::string> options;
  } cases[] = {{"in.csv", "ts", {}}, {"labels.txt", "pa", {"--training-set", "in.csv"}}};
  for (const auto& c : cases) {
    // Both outputs of a case go through the same input and options, so a difference between the
    // pipe and the file can come only from the kind of output. The arguments in more are last: a
    // path under /proc/self/fd has no extension to tell the format, so the pipe needs --to.
    auto run = [&](const std::string& output, std::vector<std::string> more) {
      std::vector<std::string> args{c.input, output};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.insert(args.end(), more.begin(), more.end());
      RunVqconvert(args);
    };
    run("file." + c.kind, {});
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // A few bytes: the pipe holds them all.
    // Not replaced: no --force needed.
    run("/proc/self/fd/" + std::to_string(ends[1]), {"--to", c.kind});
    // read returns 0 at the end of a pipe only when no write end is open. With this one left open,
    // the loop below would wait forever after the last byte.
    close(ends[1]);
    std::string piped;
    char buffer[4096];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) piped.append(buffer, got);
    close(ends[0]);
    EXPECT_EQ(piped, ReadBytes("file." + c.kind)) << c.kind;
  }
  // The list also shows that writing to the pipe created no file in the folder.
  EXPECT_EQ(FilesIn("."), (std::vector<std::string>{"file.pa", "file.ts", "in.csv", "labels.txt"}));
  // A character device likewise, through each writer.
  RunVqconvert({"in.csv", "/dev/null", "--to", "csv"});
  RunVqconvert({"in.csv", "/dev/null", "--to", "ts"});
  RunVqconvert({"labels.txt", "/dev/null", "--to", "pa", "--training-set", "in.csv"});
  // The exemption from --force covers pipes and devices; a regular file that exists is still
  // refused.
  EXPECT_FAILS_WITH(RunVqconvert({"labels.txt", "file.pa", "--training-set", "in.csv"}),
                    "vqconvert: file.pa already exists (--force replaces it)\n");
}

// A set for standard output passes through a private file in $TMPDIR; a
// TMPDIR that names no folder must not fail the run while /tmp can take it.
TEST(Convert, ASetForStandardOutputPassesThroughTmpWhenTmpdirIsUnusable) {
  TempDir dir;
  WorkingFolder here(dir.path());
  WriteBytes("in.csv", "1,2\n3,4\n");
  // The reference: standard output must carry the same bytes as a named file.
  RunVqconvert({"in.csv", "file.ts"});
  const char* saved = std::getenv("TMPDIR");
  // A copy, because the text getenv points to may change once setenv replaces the variable. The
  // null test is kept apart from the text, so that a TMPDIR that was unset is unset again and not
  // left empty.
  const std::string previous = saved != nullptr ? saved : "";
  setenv("TMPDIR", (dir.path() + "/missing").c_str(), 1);
  const Captured c = CaptureOutput([] { RunVqconvert({"in.csv", "-", "--to", "ts"}); });
  // Restored before the expectations, so later tests in this process find the environment as it
  // was whatever the outcome here.
  if (saved != nullptr)
    setenv("TMPDIR", previous.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_EQ(c.out, ReadBytes("file.ts"));
  EXPECT_EQ(c.err, "");
}

TEST(Convert, ModuleMessagesAndWarningsNameTheirFile) {
  TempDir dir;
  WorkingFolder here(dir.path());
  const std::string example = WorkedExample("VQ TRAINING SET 2.0");
  // The training set version makes a header of 81 bytes, and the first record ends at byte 91. A
  // cut at 90 takes the last byte of that record's frequency, so the file ends inside a vector and
  // not between two.
  WriteBytes("cut.ts", example.substr(0, 90));
  EXPECT_FAILS_WITH(RunVqconvert({"cut.ts", "out.csv"}),
                    "vqconvert: cut.ts: ERROR: premature end of file\n");
  std::string wrongtotal = example;
  // The first "\n5\n" in the bytes is the TotalFreq line, as the header lines before it hold 2, 1
  // and 2. The records still add up to 5, and the length is unchanged.
  wrongtotal.replace(wrongtotal.find("\n5\n"), 3, "\n4\n");
  WriteBytes("w.ts", wrongtotal);
  Captured run = CaptureOutput([] { RunVqconvert({"w.ts", "w.csv"}); });
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "vqconvert: w.ts: WARNING: TotalFreq header field = 4 but calculated totalfreq = 5.\n");
  // The mismatch is a warning only: the conversion completes and keeps the frequencies of the
  // records.
  EXPECT_EQ(ReadBytes("w.csv"), "e1,e2,freq,name\n10,300,3,a\n0,1,2,\n");
}

TEST(Convert, ImagesGoToBlocksAndBackAndNeedTheirSizeFromSomewhere) {
  TempDir dir;
  WorkingFolder here(dir.path());
  WriteBytes("in.pgm", "P2 5 3 20 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n");
  // A 5x3 image does not divide into 2x2 blocks; --pad extends it to 6x4, which gives 6 blocks.
  // The generation method records the true size, and that lets the way back drop the padding.
  // MaxValue is the 20 the image declares, not its largest sample 15.
  RunVqconvert({"in.pgm", "b.ts", "--block", "2x2", "--pad"});
  EXPECT_EQ(HeaderOf("b.ts").method, "image 5x3 grey");
  EXPECT_EQ(HeaderOf("b.ts").maxvalue, 20);
  RunVqconvert({"b.ts", "back.pgm"});
  // The comparison is with a direct conversion, not with in.pgm, because the input is in the plain
  // text form and the writer has its own layout.
  RunVqconvert({"in.pgm", "direct.pgm"});
  EXPECT_EQ(ReadBytes("back.pgm"), ReadBytes("direct.pgm"));

  // The table holds the vectors but no header fields, so block, image size and maximum must all be
  // given again to get the same image.
  RunVqconvert({"b.ts", "b.csv"});
  EXPECT_FAILS_WITH(
      RunVqconvert({"b.csv", "x.pgm", "--block", "2x2"}),
      "vqconvert: x.pgm: the image size is unknown: give --image-size WxH (the set does "
      "not record the image it was cut from)\n");
  RunVqconvert(
      {"b.csv", "again.pgm", "--block", "2x2", "--image-size", "5x3", "--max-value", "20"});
  EXPECT_EQ(ReadBytes("again.pgm"), ReadBytes("direct.pgm"));
  // All samples are equal, so the two 2x2 blocks are the same vector and --merge leaves one. Its
  // place in the image is lost, and the count of 1 against 2 reveals that.
  WriteBytes("flat.pgm", "P2 4 2 20 1 1 1 1 1 1 1 1\n");
  RunVqconvert({"flat.pgm", "m.ts", "--merge", "--block", "2x2"});
  EXPECT_FAILS_WITH(RunVqconvert({"m.ts", "y.pgm"}),
                    "vqconvert: y.pgm: 1 vector, but a 4x2 image of 2x2 blocks takes 2 (vectors in "
                    "image order are needed: not merged)\n");
}

TEST(Convert, FormatsWithoutFrequenciesOrNamesSayWhatTheyDrop) {
  TempDir dir;
  WorkingFolder here(dir.path());
  // One vector has frequency 2 and a name, the other frequency 1 and none, so both warnings count
  // 1 of the 2 vectors.
  WriteBytes("in.csv", "e1,freq,name\n1,2,a\n3,1,\n");
  Captured run = CaptureOutput([] { RunVqconvert({"in.csv", "out.npy"}); });
  EXPECT_EQ(run.err,
            "vqconvert: warning: out.npy: npy keeps no frequencies; 1 vector has a frequency other "
            "than 1\n"
            "vqconvert: warning: out.npy: npy keeps no names; 1 vector's name is dropped\n");
}

TEST(Convert, AnImageIsQuantizedByItsNearestCodeVectorsWithItsPsnr) {
  TempDir dir;
  WorkingFolder here(dir.path());
  // Blocks (1, 2, 3, 4) and (9, 9, 9, 11); code vectors (2, 2, 2, 2), (10, 10, 10, 10), (0, 0, 0,
  // 0).
  WriteBytes("in.pgm", "P2 4 2 255 1 2 9 9 3 4 9 11\n");
  WriteBytes("cb.csv", "2,2,2,2\n10,10,10,10\n0,0,0,0\n");
  // Block (1, 2, 3, 4) is at squared distance 1 + 0 + 1 + 4 = 6 from the twos, against 30 from the
  // zeros. Block (9, 9, 9, 11) is at 4 from the tens. The zeros win no block but still count among
  // the 3 code vectors reported.
  Captured run = CaptureOutput([] {
    RunVqconvert({"in.pgm", "q.pgm", "--codebook", "cb.csv", "--block", "2x2"});
  });
  // The header takes 11 bytes and the samples 8. They are stored row by row, so each row has two
  // samples of the left block and then two of the right.
  EXPECT_EQ(ReadBytes("q.pgm"), std::string("P5\n4 2\n255\n\x02\x02\x0a\x0a\x02\x02\x0a\x0a", 19));
  // Squared errors 6 and 4 over 8 samples.
  char expected[160];
  // (6 + 4) / 8 = 1.25 per sample, with a peak of 255 from the image: 10 log10(65025 / 1.25),
  // about 47.16 dB.
  std::snprintf(
      expected, sizeof expected,
      "vqconvert: in.pgm: PSNR %.4f dB (MSE 1.2500 per sample; 2 blocks, 3 code vectors)\n",
      10 * std::log10(255.0 * 255.0 / 1.25));
  EXPECT_EQ(run.err, expected);
  EXPECT_FAILS_WITH(RunVqconvert({"in.pgm", "r.pgm", "--codebook", "cb.csv", "--block", "1x1"}),
                    "vqconvert: cb.csv: code vectors of 4 elements, but 1x1 blocks of in.pgm make "
                    "vectors of 1\n");
}

TEST(Convert, TrainingSetsRoundTripTheEdgeValuesOfEveryWidth) {
  struct Case {
    const char* table;
    int bytes;
  };
  // Each table holds the smallest and the largest value of its width. Widths 1 to 3 are unsigned,
  // so 65535 must not come back as -1; width 4 is signed and spans the whole int range.
  const Case cases[] = {{"0,255\n255,0\n", 1},
                        {"0,65535\n1,2\n", 2},
                        {"0,16777215\n16777214,1\n", 3},
                        {"-2147483648,2147483647\n-1,0\n", 4}};
  for (const Case& c : cases) {
    TempDir dir;
    WorkingFolder here(dir.path());
    WriteBytes("in.csv", c.table);
    RunVqconvert({"in.csv", "out.ts", "--bytes", std::to_string(c.bytes)});
    EXPECT_EQ(HeaderOf("out.ts").bytes, c.bytes);
    // Passing through a .cb covers the writing and reading of both kinds of set. With no names and
    // all frequencies 1 the table gets no heading line, so it can equal the input exactly.
    RunVqconvert({"out.ts", "back.cb"});
    RunVqconvert({"back.cb", "back.csv"});
    EXPECT_EQ(ReadBytes("back.csv"), c.table) << c.bytes;
  }
}

// On Linux a folder can be opened for reading and only the read fails, so a reader that checks the
// open alone would take it for an empty file. The cases reach the folder as main input, through
// --info, and as the file of -t or -c.
TEST(Convert, AFolderWhereAFileBelongsIsADirectory) {
  TempDir dir;
  WorkingFolder here(dir.path());
  for (const char* name : {"d.ts", "d.csv", "d.npy", "d.pgm", "d.pa", "d.labels"})
    ASSERT_EQ(mkdir(name, 0700), 0);
  WriteBytes("t.csv", "1,2\n3,4\n");
  WriteBytes("i.pgm", "P2 2 2 255 1 2 3 4\n");
  const struct {
    std::vector<std::string> args;
    const char* folder;
  } cases[] = {
      {{"d.ts", "o.csv"}, "d.ts"},
      {{"d.csv", "o.ts"}, "d.csv"},
      {{"--info", "d.npy"}, "d.npy"},
      {{"--info", "d.ts"}, "d.ts"},
      {{"--info", "d.pgm"}, "d.pgm"},
      {{"--info", "d.pa"}, "d.pa"},
      {{"-t", "d.ts", "t.csv", "o.pa"}, "d.ts"},
      {{"-t", "t.csv", "d.pa", "o.labels"}, "d.pa"},
      {{"-t", "t.csv", "d.labels", "o.pa"}, "d.labels"},
      {{"-c", "d.ts", "i.pgm", "o.pgm"}, "d.ts"},
  };
  for (const auto& c : cases)
    EXPECT_FAILS_WITH(RunVqconvert(c.args),
                      "vqconvert: " + std::string(c.folder) + ": cannot read: Is a directory\n")
        << c.args[0] << " " << c.args[1];
}

TEST(Convert, ANamedPipeIsReadOnceAndWhole) {
  // The look at an input's first bytes (is it what its extension says?) must
  // not open a pipe: an open lets a writer that waits in its own open (as a
  // shell's redirection does) go on and write to a reader that goes away.
  TempDir dir;
  const std::string example = WorkedExample("VQ TRAINING SET 2.0");
  for (const std::string name : {"in.ts", "in.csv"}) {
    const std::string fifo = dir.file(name);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string bytes = name == "in.ts" ? example : "10,300\n0,1\n";
    // The writer needs its own thread because its open blocks until vqconvert opens the other end.
    // The signal mask belongs to this thread alone; with SIGPIPE blocked, a reader that leaves
    // early cannot kill the test process.
    std::thread writer([&] {
      sigset_t pipesignal;
      sigemptyset(&pipesignal);
      sigaddset(&pipesignal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipesignal, nullptr);  // a reader gone: a failed write
      const int fd = open(fifo.c_str(), O_WRONLY);       // waits for a reader
      if (fd >= 0 && write(fd, bytes.data(), bytes.size()) < 0) {
      }
      if (fd >= 0) close(fd);
    });
    const pid_t child = fork();
    if (child == 0) {
      // A pending alarm survives exec, so it limits vqconvert itself to 20 seconds. SIGALRM then
      // ends it by a signal, which the WIFEXITED check reports instead of the test hanging.
      alarm(20);  // a reader left waiting for a writer that is gone
      if (chdir(dir.path().c_str()) != 0) _exit(120);
      execl(VQCONVERT_BINARY, "vqconvert", name.c_str(), (name + ".out.csv").c_str(),
            static_cast<char*>(nullptr));
      _exit(122);
    }
    int status = 0;
    waitpid(child, &status, 0);
    writer.join();
    ASSERT_TRUE(WIFEXITED(status)) << name << ": the reader waited in vain";
    EXPECT_EQ(WEXITSTATUS(status), 0) << name;
  }
  // The whole content must arrive: bytes read for a first look and then lost would make both
  // tables differ.
  EXPECT_EQ(ReadBytes(dir.file("in.ts.out.csv")), "e1,e2,freq,name\n10,300,3,a\n0,1,2,\n");
  EXPECT_EQ(ReadBytes(dir.file("in.csv.out.csv")), "10,300\n0,1\n");
}

TEST(Convert, AnInputWhoseContentContradictsItsExtensionIsNamedForWhatItIs) {
  TempDir dir;
  WorkingFolder here(dir.path());
  const std::string ts = WorkedExample("VQ TRAINING SET 2.0");
  const std::string cb = WorkedExample("VQ CODEBOOK 2.0");
  // The length keeps the final zero byte, at which the literal would otherwise end.
  const std::string gzip("\x1f\x8b\x08\x00", 4);
  const std::string npy =
      NpyFile("{'descr': '<i4', 'fortran_order': False, 'shape': (1, 1), }", LittleEndian32(7));
  const struct {
    const char* name;
    std::string bytes;
    const char* refusal;  // null: taken as named
  } cases[] = {
      {"a.csv", ts, "a.csv: looks like a training set; name it .ts or give --from ts"},
      {"a.dat", ts, "a.dat: looks like a training set; name it .ts or give --from ts"},
      {"a.ts", "VQ PARTITIONING 2.0\n",
       "a.ts: looks like a partitioning; name it .pa or give --from pa"},
      {"a.txt", npy, "a.txt: looks like a NumPy array; name it .npy or give --from npy"},
      {"a.fvecs", npy, "a.fvecs: looks like a NumPy array; name it .npy or give --from npy"},
      {"a.pgm", "\x89PNG\r\n\x1a\n",
       "a.pgm: looks like a PNG image; name it .png or give --from png"},
      {"a.csv", gzip, "a.csv: looks like gzip data; name it .csv.gz or give --from csv.gz"},
      {"a.npy", gzip,
       "a.npy: looks like gzip data; decompress it first (npy files are read uncompressed)"},
      {"a.ts", cb, nullptr},
      {"a.pgm", "P6 1 1 255\n", nullptr},
      {"a.csv", "1,2\n", nullptr},
  };
  for (const auto& c : cases) {
    WriteBytes(c.name, c.bytes);
    if (c.refusal != nullptr)
      EXPECT_FAILS_WITH(FormatOfInput(c.name, "--from"),
                        "vqconvert: " + std::string(c.refusal) + "\n");
    else
      EXPECT_EQ(FormatOfInput(c.name, "--from").format, FormatOfName(c.name).format) << c.name;
    // Several cases share a name, so the file goes before the next one is written.
    std::remove(c.name);
  }
  // A file no option names the format of (--training-set, --codebook): the
  // hint names the extension only.
  WriteBytes("a.csv", ts);
  EXPECT_FAILS_WITH(FormatOfInput("a.csv", nullptr),
                    "vqconvert: a.csv: looks like a training set; name it .ts\n");
  WriteBytes("a.csv", gzip);
  EXPECT_FAILS_WITH(FormatOfInput("a.csv", nullptr),
                    "vqconvert: a.csv: looks like gzip data; name it .csv.gz\n");
}
