/*
 * Formats printf-style messages and routes them to a stream or a host's callback. The
 * informational printers share one flushing helper, while errors bypass it. The streams, sink and
 * exit handler are process-wide, so replacing one affects every later call.
 */
#include "interfc/messages.h"

#include <cstdarg>
#include <cstdlib>
#include <vector>

std::FILE* __ModuleInfoFlow = stdout;
std::FILE* __ProgramInfoFlow = stdout;

namespace {

ErrorSink errorsink = nullptr;
ExitHandler exithandler = nullptr;

// A negative result reports a failed write; a failed flush is not reflected.
int PrintFlushed(std::FILE* flow, const char* format, va_list args) {
  int written = std::vfprintf(flow, format, args);
  std::fflush(flow);
  return written;
}

}  // namespace

int PrintMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int written = PrintFlushed(__ModuleInfoFlow, format, args);
  va_end(args);
  return written;
}

int PrintProgramMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int written = PrintFlushed(__ProgramInfoFlow, format, args);
  va_end(args);
  return written;
}

ErrorSink SetErrorSink(ErrorSink sink) {
  ErrorSink previous = errorsink;
  errorsink = sink;
  return previous;
}

void ErrorMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (errorsink == nullptr) {
    std::vfprintf(stderr, format, args);
    va_end(args);
    return;
  }
  va_list again;
  // Measuring consumes args, so the second pass needs its own copy. "abc" measures 3 and takes 4
  // bytes; a negative length yields an empty string.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  std::vector<char> text(static_cast<std::size_t>(length < 0 ? 0 : length) + 1, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  va_end(args);
  // The text dies when this call ends, so a sink must copy what it keeps.
  errorsink(text.data());
}

int OpenInfoFlow(int toerror) {
  __ModuleInfoFlow = toerror != 0 ? stderr : stdout;
  return 0;
}

int CloseInfoFlow() {
  std::fflush(__ModuleInfoFlow);
  return 0;
}

ExitHandler SetExitHandler(ExitHandler handler) {
  ExitHandler previous = exithandler;
  exithandler = handler;
  return previous;
}

void ExitProcess(int status) {
  if (exithandler != nullptr) exithandler(status);
  std::exit(status);
}
