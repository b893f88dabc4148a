// The whole tool on two fuzzed files and fuzzed arguments. The input is three
// parts separated by the line "#FILE#": the arguments, one per line, then the
// contents of the files one.ts and two.cb in a private folder. A name argument
// is taken inside that folder ('/' becomes '_', so no other file is reached).
// Every run must end normally or through the modules' exit, with every block
// released and no stream left open; a run that ends normally returns 0, and
// either way standard output is delivered and closed (fuzz::EndToolRun).
//
// The SC measure adds one logarithm per unit of frequency, for the total and
// for every element of every partition: its time grows with the frequencies,
// not with the size of the files, so a -D2 run over files whose frequencies
// call for more than kMaxScTerms terms is skipped. So is a partitioning file
// that asks for more than kMaxEmptyPartitions partitions (fuzzsupport.h).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cb/cbfile.h"
#include "cb/codebook.h"
#include "fuzzsupport.h"
#include "fuzztarget.h"
#include "vqstat/parameters.h"
#include "vqstat/parseparams.h"

int VqstatMain(int argc, char* argv[]);

namespace {

constexpr const char* kSeparator = "\n#FILE#\n";
constexpr std::size_t kMaxArguments = 16;
constexpr std::int64_t kMaxScTerms = std::int64_t{1} << 24;
constexpr int kOptionSC = 2;  // -D2

std::vector<std::string> Split(const std::string& text, const std::string& separator,
                               std::size_t limit) {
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

// Whether the options select the SC measure (options past an invalid one are
// never applied, since the run ends there).
bool SelectsSC(const std::vector<std::string>& arguments) {
  SetDefaultValuesForParameters();
  for (std::size_t a = 1; a < arguments.size(); ++a) {
    if (arguments[a][0] != '-') continue;
    if (!fuzz::Survives([&] { ParseOption(arguments[a].c_str()); })) return false;
  }
  return Value_(kDistortionFunction) == kOptionSC;
}

// A bound on the logarithms an SC run over the file adds, if it is a set.
std::int64_t ScTerms(const std::string& path) {
  Codebook set{};
  if (!fuzz::Survives([&] { ReadCodebook(path.c_str(), set); })) return 0;
  std::int64_t frequencies = 0;
  for (int i = 0; i < set.CodebookSize; ++i) frequencies += std::llabs(set.Book[i].Freq);
  const std::int64_t terms = 4 * frequencies * (VectorSize(set) + std::int64_t{1});
  FreeCodebook(set);
  return terms;
}

}  // namespace

int FuzzOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts =
      Split(std::string(reinterpret_cast<const char*>(data), size), kSeparator, 3);
  for (std::size_t p = 1; p < parts.size(); ++p) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(parts[p].data());
    if (parts[p].rfind(kPartitioningText, 0) == 0 &&
        fuzz::PartitionCount(bytes, parts[p].size()) > fuzz::kMaxEmptyPartitions)
      return -1;
    fuzz::WriteFile(fuzz::FileIn(p == 1 ? "one.ts" : "two.cb"), bytes, parts[p].size());
  }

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

  if (SelectsSC(arguments) && (ScTerms(fuzz::FileIn("one.ts")) > kMaxScTerms ||
                               ScTerms(fuzz::FileIn("two.cb")) > kMaxScTerms)) {
    return -1;
  }

  int status = 0;
  const bool returned =
      fuzz::Survives([&] { status = VqstatMain(static_cast<int>(arguments.size()), argv.data()); });
  if (returned && status != 0) fuzz::Fail("the tool returned " + std::to_string(status));
  fuzz::EndToolRun(returned);
  return 0;
}
