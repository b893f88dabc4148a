/*
 * Sends messages to standard error and tidies up unfinished outputs when the run fails. Outputs in
 * progress are entered in two fixed tables, and ExitOnFailure abandons or deletes what is still
 * listed there. While a ModuleContext lives, module info text is captured in memory and relayed
 * under the context's name, ahead of error text so that the order of events is kept.
 * InstallFailureHandling has to run before anything that may fail.
 */
#include "failure.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxPending = 8;
SafeWrite* pendingwrites[kMaxPending] = {};
const char* temporaryfiles[kMaxPending] = {};

const char* contextname = nullptr;
// Module info text of the current context, relayed line by line.
std::FILE* capturedinfo = nullptr;
std::FILE* previousinfoflow = nullptr;
// The C library sets captured and capturedsize when capturedinfo is flushed or closed, and may
// move the block as it grows, so relayed is an offset and not a pointer.
char* captured = nullptr;
std::size_t capturedsize = 0;
std::size_t relayed = 0;

void Prefix() {
  std::fputs("vqconvert: ", stderr);
  if (contextname != nullptr) std::fprintf(stderr, "%s: ", contextname);
}

// Prints every complete line captured since the last relay, or all of it.
void RelayCapturedInfo(bool all) {
  if (capturedinfo == nullptr) return;
  std::fflush(capturedinfo);
  while (relayed < capturedsize) {
    const char* start = captured + relayed;
    const char* end = static_cast<const char*>(std::memchr(start, '\n', capturedsize - relayed));
    if (end == nullptr && !all) break;
    const std::size_t length = end == nullptr ? capturedsize - relayed : end - start;
    Prefix();
    std::fwrite(start, 1, length, stderr);
    std::fputc('\n', stderr);
    // With "ab", a line feed and "cd" captured, the first pass prints "ab" and moves relayed to 3.
    // The "cd" then waits for its line feed, unless all is set: it is printed at once and relayed
    // ends at 5.
    relayed += length + (end == nullptr ? 0 : 1);
  }
}

void ModuleErrorSink(const char* text) {
  RelayCapturedInfo(true);
  // A module text may span lines and need not end in a line feed.
  Prefix();
  std::fputs(text, stderr);
  const std::size_t length = std::strlen(text);
  if (length == 0 || text[length - 1] != '\n') std::fputc('\n', stderr);
}

void AbandonPending() {
  for (SafeWrite*& write : pendingwrites) {
    if (write != nullptr) AbandonSafeWrite(*write);
    write = nullptr;
  }
  for (const char*& path : temporaryfiles) {
    if (path != nullptr) unlink(path);
    path = nullptr;
  }
}

// std::exit runs no destructors of objects on the stack, so a living ModuleContext cannot relay
// its own text and the outputs have to be cleaned up here.
void ExitOnFailure(int) {
  RelayCapturedInfo(true);
  AbandonPending();
  std::exit(kStatusFailure);
}

template <typename T>
void Register(T* (&table)[kMaxPending], T* entry) {
  for (T*& slot : table) {
    if (slot == nullptr) {
      slot = entry;
      return;
    }
  }
  Fail("too many outputs in progress");
}

// Matches by address, not by text: a path has to be forgotten through the same pointer that
// registered it.
template <typename T>
void Forget(T* (&table)[kMaxPending], T* entry) {
  for (T*& slot : table) {
    if (slot == entry) slot = nullptr;
  }
}

}  // namespace

void Fail(const char* format, ...) {
  RelayCapturedInfo(true);
  std::fputs("vqconvert: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  ExitProcess(kStatusFailure);
}

void Warn(const char* format, ...) {
  std::fputs("vqconvert: warning: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

void Report(const char* format, ...) {
  std::fputs("vqconvert: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

void InstallFailureHandling() {
  SetExitHandler(ExitOnFailure);
  SetErrorSink(ModuleErrorSink);
  // Standard output may carry the converted data: module warnings go to
  // standard error.
  OpenInfoFlow(1);
}

const char* InputDisplayName(const char* name) {
  return std::strcmp(name, "-") == 0 ? "<stdin>" : name;
}

const char* OutputDisplayName(const char* name) {
  return std::strcmp(name, "-") == 0 ? "<stdout>" : name;
}

// Contexts cannot nest, since they share one set of variables. If open_memstream fails, info text
// keeps its old destination and the name still prefixes error texts.
ModuleContext::ModuleContext(const char* name) {
  contextname = name;
  captured = nullptr;
  capturedsize = 0;
  relayed = 0;
  capturedinfo = open_memstream(&captured, &capturedsize);
  if (capturedinfo != nullptr) {
    previousinfoflow = __ModuleInfoFlow;
    __ModuleInfoFlow = capturedinfo;
  }
}

ModuleContext::~ModuleContext() {
  RelayCapturedInfo(true);
  if (capturedinfo != nullptr) {
    // The flow goes back before the stream closes, so that modules do not write to a closed one.
    // The block is freed only after fclose, which may still update captured.
    __ModuleInfoFlow = previousinfoflow;
    std::fclose(capturedinfo);
    std::free(captured);  // the C library's own block, from open_memstream
  }
  capturedinfo = nullptr;
  captured = nullptr;
  contextname = nullptr;
}

void RegisterPendingWrite(SafeWrite* write) { Register(pendingwrites, write); }
void ForgetPendingWrite(SafeWrite* write) { Forget(pendingwrites, write); }
void RegisterTemporaryFile(const char* path) { Register(temporaryfiles, path); }
void ForgetTemporaryFile(const char* path) { Forget(temporaryfiles, path); }

int CloseStandardOutputChecked() {
  errno = 0;
  bool failed = std::fflush(stdout) != 0;
  failed = std::ferror(stdout) != 0 || failed;
  // Saved before fclose can overwrite errno. It may still be 0 when an earlier write set the error
  // flag, and the message then says just "write error".
  int reason = errno;
  if (std::fclose(stdout) != 0 && !failed) {
    failed = true;
    reason = errno;
  }
  if (!failed) return kStatusSuccess;
  std::fprintf(stderr, "vqconvert: error writing standard output: %s\n",
               reason != 0 ? std::strerror(reason) : "write error");
  return kStatusFailure;
}
