// Times the phases of a run of the tool before its search, in the tool's order,
// through the same module calls: reading both sets, counting the duplicates of
// the training set, the partitioning set-up, counting the duplicates of the
// codebook. One line per phase: its name, seconds, and a count where it has one.
//
//   readphases <training-set> <codebook>
//
// With --against-cat, reading one set against cat of its file, side by side:
// repetition after repetition, cat as a process of its own (started and
// waited for, output to /dev/null), the file read whole in this process as
// cat reads it (128 KB at a time), ReadCodebook on all threads, the serial
// reader it replaced, and the release of the set on all threads and one node
// after another, and the duplicate count of the set read. Those reads are
// made again and again in one process, so the blocks they take are mostly
// ones released before; as the tool reads, the first read of a fresh
// process (its blocks fresh from the system, their pages cleared by the
// kernel as they are first written) is timed apart, in a process started for
// it, after the start of its threads. The medians, then reading against cat.
//
//   readphases --against-cat [--reps N] <training-set>
//   readphases --read-once shares|serial <training-set>   (the fresh process)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cb/cbfile.h"
#include "cb/codebook.h"
#include "cb/partition.h"
#include "memctrl/memctrl.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int Phases(const char* trainingsetname, const char* codebookname) {
  Codebook trainingset;
  Codebook codebook;
  Partitioning partitioning;

  auto start = Clock::now();
  ReadCodebook(trainingsetname, trainingset);
  std::printf("read-training-set %.6f %d\n", SecondsSince(start), trainingset.CodebookSize);
  start = Clock::now();
  ReadCodebook(codebookname, codebook);
  std::printf("read-codebook %.6f %d\n", SecondsSince(start), codebook.CodebookSize);
  start = Clock::now();
  const int tsduplicates = DuplicatesInCodebook(trainingset);
  std::printf("duplicates-training-set %.6f %d\n", SecondsSince(start), tsduplicates);
  start = Clock::now();
  CreateNewPartitioning(partitioning, trainingset, codebook.CodebookSize);
  std::printf("partitioning %.6f\n", SecondsSince(start));
  start = Clock::now();
  const int cbduplicates = DuplicatesInCodebook(codebook);
  std::printf("duplicates-codebook %.6f %d\n", SecondsSince(start), cbduplicates);

  FreeCodebook(trainingset);
  FreeCodebook(codebook);
  FreePartitioning(partitioning);
  checkmemory();
  return 0;
}

// cat name > /dev/null, as a process of its own, start to end.
double CatProcess(const char* name) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char cat[] = "cat";
  char* argv[] = {cat, const_cast<char*>(name), nullptr};
  const auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) != 0) {
    std::perror("cat");
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = SecondsSince(start);
  posix_spawn_file_actions_destroy(&actions);
  return seconds;
}

// The file read whole through read(2), 128 KB at a time, into one buffer.
double RawRead(const char* name, std::vector<char>& buffer) {
  const auto start = Clock::now();
  const int descriptor = open(name, O_RDONLY);
  std::int64_t total = 0;
  for (ssize_t n; (n = read(descriptor, buffer.data(), buffer.size())) > 0;) total += n;
  close(descriptor);
  const double seconds = SecondsSince(start);
  if (total == 0) std::fprintf(stderr, "empty file\n");
  return seconds;
}

// The release as it was: node after node on one thread.
void FreeNodeByNode(Codebook& set) {
  for (int i = 0; i < set.AllocatedSize; ++i) FreeNode(set.Book[i]);
  deallocate(set.Book);
  set.Book = nullptr;
  set.AllocatedSize = set.CodebookSize = 0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// As the tool reads: the first read of a fresh process, every block fresh
// from the system. The threads are started first (an empty parallel step),
// so that the read is timed apart from their start. Prints both, in seconds.
int ReadOnce(const char* how, const char* name) {
  auto start = Clock::now();
#pragma omp parallel
  {
    volatile int started = 1;
    (void)started;
  }
  const double threads = SecondsSince(start);
  Codebook set;
  start = Clock::now();
  if (std::strcmp(how, "serial") == 0)
    ReadCodebookSerially(name, set);
  else
    ReadCodebook(name, set);
  const double read = SecondsSince(start);
  FreeCodebook(set);
  checkmemory();
  std::printf("%.6f %.6f\n", threads, read);
  return 0;
}

// ReadOnce in a process of its own: its thread start and read.
std::pair<double, double> FreshProcess(const char* how, const char* name) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return {0, 0};
  self[length] = '\0';
  const std::string command = std::string("'") + self + "' --read-once " + how + " '" + name + "'";
  std::FILE* child = popen(command.c_str(), "r");
  double threads = 0, read = 0;
  if (child == nullptr || std::fscanf(child, "%lf %lf", &threads, &read) != 2)
    std::fprintf(stderr, "the fresh process failed\n");
  if (child != nullptr) pclose(child);
  return {threads, read};
}

