// Command-line cases: every folder under cases/<subject>/ is one run of a built tool.
// A folder holds 'args' (one argument per line), its inputs (its own under
// 'files/', shared ones named in 'fixtures', both in readable sources that
// casefiles.h describes; made in a fresh temporary folder, where the tool
// runs), and the expected 'stdout' (or 'stdout.bytes', its bytes as escaped
// text, for a binary output), 'stderr' (absent: empty) and 'status', compared
// byte for byte. A case may instead hold 'stdout-device', whose first
// line names a device that receives standard output (/dev/full: every write
// fails); it has no 'stdout' then. Optional: 'stdin', bytes fed to the tool's
// standard input through a pipe (absent: /dev/null; a shared input may be fed
// instead, named with the path '-' in 'fixtures'), and 'memory-limit', the
// address space in megabytes the run may use (not applied under the address
// sanitizer, whose shadow memory needs far more), 'file-size-limit', the
// largest file in bytes the run may write (RLIMIT_FSIZE: a write beyond it
// fails as on a full disk), 'interrupt', a signal (SIGINT, SIGTERM) sent to
// the run once a new entry appears in its folder (the output it begins before
// it reads; within ten seconds in any case), its standard input then kept open
// so that it waits for more, and 'files-after', the names in the run's folder
// when it has ended, one a line, sorted (hidden ones included): what a failed
// or stopped run leaves. A run that takes more than a minute is stopped. A
// file 'tool' names the tool ("vqconvert", "vqeval"); absent, the case runs
// vqstat.
//
// With VQ_CLI_RANKS=n (n from 1) in the environment, every case of vqstat
// runs vqstat-mpi on n ranks instead, through mpirun, against the same
// expected bytes. mpirun hands a rank's standard output on through a pipe of
// its own and takes the signals itself, so the cases of a full output device
// and of an interrupt are skipped then.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "casefiles.h"
#include "cb/cbfile.h"
#include "cb/codebook.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(CLI_CASES_DIR)) {
    if (entry.is_regular_file() && entry.path().filename() == "args") {
      names.push_back(entry.path().parent_path().lexically_relative(CLI_CASES_DIR).string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Arguments(const fs::path& file) {
  std::vector<std::string> args;
  std::istringstream lines(ReadBytes(file));
  for (std::string line; std::getline(lines, line);) args.push_back(line);
  return args;
}

struct Outcome {
  std::string out;
  std::string err;
  int status;
};

constexpr unsigned kSecondsPerRun = 60;

struct Input {
  bool piped = false;
  std::string bytes;             // fed through a pipe when piped
  long memorylimitmb = 0;        // 0: none
  long long filesizelimit = -1;  // -1: none
  int interrupt = 0;             // the signal sent once the run made an entry; 0: none
  std::string device;            // receives standard output when not empty
  // Variables set in the run's environment (a null value: removed from it).
  std::vector<std::pair<const char*, const char*>> environment;
};

// The binary and program name a case runs; ranks > 0: vqstat-mpi on that
// many ranks, through mpirun.
struct Tool {
  const char* binary;
  const char* name;
  int ranks = 0;
};

// The ranks of VQ_CLI_RANKS, 0 when unset.
int RanksOfRuns() {
  const char* text = std::getenv("VQ_CLI_RANKS");
  return text == nullptr || *text == '\0' ? 0 : std::atoi(text);
}

Tool ToolOf(const fs::path& source) {
  if (!fs::exists(source / "tool")) {
#ifdef VQSTAT_MPI_BINARY
    if (RanksOfRuns() > 0) return Tool{MPIRUN_BINARY, "mpirun", RanksOfRuns()};
#else
    if (RanksOfRuns() > 0) ADD_FAILURE() << "VQ_CLI_RANKS is set, but vqstat-mpi was not built";
#endif
    return Tool{VQSTAT_BINARY, "VQSTAT"};
  }
  std::string name = ReadBytes(source / "tool");
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
  if (name == "vqconvert") return Tool{VQCONVERT_BINARY, "vqconvert"};
  if (name == "vqeval") return Tool{VQEVAL_BINARY, "vqeval"};
  ADD_FAILURE() << "unknown tool " << name;
  return Tool{VQSTAT_BINARY, "VQSTAT"};
}

std::size_t EntriesIn(const fs::path& folder) {
  std::size_t count = 0;
  for (auto it = fs::directory_iterator(folder); it != fs::directory_iterator(); ++it) ++count;
  return count;
}

// Sends the signal to the run once its folder holds an entry more than at its
// start, or after ten seconds.
void InterruptOnceBegun(pid_t child, const fs::path& folder, int signal) {
  const std::size_t before = EntriesIn(folder);
  for (int waited = 0; waited < 1000 && EntriesIn(folder) == before; ++waited) usleep(10000);
  kill(child, signal);
}

std::string FilesAfter(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  return text;
}

int SignalOfName(const std::string& text) {
  if (text.rfind("SIGINT", 0) == 0) return SIGINT;
  if (text.rfind("SIGTERM", 0) == 0) return SIGTERM;
  ADD_FAILURE() << "unknown signal " << text;
  return SIGTERM;
}

// What goes before a case's arguments: for vqstat-mpi on ranks > 0, mpirun's
// options and the program. mpirun's notes on a status other than 0 stay off
// standard error (--quiet); the runs of CI are root's; shared memory works
// without the kernel's copies between processes, which containers may forbid
// (Open MPI then writes its complaints on standard error).
std::vector<std::string> MpirunWords(int ranks) {
#ifdef VQSTAT_MPI_BINARY
  if (ranks > 0) {
    return {"--quiet",
            "--allow-run-as-root",
            "--oversubscribe",
            "--bind-to",
            "none",
            "--mca",
            "btl_vader_single_copy_mechanism",
            "none",
            "-np",
            std::to_string(ranks),
            VQSTAT_MPI_BINARY};
  }
#endif
  (void)ranks;
  return {};
}

// In the child: sets up the run's streams, limits and environment in folder,
// then becomes the tool. Never returns.
[[noreturn]] void ExecTool(const Tool& tool, const fs::path& folder, const fs::path& outputs,
                           const std::vector<std::string>& args, const Input& input,
                           const int* pipeends) {
  alarm(kSecondsPerRun);  // kept across exec: a hanging run ends with SIGALRM
  if (chdir(folder.c_str()) != 0) _exit(120);
  const fs::path outfile = outputs / "stdout";
  const fs::path errfile = outputs / "stderr";
  int out = input.device.empty() ? open(outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                 : open(input.device.c_str(), O_WRONLY);
  int err = open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int in = input.piped ? pipeends[0] : open("/dev/null", O_RDONLY);
  if (out < 0 || err < 0 || in < 0) _exit(121);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  if (input.piped) {
    close(pipeends[0]);
    close(pipeends[1]);
  }
  if (input.memorylimitmb > 0 && !UnderAddressSanitizer()) {
    rlimit limit{static_cast<rlim_t>(input.memorylimitmb) << 20,
                 static_cast<rlim_t>(input.memorylimitmb) << 20};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(123);
  }
  if (input.filesizelimit >= 0) {
    rlimit limit{static_cast<rlim_t>(input.filesizelimit),
                 static_cast<rlim_t>(input.filesizelimit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
  }
  for (const auto& [name, value] : input.environment) {
    if (value != nullptr ? setenv(name, value, 1) != 0 : unsetenv(name) != 0) _exit(124);
  }
  std::vector<std::string> words = MpirunWords(tool.ranks);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(tool.name));
  for (const auto& a : words) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(tool.binary, argv.data());
  _exit(122);
}

// A child of its own feeds the pipe, so that a tool that stops reading early
// only ends the feeder (SIGPIPE) and never blocks this process; with hold it
// keeps the pipe open until it is ended. Returns its id.
pid_t FeedPipe(const std::string& bytes, int writeend, bool hold) {
  pid_t feeder = fork();
  if (feeder == 0) {
    alarm(kSecondsPerRun);
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(writeend, bytes.data() + done, bytes.size() - done);
      if (n <= 0) _exit(0);
      done += static_cast<std::size_t>(n);
    }
    if (hold) pause();
    _exit(0);
  }
  return feeder;
}

// Runs the tool in folder with the arguments; stdout and stderr go to files
// beside the folder so that they never mix with the inputs, or stdout to the
// device when one is named.
Outcome RunTool(const Tool& tool, const fs::path& folder, const fs::path& outputs,
                const std::vector<std::string>& args, const Input& input) {
  int pipeends[2] = {-1, -1};
  if (input.piped && pipe(pipeends) != 0) return {"", "pipe failed", -1};
  pid_t child = fork();
  if (child == 0) ExecTool(tool, folder, outputs, args, input, pipeends);
  pid_t feeder = -1;
  if (input.piped) {
    close(pipeends[0]);
    feeder = FeedPipe(input.bytes, pipeends[1], input.interrupt != 0);
    close(pipeends[1]);
  }
  if (input.interrupt != 0) InterruptOnceBegun(child, folder, input.interrupt);
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  if (feeder > 0) {
    if (input.interrupt != 0) kill(feeder, SIGTERM);
    waitpid(feeder, nullptr, 0);
  }
  Outcome run;
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  run.out = ReadBytes(outputs / "stdout");
  run.err = ReadBytes(outputs / "stderr");
  return run;
}

// The case's inputs of a run beside its files: standard input, limits, its
// own environment (one NAME=VALUE a line, kept in settings, which input
// points into) and the interrupt.
void ReadCaseInput(const fs::path& source, const fs::path& madeinput,
                   std::vector<std::string>& settings, Input& input) {
  if (fs::exists(source / "stdin") || fs::exists(madeinput)) {
    ASSERT_FALSE(fs::exists(source / "stdin") && fs::exists(madeinput)) << "two standard inputs";
    input.piped = true;
    input.bytes = ReadBytes(fs::exists(madeinput) ? madeinput : source / "stdin");
  }
  if (fs::exists(source / "memory-limit"))
    input.memorylimitmb = std::stol(ReadBytes(source / "memory-limit"));
  if (fs::exists(source / "environment")) {
    std::istringstream lines(ReadBytes(source / "environment"));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) settings.push_back(line);
    }
    for (std::string& setting : settings) {
      const auto equals = setting.find('=');
      ASSERT_NE(equals, std::string::npos) << "environment line without =: " << setting;
      setting[equals] = '\0';
      input.environment.emplace_back(setting.c_str(), setting.c_str() + equals + 1);
    }
  }
  if (fs::exists(source / "file-size-limit"))
    input.filesizelimit = std::stoll(ReadBytes(source / "file-size-limit"));
  if (fs::exists(source / "interrupt")) {
    input.interrupt = SignalOfName(ReadBytes(source / "interrupt"));
    input.piped = true;
  }
}

class CliCase : public testing::TestWithParam<std::string> {};

TEST_P(CliCase, MatchesExpectedOutput) {
  const fs::path source = fs::path(CLI_CASES_DIR) / GetParam();
  ASSERT_TRUE(fs::exists(source / "args")) << "case without args";
  std::string device;
  if (fs::exists(source / "stdout-device")) {
    std::istringstream lines(ReadBytes(source / "stdout-device"));
    std::getline(lines, device);
    ASSERT_FALSE(device.empty()) << "stdout-device names no device";
    ASSERT_FALSE(fs::exists(source / "stdout") || fs::exists(source / "stdout.bytes"))
        << "stdout of a case that writes to a device";
  } else {
    ASSERT_NE(fs::exists(source / "stdout"), fs::exists(source / "stdout.bytes"))
        << "a case needs one of stdout and stdout.bytes";
  }
  const Tool tool = ToolOf(source);
  if (tool.ranks > 0 && (!device.empty() || fs::exists(source / "interrupt")))
    GTEST_SKIP() << "mpirun stands between the ranks and the output device or the signal";
  char pattern[] = "/tmp/vqstat_cli_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path scratch = pattern;
  const fs::path work = scratch / "work";
  fs::create_directory(work);
  const fs::path madeinput = scratch / "stdin";
  const std::string unmade =
      MakeCaseFiles(source, CLI_FIXTURES_DIR, work, madeinput, VQCONVERT_BINARY);
  if (!unmade.empty()) fs::remove_all(scratch);
  ASSERT_EQ(unmade, "") << "the case's inputs were not made";

  Input input;
  input.device = device;
  std::vector<std::string> settings;
  ASSERT_NO_FATAL_FAILURE(ReadCaseInput(source, madeinput, settings, input));
  const Outcome run = RunTool(tool, work, scratch, Arguments(source / "args"), input);
  ASSERT_TRUE(fs::exists(source / "status")) << "case without status";
  const std::string status = ReadBytes(source / "status");
  const std::string err =
      fs::exists(source / "stderr") ? ReadBytes(source / "stderr") : std::string();
  if (device.empty() && fs::exists(source / "stdout")) {
    EXPECT_EQ(run.out, ReadBytes(source / "stdout"));
  } else if (device.empty()) {
    std::string expected, error;
    ASSERT_TRUE(DecodeEscapedText(ReadBytes(source / "stdout.bytes"), expected, error)) << error;
    EXPECT_EQ(run.out, expected);
  }
  EXPECT_EQ(run.err, err);
  EXPECT_EQ(std::to_string(run.status) + "\n", status);
  if (fs::exists(source / "files-after")) {
    EXPECT_EQ(FilesAfter(work), ReadBytes(source / "files-after"));
  }
  fs::remove_all(scratch);
}

// With OMP_DISPLAY_ENV=verbose the OpenMP runtime shows its settings on
// standard error as it is set up, once per run (a program holds one runtime,
// and one started again is so before any library is set up), with the spin
// count it waits with (0: asleep).
TEST(ThreadWaits, AsleepUnlessTheEnvironmentSaysHow) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload != nullptr && std::strstr(preload, "vgpreload") != nullptr)
    GTEST_SKIP() << "under valgrind the tool keeps the runtime's waits";
  const struct {
    const char* policy;     // OMP_WAIT_POLICY
    const char* spincount;  // GOMP_SPINCOUNT
    bool asleep;
  } cases[] = {
      {nullptr, nullptr, true},
      {"active", nullptr, false},
      {"passive", nullptr, true},
      {nullptr, "1234", false},
  };
  char pattern[] = "/tmp/vqstat_cli_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path scratch = pattern;
  for (const auto& c : cases) {
    Input input;
    input.environment = {{"OMP_DISPLAY_ENV", "verbose"},
                         {"OMP_WAIT_POLICY", c.policy},
                         {"GOMP_SPINCOUNT", c.spincount}};
    const Outcome run = RunTool(Tool{VQSTAT_BINARY, "VQSTAT"}, scratch, scratch, {}, input);
    std::vector<std::string> shown;
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) {
      const auto at = line.find("GOMP_SPINCOUNT = ");
      if (at != std::string::npos) shown.push_back(line.substr(at + 17));
    }
    if (shown.empty()) GTEST_SKIP() << "this OpenMP runtime shows no spin count";
    const std::string what = std::string("OMP_WAIT_POLICY ") + (c.policy ? c.policy : "unset") +
                             ", GOMP_SPINCOUNT " + (c.spincount ? c.spincount : "unset");
    ASSERT_EQ(shown.size(), 1u) << what;
    EXPECT_EQ(shown[0] == "'0'", c.asleep) << what << ": " << shown[0];
    if (c.spincount != nullptr) {
      std::string given = "'";
      given += c.spincount;
      given += '\'';
      EXPECT_EQ(shown[0], given) << what;
    }
  }
  fs::remove_all(scratch);
}

