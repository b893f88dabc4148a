/*
 * Brings the errors, warnings and reports of a tool to one stream and its failures to one exit.
 * Once InstallFailureHandling has run, Fail and the modules' own exits meet in ExitOnFailure,
 * which abandons the outputs in progress and ends with status 1. ModuleContext objects form a
 * stack through the pointer context and gather module text in memory, which is relayed before an
 * error is printed, so that lines appear in the order they arose.
 */
#include "readers/failure.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "memctrl/memctrl.h"
#include "readers/counted.h"

namespace {

// A null entry is a free slot. Walking a fixed array needs no memory, which matters when the
// failure is a lack of it.
constexpr int kMaxPending = 8;
SafeWrite* pendingwrites[kMaxPending] = {};

const char* programname = "vqconvert";
WarningHandler warninghandler = nullptr;
MessageHook messagehook = nullptr;
std::FILE* messagestream = nullptr;  // null: standard error

std::FILE* Messages() { return messagestream != nullptr ? messagestream : stderr; }

void BeforeMessage() {
  if (messagehook != nullptr) messagehook();
}

// The innermost context alive, or null.
ModuleContext* context = nullptr;

void Prefix() {
  BeforeMessage();
  std::fprintf(Messages(), "%s: ", programname);
  if (context != nullptr) std::fprintf(Messages(), "%s: ", context->Name());
}

// The innermost context is enough: the outer ones were relayed when it was constructed.
void RelayCapturedInfo() {
  if (context != nullptr) context->Relay();
}

// "<program>: <prefix><text>\n" on standard error.
void PrintLine(const char* prefix, const char* format, va_list args) {
  BeforeMessage();
  std::fprintf(Messages(), "%s: %s", programname, prefix);
  std::vfprintf(Messages(), format, args);
  std::fputc('\n', Messages());
}

OutOfMemoryHandler outofmemory = nullptr;

// Should the handler return after all, Fail still ends the run.
[[noreturn]] void RanOutOfMemory(std::int64_t request) {
  if (outofmemory != nullptr) outofmemory(request);
  Fail("out of memory");
}

// Only prints; ending the process is left to the exit handler. Earlier module text goes first, so
// a warning stands before the error it led up to.
void ModuleErrorSink(const char* text) {
  RelayCapturedInfo();
  // A module text may span lines and need not end in a line feed.
  Prefix();
  std::fputs(text, Messages());
  // The empty text is tested first, since length - 1 would wrap around.
  const std::size_t length = std::strlen(text);
  if (length == 0 || text[length - 1] != '\n') std::fputc('\n', Messages());
}

void AbandonPending() {
  for (SafeWrite*& write : pendingwrites) {
    if (write != nullptr) AbandonSafeWrite(*write);
    write = nullptr;
  }
  // Those of the modules' writers too, whose records an exit leaves behind.
  RemoveTemporaryFiles();
}

// The status passed in is ignored, so a module's exit code of any value becomes 1. The relay is
// needed here because std::exit does not run the destructors of live ModuleContext objects, whose
// text would be lost.
void ExitOnFailure(int) {
  RelayCapturedInfo();
  AbandonPending();
  std::exit(kStatusFailure);
}

}  // namespace

// Adds no context name, unlike the module error sink, so the format itself has to name the file.
void Fail(const char* format, ...) {
  RelayCapturedInfo();
  va_list args;
  va_start(args, format);
  PrintLine("", format, args);
  va_end(args);
  ExitProcess(kStatusFailure);
}

void FailStandardOutput(int reason) {
  // A reason of 0 means no errno is known and is shown as EIO, not as success.
  Fail("ERROR: Couldn't write the standard output (%s)", std::strerror(reason != 0 ? reason : EIO));
}

void Warn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (warninghandler != nullptr) {
    va_list measure;
    // Measuring uses up an argument list, so it works on a copy and leaves args for the real
    // formatting.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A negative length, a formatting error, gives an empty text. For 5 characters the text has
    // size 5 and the limit below is 6, the last for the terminator.
    Text text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    warninghandler(text.c_str());
  } else {
    PrintLine("warning: ", format, args);
  }
  va_end(args);
}

