/*
 * Runs vqconvert for the tests in two ways and builds the input bytes they need. RunVqconvert
 * parses and converts inside the test process, relying on the failure handling installed before
 * the first test; RunProcess starts a real binary and collects its output through two files in the
 * given folder. WorkingFolder and FilesIn let a test use short names and see what a run left
 * behind.
 */
#include "convertsupport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <filesystem>

#include "readers/failure.h"
#include "readers/options.h"
#include "vqconvert/commandline.h"
#include "vqconvert/convert.h"
#include "vqconvert/info.h"

namespace {

// Every test runs with the handling the tool installs: module errors end
// with status 1 and carry the file they came from.
class FailureHandling : public testing::Environment {
 public:
  void SetUp() override { InstallFailureHandling("vqconvert"); }
};
// Registered during static initialization, before the tests start; GoogleTest takes ownership of
// the object.
const testing::Environment* const kFailureHandling =
    testing::AddGlobalTestEnvironment(new FailureHandling);

}  // namespace

void RunVqconvert(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"vqconvert"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  Options options;
  // -1 means there is a run to carry out; on any other result the assertion returns before the
  // half-filled options are used.
  ASSERT_EQ(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), options), -1);
  if (!options.info.empty())
    PrintInfo(options);
  else
    Convert(options);
}

WorkingFolder::WorkingFolder(const std::string& folder)
    : previous_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(folder);
}

// Declared after a TempDir, this object is destroyed first, so the process has left the folder
// before the TempDir goes.
WorkingFolder::~WorkingFolder() { std::filesystem::current_path(previous_); }

std::string LittleEndian32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

std::string NpyFile(const std::string& dict, const std::string& data, int major) {
  const std::size_t prefix = 8 + (major == 1 ? 2 : 4);
  // Rounds magic, version, length field, dict and line feed up to a multiple of 64. For version 1
  // and a dict of 59 characters: 10 + 59 + 1 = 70 becomes 128, so length is 118, with 58 blanks.
  const std::size_t total = (prefix + dict.size() + 1 + 63) / 64 * 64;
  const std::size_t length = total - prefix;
  std::string bytes = "\x93NUMPY";
  bytes += static_cast<char>(major);
  bytes += '\0';
  bytes += LittleEndian32(static_cast<std::uint32_t>(length)).substr(0, major == 1 ? 2 : 4);
  bytes += dict;
  bytes += std::string(length - dict.size() - 1, ' ');
  bytes += '\n';
  return bytes + data;
}

std::string LittleEndianFloat(float value) {
  return LittleEndian32(std::bit_cast<std::uint32_t>(value));
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

ProcessResult RunProcess(const char* binary, const std::vector<std::string>& args,
                         const std::string& folder) {
  // The child opens these paths after its chdir, so folder must be absolute.
  const std::string outfile = folder + "/.stdout";
  const std::string errfile = folder + "/.stderr";
  pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(120);
    int out = open(outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) _exit(121);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(binary)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(binary, argv.data());
    _exit(122);
  }
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  ProcessResult result;
  // A death by signal becomes 128 plus its number, as in a shell: SIGTERM gives 143.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.out = ReadBytes(outfile);
  result.err = ReadBytes(errfile);
  std::remove(outfile.c_str());
  std::remove(errfile.c_str());
  return result;
}
