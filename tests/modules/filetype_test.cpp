#include "cb/filetype.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cb/cbfile.h"
#include "cb/codebook.h"
#include "memctrl/memctrl.h"
#include "owners.h"
#include "testsupport.h"

namespace {

constexpr std::size_t kNameSize = 80;

const std::string kTs = "VQ TRAINING SET 2.0\n";
const std::string kCb = "VQ CODEBOOK 2.0\n";
const std::string kPa = "VQ PARTITIONING 2.0\n";

struct Result {
  int type;
  std::string name;
};

// Runs the search for the name within dir, reporting the name relative to dir.
Result Determine(const TempDir& dir, const std::string& name, int order) {
  char field[kNameSize];
  std::string full = dir.file(name);
  std::strcpy(field, full.c_str());
  int type = DetermineCBFileTypeConsideringOrder(field, order, kNameSize);
  std::string found = field;
  return {type, found.substr(dir.path().size() + 1)};
}

}  // namespace

TEST(FileType, RecognizeVersionstr) {
  struct Case {
    const char* text;
    int type;
  };
  const Case cases[] = {
      {"VQ CODEBOOK", 2},
      {"VQ CODEBOOK 2.0", 2},
      {"VQ CODEBOOKS and more", 2},
      {"vq codebook 2.0", 0},
      {" VQ CODEBOOK 2.0", 0},
      {"VQ CODE", 0},
      {"VQ TRAINING SET 1.0", 1},
      {"VQ TRAINING SE", 0},
      {"VQ PARTITIONING 2.0", 3},
      {"VQ PARTITIONING", 3},
      {"", 0},
      {"VQ CODEBOOK\r", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(RecognizeVersionstr(c.text), c.type) << c.text;
}

namespace {

// The files of a folder, the name and order searched, and what is found.
struct SearchCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;
  std::string name;
  int order;
  int type;
  std::string found;
};

const std::vector<SearchCase> kSearchCases = {
    {"unchanged name, any order", {{"x", kCb}}, "x", 0, 2, "x"},
    {"unchanged name with an extension", {{"x.pa", kCb}, {"x.pa.cb", kTs}}, "x.pa", 231, 2, "x.pa"},
    {"order 12", {{"x.ts", kTs}, {"x.cb", kCb}}, "x", 12, 1, "x.ts"},
    {"order 231", {{"x.ts", kTs}, {"x.cb", kCb}}, "x", 231, 2, "x.cb"},
    {"only x.pa, order 12", {{"x.pa", kPa}}, "x", 12, 0, "x"},
    {"only x.pa, order 231", {{"x.pa", kPa}}, "x", 231, 3, "x.pa"},
    {"kind from the content", {{"x.ts", kCb}}, "x", 1, 2, "x.ts"},
    {"name with extension is every candidate",
     {{"x.dat.ts", kTs}, {"x.ts", kTs}},
     "x.dat",
     231,
     0,
     "x.dat"},
    {"unrecognised x beside x.ts", {{"x", "something else\n"}, {"x.ts", kTs}}, "x", 12, 1, "x.ts"},
    {"empty x beside x.cb", {{"x", ""}, {"x.cb", kCb}}, "x", 231, 2, "x.cb"},
    {"x beginning with a zero byte", {{"x", std::string("\0VQ CODEBOOK", 12)}}, "x", 2, 0, "x"},
    {"order 14, x.ts present", {{"x.ts", kTs}}, "x", 14, 1, "x.ts"},
    {"nothing there", {}, "x", 123, 0, "x"},
    {"unrecognised everywhere", {{"x.ts", "VQ nothing\n"}, {"x.cb", ""}}, "x", 12, 0, "x"},
    {"first line beyond 79 bytes",
     {{"x.cb", "VQ CODEBOOK" + std::string(200, ' ') + "\n"}},
     "x",
     2,
     2,
     "x.cb"},
    {"extension in a folder name", {{"d.e/x.cb", kCb}}, "d.e/x", 2, 2, "d.e/x.cb"},
};

}  // namespace

TEST(FileType, SearchTable) {
  for (const SearchCase& c : kSearchCases) {
    TempDir dir;
    for (const auto& [file, bytes] : c.files) {
      if (file.find('/') != std::string::npos)
        std::system(("mkdir -p '" + dir.file(file.substr(0, file.find('/'))) + "'").c_str());
      WriteBytes(dir.file(file), bytes);
    }
    SCOPED_TRACE(c.what);
    BalanceGuard balance;
    Result r = Determine(dir, c.name, c.order);
    EXPECT_EQ(r.type, c.type);
    EXPECT_EQ(r.name, c.found);
  }
}

TEST(FileTypeDeathTest, InvalidPriorityOrder) {
  struct Case {
    int order;
    std::vector<std::string> files;
  };
  const Case cases[] = {{14, {}},      {0, {}},        {-1, {}},
                        {4, {"x.ts"}}, {15, {"x.ts"}}, {-12, {"x.ts"}}};
  for (const Case& c : cases) {
    TempDir dir;
    for (const std::string& f : c.files) WriteBytes(dir.file(f), "VQ nothing\n");
    WriteBytes(dir.file("x"), "unrecognised\n");
    EXPECT_EXIT(Determine(dir, "x", c.order), testing::ExitedWithCode(255),
                Exactly("ERROR: invalid priority order in DetermineCBFileTypeConsideringOrder: " +
                        std::to_string(c.order) + "\n"))
        << c.order;
  }
}

TEST(FileTypeDeathTest, CandidateThatDoesNotFitIsRefused) {
  TempDir dir;
  std::string name = dir.file("x");
  std::vector<char> field(name.size() + 3, '\0');  // one short of ".ts" and the terminator
  std::strcpy(field.data(), name.c_str());
  EXPECT_EXIT(DetermineCBFileTypeConsideringOrder(field.data(), 1, field.size()),
              testing::ExitedWithCode(255),
              Exactly("ERROR: File name too long (at most " + std::to_string(field.size() - 1) +
                      " characters): " + name + ".ts\n"));
  // With room for the extension the search proceeds.
  WriteBytes(dir.file("x.ts"), kTs);
  std::vector<char> roomy(name.size() + 4, '\0');
  std::strcpy(roomy.data(), name.c_str());
  EXPECT_EQ(DetermineCBFileTypeConsideringOrder(roomy.data(), 1, roomy.size()), 1);
  EXPECT_EQ(std::string(roomy.data()), name + ".ts");
}

// A name that exists but cannot be read is never passed over for the next
// candidate, which would put another file in its place. Tests may run as root,
// whom a mode of 000 does not stop: the child then drops to an unprivileged
// user first. A folder exists but cannot be read as a file, for anyone.
TEST(FileTypeDeathTest, AnUnreadableNameEndsTheSearch) {
  struct Case {
    const char* what;
    const char* unreadable;  // made a folder, or a file of mode 000
    bool folder;
    const char* name;
  };
  const Case cases[] = {
      {"candidate x.ts a folder, x.cb beside it", "x.ts", true, "x"},
      {"the name itself a folder", "x", true, "x"},
      {"candidate x.ts unreadable, x.cb beside it", "x.ts", false, "x"},
      {"the name itself unreadable, x.ts beside it", "x", false, "x"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    chmod(dir.path().c_str(), 0755);  // searchable by the unprivileged user
    WriteBytes(dir.file("x.cb"), kCb);
    if (std::string(c.unreadable) != "x.ts") WriteBytes(dir.file("x.ts"), kTs);
    std::string path = dir.file(c.unreadable);
    if (c.folder) {
      mkdir(path.c_str(), 0755);
    } else {
      WriteBytes(path, kTs);
      chmod(path.c_str(), 0);
    }
    const std::string reason = c.folder ? "Is a directory" : "Permission denied";
    EXPECT_EXIT(
        {
          if (!c.folder && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            std::abort();
          Determine(dir, c.name, 12);
        },
        testing::ExitedWithCode(255),
        Exactly("ERROR: Cannot read the file: " + path + ": " + reason + "\n"))
        << c.what;
  }
}

// A pipe or a FIFO is read once, however often its name is opened: the type
// recognition and the reader see the same bytes, and a FIFO with one writer
// never blocks the second open. Run in a child with an alarm, so that a
// regression fails the test instead of hanging it.
TEST(FileTypeDeathTest, PipesAndFifosServeTheRecognitionAndTheReaderAlike) {
  TempDir dir;
  Codebook made;
  CreateNewTrainingSet(made, 4000, 4, 4, 1, 0, 255, 0, "piped");
  for (int i = 0; i < 4000; ++i) {
    for (int k = 0; k < 16; ++k) made.Book[i].Vector[k] = (i * 7 + k) % 256;
    made.Book[i].Freq = 1 + i % 3;
  }
  WriteCodebook(dir.file("set.ts").c_str(), made, 0);
  FreeCodebook(made);
  const std::string bytes = ReadBytes(dir.file("set.ts"));
  ASSERT_GT(bytes.size(), 65536u);  // more than a pipe holds at once
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  // Recognised, then read twice (the same name for both sets of a run).
  auto check = [](const std::string& name) {
    char field[kNameSize];
    std::strcpy(field, name.c_str());
    if (DetermineCBFileTypeConsideringOrder(field, 12, kNameSize) != kFileTypeTrainingSet ||
        name != field) {
      std::fprintf(stderr, "not recognised: %s\n", field);
      std::exit(1);
    }
    for (int pass = 0; pass < 2; ++pass) {
      Codebook set;
      ReadCodebook(field, set);
      if (set.CodebookSize != 4000 || set.Book[3999].Vector[15] != (3999 * 7 + 15) % 256 ||
          set.Book[3999].Freq != 1 || std::strcmp(set.GenerationMethod, "piped") != 0) {
        std::fprintf(stderr, "pass %d read other bytes\n", pass);
        std::exit(1);
      }
      FreeCodebook(set);
    }
    checkmemory();
    std::exit(0);
  };
  EXPECT_EXIT(
      {
        alarm(20);
        PipeFeeder feeder(fifo, bytes);
        check(fifo);
      },
      testing::ExitedWithCode(0), Exactly(""));
  EXPECT_EXIT(
      {
        alarm(20);
        int ends[2];
        if (pipe(ends) != 0) std::abort();
        PipeFeeder feeder(ends[1], bytes);
        check("/dev/fd/" + std::to_string(ends[0]));
      },
      testing::ExitedWithCode(0), Exactly(""));
}
