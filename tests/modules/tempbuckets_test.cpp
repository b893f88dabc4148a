#include "file/tempbuckets.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "file/safewriteregistry.h"
#include "owners.h"
#include "testsupport.h"

namespace {

std::vector<std::string> EntriesOf(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  for (dirent* entry; dir != nullptr && (entry = readdir(dir)) != nullptr;) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (dir != nullptr) closedir(dir);
  return names;
}

// Points TMPDIR at a folder of the test's own while it lives.
class InTemporaryFolder {
 public:
  InTemporaryFolder() {
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) old_ = old;
    had_ = old != nullptr;
    setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  ~InTemporaryFolder() {
    if (had_) {
      setenv("TMPDIR", old_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::string old_;
  bool had_ = false;
};

// Bucket b gets the bytes b, b + 1, ... of every append, `appends` appends of
// `size` bytes.
void Fill(TemporaryBuckets& buckets, int appends, int size) {
  for (int a = 0; a < appends; ++a) {
    for (int b = 0; b < buckets.Count; ++b) {
      std::string bytes(static_cast<std::size_t>(size), '\0');
      for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>(b + a * size + i);
      AppendToBucket(buckets, b, bytes.data(), size);
    }
  }
}

// The files of the buckets that spill leave the folder as soon as they are
// made; the bytes read back are those appended.
TEST(TemporaryBuckets, SpillToRemovedFilesAndReadBackWhole) {
  InTemporaryFolder folder;
  BalanceGuard balance;
  const struct {
    int appends;
    int size;
    bool spills;
  } cases[] = {{10, 100, false}, {300, 100, true}, {3, 9000, true}};
  for (const auto& c : cases) {
    TemporaryBuckets buckets;
    CreateTemporaryBuckets(buckets, 3, 3 * 4096, "test-purpose");
    Fill(buckets, c.appends, c.size);
    EXPECT_EQ(BucketsSpilled(buckets), c.spills);
    EXPECT_TRUE(EntriesOf(folder.dir().path()).empty());
    for (int b = 0; b < 3; ++b) {
      const std::int64_t n = BucketBytes(buckets, b);
      ASSERT_EQ(n, static_cast<std::int64_t>(c.appends) * c.size);
      std::string back(static_cast<std::size_t>(n), '\0');
      ReadBucket(buckets, b, 0, n, back.data());
      for (std::int64_t i = 0; i < n; ++i) ASSERT_EQ(back[i], static_cast<char>(b + i)) << i;
      // A part that straddles the file and the buffer.
      if (!c.spills) continue;
      const std::int64_t at = buckets.Buckets[b].FileBytes - 2;
      std::string part(5, '\0');
      ReadBucket(buckets, b, at, 5, part.data());
      EXPECT_EQ(part, back.substr(static_cast<std::size_t>(at), 5));
    }
    FreeTemporaryBuckets(buckets);
    EXPECT_TRUE(EntriesOf(folder.dir().path()).empty());
  }
}

// How a child that spills a bucket and then ends (as `end` makes it) leaves
// the folder; status gets how it ended.
std::vector<std::string> AfterAChild(const InTemporaryFolder& folder, void (*end)(), int& status) {
  const pid_t child = fork();
  if (child == 0) {
    const rlimit nocore{0, 0};
    setrlimit(RLIMIT_CORE, &nocore);
    InstallTemporaryFileCleanup();
    TemporaryBuckets buckets;
    CreateTemporaryBuckets(buckets, 2, 8192, "child");
    Fill(buckets, 100, 100);
    end();
    _exit(0);
  }
  waitpid(child, &status, 0);
  return EntriesOf(folder.dir().path());
}

TEST(TemporaryBuckets, NoExitLeavesAFileBehind) {
  InTemporaryFolder folder;
  int status = 0;
  EXPECT_TRUE(AfterAChild(
                  folder, [] { raise(SIGTERM); }, status)
                  .empty());
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(AfterAChild(
                  folder, [] { std::exit(3); }, status)
                  .empty());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
  // Beyond any handler.
  EXPECT_TRUE(AfterAChild(
                  folder, [] { raise(SIGKILL); }, status)
                  .empty());
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// Writes beyond a file-size limit, which the kernel fails as a full disk.
void FillAFullDisk() {
  InstallTemporaryFileCleanup();
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{8192, 8192};
  setrlimit(RLIMIT_FSIZE, &limit);
  TemporaryBuckets buckets;
  CreateTemporaryBuckets(buckets, 1, 4096, "full");
  Fill(buckets, 400, 100);
}

TEST(TemporaryBucketsDeathTest, AFullDiskEndsTheRunWithAMessage) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  InTemporaryFolder folder;
  EXPECT_EXIT(FillAFullDisk(), testing::ExitedWithCode(255),
              "^ERROR: Couldn't write the temporary file .*/vqstat-full-[0-9]+-.{6} \\(File too "
              "large\\)\n$");
  // The child's own folder of the test (made in TMPDIR, its scope never left)
  // stays; no file of the buckets does.
  for (const std::string& name : EntriesOf(folder.dir().path())) {
    EXPECT_TRUE(EntriesOf(folder.dir().file(name)).empty()) << name;
    EXPECT_NE(name.rfind("vqstat-", 0), 0u) << name;
  }
}

}  // namespace