// libhwy asks for its timer's resolution as it loads; the dynamic linker's
// report of its bindings (LD_DEBUG=bindings, the GNU C library's) shows each
// tool answering that question itself, so no run pays the library's
// calibration.
TEST(StartUp, ToolsAnswerLibhwysTimerQuestion) {
  constexpr const char* kSymbol = "`_ZN3hwy8platform15TimerResolutionEv'";
  char pattern[] = "/tmp/vqstat_cli_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path scratch = pattern;
  for (const Tool& tool : {Tool{VQSTAT_BINARY, "VQSTAT"}, Tool{VQCONVERT_BINARY, "vqconvert"},
                           Tool{VQEVAL_BINARY, "vqeval"}}) {
    Input input;
    input.environment = {{"LD_DEBUG", "bindings"}};
    const Outcome run = RunTool(tool, scratch, scratch, {"--version"}, input);
    std::vector<std::string> bindings;
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);)
      if (line.find(kSymbol) != std::string::npos) bindings.push_back(line);
    if (run.err.find("binding file") == std::string::npos)
      GTEST_SKIP() << "this dynamic linker reports no bindings";
    if (bindings.empty()) GTEST_SKIP() << "this libhwy asks for no timer resolution";
    // The program is named by the name it was started with.
    const std::string definer = std::string(" to ") + tool.name + " [0]: ";
    for (const std::string& line : bindings)
      EXPECT_NE(line.find(definer), std::string::npos) << line;
  }
  fs::remove_all(scratch);
}

