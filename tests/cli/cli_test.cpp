// Command-line cases: every folder under cases/ is one run of the built tool.
// A folder holds 'args' (one argument per line), input files under 'files/'
// (copied into a fresh temporary folder, where the tool runs), and the expected
// 'stdout', 'stderr' (absent: empty) and 'status' (absent: 0), compared byte for
// byte. A case may instead hold 'stdout-device', whose first line names a
// device that receives standard output (/dev/full: every write fails); it has
// no 'stdout' then.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(CLI_CASES_DIR)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Arguments(const fs::path& file) {
  std::vector<std::string> args;
  std::istringstream lines(ReadFile(file));
  for (std::string line; std::getline(lines, line);) args.push_back(line);
  return args;
}

struct Outcome {
  std::string out;
  std::string err;
  int status;
};

// Runs the tool in folder with the arguments; stdout and stderr go to files
// beside the folder so that they never mix with the inputs, or stdout to the
// device when one is named.
Outcome RunTool(const fs::path& folder, const fs::path& outputs,
            const std::vector<std::string>& args, const std::string& device) {
  const fs::path outfile = outputs / "stdout";
  const fs::path errfile = outputs / "stderr";
  pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(120);
    int out = device.empty() ? open(outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                             : open(device.c_str(), O_WRONLY);
    int err = open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) _exit(121);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("VQSTAT"));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VQSTAT_BINARY, argv.data());
    _exit(122);
  }
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  Outcome run;
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  run.out = ReadFile(outfile);
  run.err = ReadFile(errfile);
  return run;
}

class CliCase : public testing::TestWithParam<std::string> {};

TEST_P(CliCase, MatchesExpectedOutput) {
  const fs::path source = fs::path(CLI_CASES_DIR) / GetParam();
  ASSERT_TRUE(fs::exists(source / "args")) << "case without args";
  std::string device;
  if (fs::exists(source / "stdout-device")) {
    std::istringstream lines(ReadFile(source / "stdout-device"));
    std::getline(lines, device);
    ASSERT_FALSE(device.empty()) << "stdout-device names no device";
    ASSERT_FALSE(fs::exists(source / "stdout")) << "stdout of a case that writes to a device";
  } else {
    ASSERT_TRUE(fs::exists(source / "stdout")) << "case without stdout";
  }
  char pattern[] = "/tmp/vqstat_cli_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path scratch = pattern;
  const fs::path work = scratch / "work";
  fs::create_directory(work);
  if (fs::exists(source / "files")) {
    fs::copy(source / "files", work, fs::copy_options::recursive);
  }

  const Outcome run = RunTool(work, scratch, Arguments(source / "args"), device);
  const std::string status =
      fs::exists(source / "status") ? ReadFile(source / "status") : std::string("0\n");
  const std::string err =
      fs::exists(source / "stderr") ? ReadFile(source / "stderr") : std::string();
  if (device.empty()) {
    EXPECT_EQ(run.out, ReadFile(source / "stdout"));
  }
  EXPECT_EQ(run.err, err);
  EXPECT_EQ(std::to_string(run.status) + "\n", status);
  fs::remove_all(scratch);
}

std::string CaseTestName(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, CliCase, testing::ValuesIn(CaseNames()), CaseTestName);

}  // namespace
