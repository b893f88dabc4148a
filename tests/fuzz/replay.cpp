// Replays saved inputs through a fuzz target's entry function without libFuzzer:
//   <target>_replay [--max-seconds S] FILE_OR_FOLDER...
// Each folder's files (but hidden ones) are fed in name order. A finding aborts (as under
// libFuzzer). With --max-seconds, an input slower than S seconds fails the replay (for a
// developer's run on a quiet machine); without it no time is measured, and the test
// runner's timeout bounds the run.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void AddInputs(const std::string& path, std::vector<std::string>& inputs) {
  if (!IsFolder(path)) {
    inputs.push_back(path);
    return;
  }
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name[0] == '.') continue;
    if (!IsFolder(path + "/" + name)) names.push_back(path + "/" + name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  inputs.insert(inputs.end(), names.begin(), names.end());
}

}  // namespace

int main(int argc, char** argv) {
  double maxseconds = 0;  // 0: no limit
  std::vector<std::string> inputs;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--max-seconds") == 0 && a + 1 < argc) {
      maxseconds = std::atof(argv[++a]);
      continue;
    }
    AddInputs(argv[a], inputs);
  }
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);

  int slow = 0;
  for (const std::string& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", input.c_str());
      return 2;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::fprintf(stderr, "%s\n", input.c_str());
    const auto start = std::chrono::steady_clock::now();
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (maxseconds > 0 && seconds > maxseconds) {
      std::fprintf(stderr, "SLOW INPUT: %s took %.1f s\n", input.c_str(), seconds);
      ++slow;
    }
  }
  std::fprintf(stderr, "replayed %zu input(s)\n", inputs.size());
  return slow == 0 ? 0 : 1;
}