// The escaped text of the malformed fixtures: every byte as written, lines
// joined without their ends, comments passed over.
TEST(CaseFiles, EscapedTextDecodes) {
  const struct {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"VQ 2.0\\n\n12\\n\n", "VQ 2.0\n12\n"},
      {"# a comment\nab\n  # not one\n", "ab  # not one"},
      {"\\x00\\x7f\\xFF\\0\\t\\r\\\\", std::string("\x00\x7f\xff\0\t\r\\", 7)},
      {"\\x00{3}A\\x41{1}{2}", std::string("\0\0\0AA{2}", 8)},
      {"\\x23 starts a line\n", "# starts a line"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string bytes, error;
    EXPECT_TRUE(DecodeEscapedText(c.text, bytes, error)) << c.text << ": " << error;
    EXPECT_EQ(bytes, c.bytes) << c.text;
  }
  for (const std::string bad :
       {"\\q", "ab\\", "\\x4", "\\xg0", "\\x41{}", "\\x41{12", "\\x41{1x}", "\\x41{1234567890}"}) {
    std::string bytes, error;
    EXPECT_FALSE(DecodeEscapedText(bad, bytes, error)) << bad;
    EXPECT_NE(error, "") << bad;
  }
}

#ifdef VQSTAT_MPI_BINARY
// The ranks of a job, by process id: the processes whose parent is the job's
// mpirun, rank r at [r] (their OMPI_COMM_WORLD_RANK); 0 for a rank not found.
std::vector<pid_t> RanksOfJob(pid_t mpirun, int ranks) {
  std::vector<pid_t> found(static_cast<std::size_t>(ranks), 0);
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (!std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::istringstream stat(ReadBytes(entry.path() / "stat"));
    std::string pid, command, state;
    pid_t parent = 0;
    if (!(stat >> pid >> command >> state >> parent) || parent != mpirun) continue;
    // The variables, each ended by a zero byte.
    const std::string environ = '\0' + ReadBytes(entry.path() / "environ");
    const std::string variable = std::string(1, '\0') + "OMPI_COMM_WORLD_RANK=";
    const auto at = environ.find(variable);
    if (at == std::string::npos) continue;
    const int r = std::atoi(environ.c_str() + at + variable.size());
    if (r >= 0 && r < ranks) found[static_cast<std::size_t>(r)] = std::stoi(name);
  }
  return found;
}

