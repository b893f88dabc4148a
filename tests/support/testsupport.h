// Small helpers shared by the unit tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// A fresh temporary folder, removed with its contents at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Full path of a file in the folder.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
// Names of the entries of a folder, sorted.
std::vector<std::string> EntriesOf(const std::string& folder);

// Makes every write of this process that reaches beyond bytes into a regular
// file fail with EFBIG (SIGXFSZ ignored), as a full disk fails a write: for a
// death-test child. The child's captured standard error is such a file too, so
// keep its messages below the limit.
void LimitFileSize(std::uint64_t bytes);

// Sends standard output to standard error, so a death test can check what a
// dying statement printed on standard output.
void StdoutToStderr();

// Captured output of a statement that returns normally.
struct Captured {
  std::string out;
  std::string err;
};
template <typename F>
Captured CaptureOutput(F&& statement) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  statement();
  Captured c;
  c.out = testing::internal::GetCapturedStdout();
  c.err = testing::internal::GetCapturedStderr();
  return c;
}

// Death-test matcher for an exact stderr text.
inline testing::Matcher<const std::string&> Exactly(const std::string& text) {
  return testing::Eq(text);
}
