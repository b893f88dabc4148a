// File-type recognition over a folder of fuzzed files. Byte 0 says which files
// exist beside the name x: bit 0 x itself, bits 1-3 x.ts, x.cb, x.pa; bit 4
// makes x a folder instead; bit 5 names x.dat instead of x; bit 6 reads the
// priority order from bytes 2-5 (else byte 1 picks one from a table); bit 7
// reads one more byte, after the room byte, whose bits 0-3 make the files of
// bits 0-3 folders. The next byte is the room left in the name buffer beyond
// the name (0 to 7). The rest is split at 0xFF bytes into the contents of the
// files, in the order above. The result must be what the first lines of the
// files and the order say, a refusal (a folder met on the way, a name too long
// for the buffer, an invalid order) must come with its exact message, and the
// name buffer, exactly as large as stated, must not be overrun.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cb/codebook.h"
#include "cb/filetype.h"
#include "cb/headertext.h"
#include "fuzzsupport.h"
#include "fuzztarget.h"

namespace {

constexpr int kOrders[] = {12,  231, 0, -1, 14,  3,    21,         123,
                           321, 1,   2, 31, 132, 1234, 2147483647, -12};

struct Found {
  bool Exits;
  int Type;
  std::string Name;
  std::string Message;  // of a refusal
};

// What the search meets at a path: the kind its first line names (0 for a
// file that is absent or empty), or the refusal of a folder.
Found Look(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return {false, kFileTypeNone, path, ""};
  if (S_ISDIR(info.st_mode))
    return {true, 0, path, "ERROR: Cannot read the file: " + path + ": Is a directory\n"};
  std::string line = fuzz::ReadFile(path).substr(0, kHeaderLineSize - 1);
  const std::size_t end = line.find('\n');
  if (end != std::string::npos) line.resize(end + 1);
  return {false, RecognizeVersionstr(line.c_str()), path, ""};
}

Found Expect(const std::string& name, int order, std::size_t capacity) {
  if (Found found = Look(name); found.Exits || found.Type != kFileTypeNone) return found;
  const std::size_t slash = name.find_last_of('/');
  const bool hasextension =
      name.find('.', slash == std::string::npos ? 0 : slash) != std::string::npos;
  for (char digit : std::to_string(order)) {
    if (digit < '1' || digit > '3')
      return {true, 0, name,
              "ERROR: invalid priority order in DetermineCBFileTypeConsideringOrder: " +
                  std::to_string(order) + "\n"};
    const char* extension = digit == '1' ? "ts" : digit == '2' ? "cb" : "pa";
    std::string candidate = name;
    if (!hasextension) {
      candidate += std::string(".") + extension;
      if (candidate.size() + 1 > capacity)
        return {true, 0, name,
                "ERROR: File name too long (at most " + std::to_string(capacity - 1) +
                    " characters): " + candidate + "\n"};
    }
    if (Found found = Look(candidate); found.Exits || found.Type != kFileTypeNone) return found;
  }
  return {false, kFileTypeNone, name, ""};
}

}  // namespace

int FuzzOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return -1;
  const std::uint8_t files = data[0];
  std::size_t next = 2;
  int order = kOrders[data[1] % (sizeof kOrders / sizeof kOrders[0])];
  if ((files & 64) != 0) {
    if (size < 7) return -1;
    std::uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) bits = bits << 8 | data[2 + k];
    order = static_cast<int>(bits);
    next = 6;
  }
  const std::size_t room = data[next++] % 8;
  int folders = (files & 16) != 0 ? 1 : 0;
  if ((files & 128) != 0) {
    if (next >= size) return -1;
    folders |= data[next++] & 15;
  }

  const std::string name = fuzz::FileIn((files & 32) != 0 ? "x.dat" : "x");
  const std::string paths[] = {name, fuzz::FileIn("x.ts"), fuzz::FileIn("x.cb"),
                               fuzz::FileIn("x.pa")};
  std::size_t from = next;
  for (int f = 0; f < 4; ++f) {
    if ((files & (1 << f)) == 0) continue;
    std::size_t to = from;
    while (to < size && data[to] != 0xFF) ++to;
    if ((folders & (1 << f)) != 0)
      mkdir(paths[f].c_str(), 0755);
    else
      fuzz::WriteFile(paths[f], data + from, to - from);
    from = to < size ? to + 1 : to;
  }

  const std::size_t capacity = name.size() + 1 + room;
  const Found expected = Expect(name, order, capacity);
  std::vector<char> buffer(name.begin(), name.end());  // exactly capacity bytes, on the heap
  buffer.resize(capacity, '\0');
  int type = kFileTypeNone;
  const bool survived = fuzz::Survives(
      [&] { type = DetermineCBFileTypeConsideringOrder(buffer.data(), order, capacity); });
  if (survived == expected.Exits)
    fuzz::Fail(survived ? "no refusal" : "refused: " + fuzz::LastMessage());
  if (!survived && fuzz::LastMessage() != expected.Message)
    fuzz::Fail("refused with: " + fuzz::LastMessage() + "expected: " + expected.Message);
  if (survived && (type != expected.Type || expected.Name != buffer.data()))
    fuzz::Fail("found type " + std::to_string(type) + " as " + buffer.data() + ", expected " +
               std::to_string(expected.Type) + " as " + expected.Name);
  return 0;
}