// A training set of random 8-bit vectors of 16 elements.
void WriteRandomSet(const fs::path& path, int count, unsigned seed) {
  Codebook set;
  CreateNewTrainingSet(set, count, 4, 4, 1, 0, 255, 0, "random");
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < 16; ++k) {
      seed = seed * 1103515245u + 12345u;
      set.Book[i].Vector[k] = static_cast<int>(seed >> 24);
    }
    set.Book[i].Freq = 1;
  }
  set.TotalFreq = count;
  WriteCodebook(path.c_str(), set, 1);
  FreeCodebook(set);
}

// One rank killed while the job computes: the job ends with a status other
// than 0 and without the report (in one-line mode its line end), and within
// the runner's minute.
TEST(Ranks, KilledRankEndsTheJobWithoutReport) {
  char pattern[] = "/tmp/vqstat_cli_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path scratch = pattern;
  // Seconds of work for each rank with the reference search on one thread.
  WriteRandomSet(scratch / "large.ts", 300000, 1);
  WriteRandomSet(scratch / "large.cb", 4096, 2);
  Input input;
  input.environment = {{"OMP_NUM_THREADS", "1"}, {"VQ_SEARCH", "reference"}};
  const Tool tool{MPIRUN_BINARY, "mpirun", 3};
  const pid_t child = fork();
  if (child == 0) ExecTool(tool, scratch, scratch, {"-Q0", "large.ts", "large.cb"}, input, nullptr);
  std::vector<pid_t> ranks;
  for (int waited = 0; waited < 2000; ++waited) {
    ranks = RanksOfJob(child, 3);
    if (std::count(ranks.begin(), ranks.end(), 0) == 0) break;
    usleep(10000);
  }
  ASSERT_NE(ranks[1], 0) << "rank 1 never started";
  usleep(300000);  // into the reading or the search
  kill(ranks[1], SIGKILL);
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  ASSERT_TRUE(WIFEXITED(wstatus)) << "mpirun ended by signal " << WTERMSIG(wstatus);
  EXPECT_NE(WEXITSTATUS(wstatus), 0);
  EXPECT_EQ(ReadBytes(scratch / "stdout").find('\n'), std::string::npos)
      << ReadBytes(scratch / "stdout");
  fs::remove_all(scratch);
}
#endif

std::string CaseTestName(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, CliCase, testing::ValuesIn(CaseNames()), CaseTestName);

}  // namespace
