#include "interfc/messages.h"

#include <cstdarg>
#include <cstdlib>

std::FILE* __ModuleInfoFlow = stdout;
std::FILE* __ProgramInfoFlow = stdout;

int PrintMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int written = std::vfprintf(__ModuleInfoFlow, format, args);
  va_end(args);
  std::fflush(__ModuleInfoFlow);
  return written;
}

int PrintProgramMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int written = std::vfprintf(__ProgramInfoFlow, format, args);
  va_end(args);
  std::fflush(__ProgramInfoFlow);
  return written;
}

void ErrorMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

int OpenInfoFlow(int toerror) {
  __ModuleInfoFlow = toerror != 0 ? stderr : stdout;
  return 0;
}

int CloseInfoFlow() {
  std::fflush(__ModuleInfoFlow);
  return 0;
}

namespace {
ExitHandler exithandler = nullptr;
}  // namespace

ExitHandler SetExitHandler(ExitHandler handler) {
  ExitHandler previous = exithandler;
  exithandler = handler;
  return previous;
}

void ExitProcess(int status) {
  if (exithandler != nullptr) exithandler(status);
  std::exit(status);
}
