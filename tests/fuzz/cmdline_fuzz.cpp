// The command-line parser on any arguments. Byte 0 picks an arrangement of name
// slots (the tool's own, or others with extensions, optional and output names,
// small buffers); the rest, split at zero bytes, is the argument list after the
// program name. The option values must be those of a plain reading of the
// options (or the run refused where that reading refuses), the names must sit
// in their slots in order, within their buffers, and a second parse of the same
// line must give the same result.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "fuzztarget.h"
#include "vqstat/parameters.h"
#include "vqstat/parseparams.h"

namespace {

constexpr std::size_t kMaxArguments = 32;

struct SlotShape {
  const char* Extension;
  int OptionalLevel;
  int Kind;
  std::size_t NameSize;
};

const std::vector<std::vector<SlotShape>> kArrangements = {
    {{"", 0, 1, 80}, {"", 0, 1, 80}},                    // the tool's
    {{"ts", 0, 1, 80}, {"cb", 0, 2, 80}},                // input and output
    {{"", 0, 1, 16}, {"", 1, 2, 16}, {"pa", 2, 3, 16}},  // optional names
    {{"ts", 0, 1, 8}, {"", 1, 2, 8}},                    // small buffers
};

struct Values {
  bool Refused = false;
  int Value[kParameterRecords] = {};
};

// The option values the command line asks for, read the plain way: list items
// from the third character, a comma opening an empty place (-1) unless it ends
// a number, digits saturating at 2^31 - 1, anything else skipped.
Values ExpectedValues(const std::vector<std::string>& arguments) {
  Values v;
  for (int i = kFirstOption; i <= kLastOption; ++i) v.Value[i] = Default_(i);
  for (const std::string& a : arguments) {
    if (a.empty() || a[0] != '-') continue;
    const int letter = std::toupper(static_cast<unsigned char>(a.size() > 1 ? a[1] : '\0'));
    std::vector<long long> items{1};  // position 0: the letter itself
    for (std::size_t p = 2; p < a.size() && items.size() < 20;) {
      if (a[p] == ',') {
        items.push_back(-1);
        ++p;
      } else if (std::isdigit(static_cast<unsigned char>(a[p]))) {
        long long number = 0;
        for (; p < a.size() && std::isdigit(static_cast<unsigned char>(a[p])); ++p)
          number = std::min(number * 10 + (a[p] - '0'), 2147483647LL);
        items.push_back(number);
        const std::size_t comma = a.find(',', p);
        if (comma == std::string::npos) break;
        p = comma + 1;
      } else {
        ++p;
      }
    }
    bool known = false;
    for (std::size_t k = 0; k < items.size(); ++k) {
      const int i = FindParameter(letter, static_cast<int>(k));
      if (i < 0) continue;
      known = true;
      if (Type_(i) == 0) {
        v.Value[i] = 1;
      } else if (items[k] < Min_(i) || items[k] > Max_(i)) {
        v.Refused = true;
        return v;
      } else {
        v.Value[i] = static_cast<int>(items[k]);
      }
    }
    if (!known) {
      v.Refused = true;
      return v;
    }
  }
  return v;
}

struct Outcome {
  bool Survived;
  int Names;
  Values Got;
  std::vector<std::string> Slots;
};

Outcome Parse(const std::vector<std::string>& arguments, const std::vector<SlotShape>& shapes) {
  std::vector<const char*> argv{"vqstat"};
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  std::vector<std::vector<char>> buffers;
  std::vector<FileNameSlot> slots;
  for (const SlotShape& shape : shapes) buffers.emplace_back(shape.NameSize, '\x7f');
  for (std::size_t s = 0; s < shapes.size(); ++s)
    slots.push_back({buffers[s].data(), shapes[s].Extension, shapes[s].OptionalLevel,
                     shapes[s].Kind, shapes[s].NameSize});
  Outcome o{};
  o.Survived = fuzz::Survives([&] {
    o.Names = ParseParameters(static_cast<int>(argv.size()), argv.data(),
                              static_cast<int>(slots.size()), slots.data());
  });
  for (int i = kFirstOption; i <= kLastOption; ++i) o.Got.Value[i] = Value_(i);
  for (const std::vector<char>& b : buffers) {
    const void* end = std::memchr(b.data(), '\0', b.size());
    if (o.Survived && end == nullptr) fuzz::Fail("a name slot is not terminated");
    o.Slots.emplace_back(b.data(),
                         end == nullptr ? b.size() : static_cast<const char*>(end) - b.data());
  }
  return o;
}

}  // namespace

int FuzzOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return -1;
  const std::vector<SlotShape>& shapes = kArrangements[data[0] % kArrangements.size()];
  std::vector<std::string> arguments;
  if (size > 1) {
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (std::size_t from = 0; arguments.size() < kMaxArguments;) {
      const std::size_t zero = rest.find('\0', from);
      arguments.push_back(
          rest.substr(from, zero == std::string::npos ? std::string::npos : zero - from));
      if (zero == std::string::npos) break;
      from = zero + 1;
    }
  }

  const Values expected = ExpectedValues(arguments);
  const Outcome first = Parse(arguments, shapes);
  if (expected.Refused && first.Survived) fuzz::Fail("an invalid option was accepted");
  if (first.Survived) {
    for (int i = kFirstOption; i <= kLastOption; ++i)
      if (first.Got.Value[i] != expected.Value[i])
        fuzz::Fail("option " + std::string(1, static_cast<char>(Key_(i))) + " is " +
                   std::to_string(first.Got.Value[i]) + ", expected " +
                   std::to_string(expected.Value[i]));
    // The names, in order, each in the first slot that takes it, maybe with
    // its extension.
    std::vector<std::string> names;
    for (const std::string& a : arguments)
      if (a.empty() || a[0] != '-') names.push_back(a);
    if (first.Names != static_cast<int>(names.size())) fuzz::Fail("wrong number of names");
    std::size_t n = 0;
    for (std::size_t s = 0; s < shapes.size(); ++s) {
      const std::string& got = first.Slots[s];
      if (got.empty() && (n == names.size() || !names[n].empty())) continue;  // an unfilled slot
      if (n == names.size()) fuzz::Fail("a slot holds a name that was not given");
      const std::string& name = names[n++];
      if (got != name && got != name + "." + shapes[s].Extension)
        fuzz::Fail("slot " + std::to_string(s) + " holds \"" + got + "\" for \"" + name + "\"");
    }
    if (n != names.size()) fuzz::Fail("a name was not placed");
  }
  const Outcome second = Parse(arguments, shapes);
  if (second.Survived != first.Survived || second.Names != first.Names ||
      second.Slots != first.Slots ||
      std::memcmp(second.Got.Value, first.Got.Value, sizeof first.Got.Value) != 0)
    fuzz::Fail("a second parse of the same line differs");
  return 0;
}
