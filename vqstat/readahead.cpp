/*
 * Reads a codebook while the global message stream, exit handler and error sink are replaced, so
 * that a failure comes back as false. Messages collect in a static buffer until PrintHeldMessages
 * writes them out.
 */
#include "vqstat/readahead.h"

#include <cstdio>

#include "cb/cbfile.h"
#include "interfc/messages.h"
#include "memctrl/memctrl.h"

namespace {

// Thrown by the exit handler of a reading ahead, caught by it alone.
struct HeldExit {
  int status;
};

void ThrowHeldExit(int status) { throw HeldExit{status}; }
void DropErrorText(const char*) {}

// The messages held: a reading's warnings are a few lines.
char heldtext[1 << 16];
long heldlength = 0;

}  // namespace

bool ReadCodebookAhead(const char* name, Codebook& codebook) {
  std::FILE* memory = fmemopen(heldtext, sizeof heldtext, "w");
  if (memory == nullptr) return false;
  std::FILE* flow = __ModuleInfoFlow;
  __ModuleInfoFlow = memory;
  const ExitHandler exit = SetExitHandler(ThrowHeldExit);
  const ErrorSink sink = SetErrorSink(DropErrorText);
  StartBlockTracking();
  bool read = true;
  try {
    ReadCodebook(name, codebook);
  } catch (const HeldExit&) {
    read = false;
  }
  if (read) {
    StopBlockTracking();
  } else {
    ReleaseTrackedBlocks();
    // The released blocks may include the codebook's own, so the record is emptied to leave no
    // dangling pointers.
    codebook = Codebook{};
  }
  SetErrorSink(sink);
  SetExitHandler(exit);
  std::fflush(memory);
  heldlength = std::ftell(memory);
  std::fclose(memory);
  __ModuleInfoFlow = flow;
  // A length of 65,535 or more counts as full, since text may have been cut; the codebook is then
  // given up too.
  if (read && heldlength >= static_cast<long>(sizeof heldtext) - 1) {
    FreeCodebook(codebook);
    read = false;
  }
  return read;
}

void PrintHeldMessages() {
  std::fwrite(heldtext, 1, static_cast<std::size_t>(heldlength), __ModuleInfoFlow);
  std::fflush(__ModuleInfoFlow);
}