enum Column {
  kCat,
  kRaw,
  kShares,
  kSerial,
  kFreshShares,
  kFreshSerial,
  kThreadStart,
  kRelease,
  kReleaseSerial,
  kDuplicates,
  kColumns
};
const char* const kLabels[] = {
    "cat-process",  "read-raw",     "read-in-shares", "read-serial",    "fresh-in-shares",
    "fresh-serial", "thread-start", "release-shares", "release-serial", "duplicates"};

// One repetition of every column; returns the duplicate count.
int Repetition(const char* name, std::vector<char>& buffer,
               std::vector<std::vector<double>>& times) {
  times[kCat].push_back(CatProcess(name));
  times[kRaw].push_back(RawRead(name, buffer));
  const auto [threads, fresh] = FreshProcess("shares", name);
  times[kThreadStart].push_back(threads);
  times[kFreshShares].push_back(fresh);
  times[kFreshSerial].push_back(FreshProcess("serial", name).second);
  Codebook set;
  auto start = Clock::now();
  ReadCodebook(name, set);
  times[kShares].push_back(SecondsSince(start));
  start = Clock::now();
  FreeCodebook(set);
  times[kRelease].push_back(SecondsSince(start));
  start = Clock::now();
  ReadCodebookSerially(name, set);
  times[kSerial].push_back(SecondsSince(start));
  start = Clock::now();
  const int duplicates = DuplicatesInCodebook(set);
  times[kDuplicates].push_back(SecondsSince(start));
  start = Clock::now();
  FreeNodeByNode(set);
  times[kReleaseSerial].push_back(SecondsSince(start));
  return duplicates;
}

int AgainstCat(const char* name, int reps) {
  std::vector<std::vector<double>> times(kColumns);
  std::vector<char> buffer(128 << 10);
  CatProcess(name);  // the file into the page cache
  int duplicates = 0;
  for (int rep = 0; rep < reps; ++rep) duplicates = Repetition(name, buffer, times);
  checkmemory();
  std::vector<double> median(kColumns);
  for (int c = 0; c < kColumns; ++c) {
    median[c] = Median(times[c]);
    std::printf("%-16s %.6f s (median of %d)\n", kLabels[c], median[c], reps);
  }
  std::printf("(%d duplicates)\n", duplicates);
  std::printf("read-in-shares / cat-process   %.2fx (target: at most 1.5x)\n",
              median[kShares] / median[kCat]);
  std::printf("read-serial / cat-process      %.2fx\n", median[kSerial] / median[kCat]);
  std::printf("fresh-in-shares / cat-process  %.2fx (fresh-serial: %.2fx)\n",
              median[kFreshShares] / median[kCat], median[kFreshSerial] / median[kCat]);
  std::printf("read-in-shares / read-raw      %.2fx\n", median[kShares] / median[kRaw]);
  std::printf("release-shares / release-serial %.2fx\n", median[kRelease] / median[kReleaseSerial]);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 4 && std::strcmp(argv[1], "--read-once") == 0) return ReadOnce(argv[2], argv[3]);
  if (argc >= 3 && std::strcmp(argv[1], "--against-cat") == 0) {
    int reps = 21;
    int at = 2;
    if (argc == 5 && std::strcmp(argv[2], "--reps") == 0) {
      reps = std::max(1, std::atoi(argv[3]));
      at = 4;
    }
    if (at == argc - 1) return AgainstCat(argv[at], reps);
  }
  if (argc != 3 || argv[1][0] == '-') {
    std::fprintf(stderr,
                 "Usage: readphases <training-set> <codebook>\n"
                 "       readphases --against-cat [--reps N] <training-set>\n");
    return 2;
  }
  return Phases(argv[1], argv[2]);
}
