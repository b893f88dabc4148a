// Small helpers shared by the unit tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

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

bool UnderAddressSanitizer();

// Limits the address space of a death-test child to the megabytes given (not
// under the address sanitizer, whose shadow memory needs far more), so that an
// allocation out of proportion to the input ends in an out-of-memory report.
void LimitAddressSpace(std::size_t megabytes);

// Feeds bytes into a named pipe, or into the write end of a pipe, from a
// thread of this process, so that no helper process can outlive a failing test
// and keep the test runner waiting. Every wait is bounded: a named pipe is
// opened without blocking and retried until a reader has opened it, and a full
// pipe is waited on only until a deadline of 20 seconds. SIGPIPE is blocked in
// the thread, so a reader that closes early shows as a failed write and the
// thread gives up. The write end is closed when the bytes are written.
class PipeFeeder {
 public:
  PipeFeeder(const std::string& fifo, std::string bytes);
  // Takes over the write end of a pipe.
  PipeFeeder(int writeend, std::string bytes);
  ~PipeFeeder();
  PipeFeeder(const PipeFeeder&) = delete;
  PipeFeeder& operator=(const PipeFeeder&) = delete;

 private:
  std::thread thread_;
};
