/*
 * Gives tests a scratch directory, whole-file byte access, process limits and threads that feed
 * pipes. The output redirection and the limits change the whole process and are not undone here,
 * so they suit a child process. Both PipeFeeder constructors hand their descriptor to Feed on a
 * thread of their own, which the destructor joins.
 */
#include "testsupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

TempDir::TempDir() {
  // mkdtemp overwrites the six X characters in place, so it needs a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "vqtest.XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  if (made == nullptr) std::abort();
  path_ = made;
}

TempDir::~TempDir() {
  // The error_code overload reports a failed removal without throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void StdoutToStderr() {
  // Text still buffered must go to the old destination before descriptor 1 is replaced.
  std::fflush(stdout);
  dup2(2, 1);
}

std::vector<std::string> EntriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

void LimitFileSize(std::uint64_t bytes) {
  // The signal's default action would kill the process; ignored, an oversized write fails with
  // EFBIG instead.
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{bytes, bytes};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::abort();
}
bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

void LimitAddressSpace(std::size_t megabytes) {
  // AddressSanitizer reserves a huge range of address space for its shadow memory, so a limit
  // would break it.
  if (UnderAddressSanitizer()) return;
  // Megabytes to bytes: 512 << 20 is 536870912.
  rlimit limit{megabytes << 20, megabytes << 20};
  setrlimit(RLIMIT_AS, &limit);
}

namespace {

using Deadline = std::chrono::steady_clock::time_point;

// Blocks SIGPIPE for the calling thread only: a write after the reader has gone then fails with
// EPIPE, which ends Feed's loop.
void BlockPipeSignal() {
  sigset_t pipesignal;
  sigemptyset(&pipesignal);
  sigaddset(&pipesignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipesignal, nullptr);
}

void Feed(int fd, const std::string& bytes, Deadline deadline) {
  int flags = fcntl(fd, F_GETFL);
  // A blocking write to a full pipe could outlast the deadline.
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::size_t done = 0;
  while (done < bytes.size() && std::chrono::steady_clock::now() < deadline) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      // Waits at most 100 ms for room, so the deadline is checked again even if nobody reads.
      pollfd wait{fd, POLLOUT, 0};
      poll(&wait, 1, 100);
    } else {
      break;
    }
  }
  // Closing on every path gives the reader its end of file, even after a partial write.
  close(fd);
}

}  // namespace

PipeFeeder::PipeFeeder(const std::string& fifo, std::string bytes)
    : thread_([fifo, bytes = std::move(bytes)] {
        BlockPipeSignal();
        Deadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int fd;
        // A non-blocking open of a FIFO for writing fails with ENXIO until a reader has it open,
        // so it is retried each millisecond; any other error gives up.
        while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
          if (errno != ENXIO || std::chrono::steady_clock::now() > deadline) return;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Feed(fd, bytes, deadline);
      }) {}

PipeFeeder::PipeFeeder(int writeend, std::string bytes)
    : thread_([writeend, bytes = std::move(bytes)] {
        BlockPipeSignal();
        Feed(writeend, bytes, std::chrono::steady_clock::now() + std::chrono::seconds(20));
      }) {}

PipeFeeder::~PipeFeeder() { thread_.join(); }
