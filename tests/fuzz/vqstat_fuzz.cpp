// The whole tool on two fuzzed files and fuzzed arguments. The input is three
// parts separated by the line "#FILE#": the arguments, one per line, then the
// contents of the files one.ts and two.cb in a private folder. A name argument
// is taken inside that folder ('/' becomes '_', so no other file is reached).
// Every run must end normally or through the modules' exit, with every block
// released and no stream left open; a run that ends normally returns 0.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzzsupport.h"

int VqstatMain(int argc, char* argv[]);

namespace {

constexpr const char* kSeparator = "\n#FILE#\n";
constexpr std::size_t kMaxArguments = 16;

std::vector<std::string> Split(const std::string& text, const std::string& separator, std::size_t limit) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (parts.size() + 1 < limit) {
    const std::size_t at = text.find(separator, from);
    if (at == std::string::npos) break;
    parts.push_back(text.substr(from, at - from));
    from = at + separator.size();
  }
  parts.push_back(text.substr(from));
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Initialize();
  const std::vector<std::string> parts =
      Split(std::string(reinterpret_cast<const char*>(data), size), kSeparator, 3);
  if (parts.size() > 1) fuzz::WriteFile(fuzz::FileIn("one.ts"), parts[1]);
  if (parts.size() > 2) fuzz::WriteFile(fuzz::FileIn("two.cb"), parts[2]);

  std::vector<std::string> arguments{"vqstat"};
  for (std::string& line : Split(parts[0], "\n", kMaxArguments)) {
    if (line.find('\0') != std::string::npos) line.resize(line.find('\0'));
    if (line.empty() || line[0] != '-') {
      for (char& c : line)
        if (c == '/') c = '_';
      line = fuzz::FileIn(line);
    }
    arguments.push_back(line);
  }
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  int status = 0;
  if (fuzz::Survives([&] { status = VqstatMain(static_cast<int>(arguments.size()), argv.data()); }) &&
      status != 0)
    fuzz::Fail("the tool returned " + std::to_string(status));
  fuzz::EndInput();
  return 0;
}
