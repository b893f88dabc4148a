// Command-line cases: every folder under cases/ is one run of a built tool.
// A folder holds 'args' (one argument per line), input files under 'files/'
// (copied into a fresh temporary folder, where the tool runs), and the expected
// 'stdout', 'stderr' (absent: empty) and 'status' (absent: 0), compared byte for
// byte. A file 'tool' names the tool ("vqconvert"); absent, the case runs vqstat.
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

// The binary and program name a case runs.
struct Tool {
  const char* binary;
  const char* name;
};
Tool ToolOf(const fs::path& source) {
  if (!fs::exists(source / "tool")) return Tool{VQSTAT_BINARY, "VQSTAT"};
  std::string name = ReadFile(source / "tool");
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
  if (name == "vqconvert") return Tool{VQCONVERT_BINARY, "vqconvert"};
  ADD_FAILURE() << "unknown tool " << name;
  return Tool{VQSTAT_BINARY, "VQSTAT"};
}

// Runs the tool in folder with the arguments; stdout and stderr go to files
// beside the folder so that they never mix with the inputs.
Outcome RunTool(const Tool& tool, const fs::path& folder, const fs::path& outputs,
            const std::vector<std::string>& args) {
  const fs::path outfile = outputs / "stdout";
  const fs::path errfile = outputs / "stderr";
  pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(120);
    int out = open(outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) _exit(121);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(tool.name));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(tool.binary, argv.data());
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
  ASSERT_TRUE(fs::exists(source / "stdout")) << "case without stdout";
  char pattern[] = "/tmp/vqstat_cli_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path scratch = pattern;
  const fs::path work = scratch / "work";
  fs::create_directory(work);
  if (fs::exists(source / "files")) {
    fs::copy(source / "files", work, fs::copy_options::recursive);
  }

  const Outcome run = RunTool(ToolOf(source), work, scratch, Arguments(source / "args"));
  const std::string status =
      fs::exists(source / "status") ? ReadFile(source / "status") : std::string("0\n");
  const std::string err =
      fs::exists(source / "stderr") ? ReadFile(source / "stderr") : std::string();
  EXPECT_EQ(run.out, ReadFile(source / "stdout"));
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