void SetMessageHook(MessageHook hook) { messagehook = hook; }

void SetMessageStream(std::FILE* stream) { messagestream = stream; }

WarningHandler SetWarningHandler(WarningHandler handler) {
  const WarningHandler previous = warninghandler;
  warninghandler = handler;
  return previous;
}

void Report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintLine("", format, args);
  va_end(args);
}

void InstallFailureHandling(const char* program) {
  programname = program;
  SetExitHandler(ExitOnFailure);
  SetErrorSink(ModuleErrorSink);
  SetAllocationFailureHandler(RanOutOfMemory);
  // operator new does not tell its handler the size, hence 0.
  std::set_new_handler([] { RanOutOfMemory(0); });
  InstallTemporaryFileCleanup();
  // Standard output may carry the converted data: module warnings go to
  // standard error.
  OpenInfoFlow(1);
}

const char* ProgramName() { return programname; }

void SetOutOfMemoryHandler(OutOfMemoryHandler handler) { outofmemory = handler; }

const char* InputDisplayName(const char* name) {
  return std::strcmp(name, "-") == 0 ? "<stdin>" : name;
}

const char* OutputDisplayName(const char* name) {
  return std::strcmp(name, "-") == 0 ? "<stdout>" : name;
}

ModuleContext::ModuleContext(const char* name)
    : name_(name), outer_(context), outerflow_(__ModuleInfoFlow) {
  // Relayed before this context takes over, so the outer text comes out first and under its own
  // name.
  if (outer_ != nullptr) outer_->Relay();
  capture_ = open_memstream(&captured_, &capturedsize_);
  // If the stream could not be opened, module text keeps its former flow and Relay does nothing,
  // but errors still carry the name.
  if (capture_ != nullptr) __ModuleInfoFlow = capture_;
  context = this;
}

// Contexts must end in the reverse order of their construction, since each puts back the flow and
// the context it found. The relay comes first, while the captured text still exists.
ModuleContext::~ModuleContext() {
  Relay();
  if (capture_ != nullptr) {
    std::fclose(capture_);
    std::free(captured_);  // the C library's own block, from open_memstream
  }
  __ModuleInfoFlow = outerflow_;
  context = outer_;
}

void ModuleContext::Relay() {
  if (capture_ == nullptr) return;
  // The flush brings captured_ and capturedsize_ up to date. The block may move as it grows, so
  // progress is kept as an offset, not a pointer.
  std::fflush(capture_);
  while (relayed_ < capturedsize_) {
    const char* start = captured_ + relayed_;
    const char* end = static_cast<const char*>(std::memchr(start, '\n', capturedsize_ - relayed_));
    // A last line without a line feed counts as a line: "ab\ncd" gives lengths 2 and 2, and
    // relayed_ goes from 0 to 3 to 5.
    const std::size_t length = end == nullptr ? capturedsize_ - relayed_ : end - start;
    if (warninghandler != nullptr) {
      Text text(name_);
      text += ": ";
      text.append(start, length);
      warninghandler(text.c_str());
    } else {
      BeforeMessage();
      std::fprintf(Messages(), "%s: %s: ", programname, name_);
      std::fwrite(start, 1, length, Messages());
      std::fputc('\n', Messages());
    }
    relayed_ += length + (end == nullptr ? 0 : 1);
  }
}

// Keeps the pointer, not a copy; a ninth write at the same time ends the run.
void RegisterPendingWrite(SafeWrite* write) {
  for (SafeWrite*& slot : pendingwrites) {
    if (slot == nullptr) {
      slot = write;
      return;
    }
  }
  Fail("too many outputs in progress");
}

void ForgetPendingWrite(SafeWrite* write) {
  for (SafeWrite*& slot : pendingwrites) {
    if (slot == write) slot = nullptr;
  }
}
