// How a companion tool (vqconvert, vqeval) ends: every error prints one
// message on standard error that names the tool, the file, the place in it and
// what was expected, removes every output still in progress (no half-written
// file is left, no existing one is touched) and ends with status 1. Usage
// errors (status 2) are the command line's.
//
// The modules end the process through ExitProcess on bad input; once
// InstallFailureHandling has run, that exit takes the same path with status 1,
// and their messages (and their warnings, which would otherwise go to standard
// output) are prefixed with the file that a ModuleContext names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "file/safewrite.h"
#include "file/safewriteregistry.h"
#include "interfc/messages.h"

constexpr int kStatusSuccess = 0;
constexpr int kStatusFailure = 1;
constexpr int kStatusUsage = 2;

// "<program>: <text>\n" on standard error, then the failure exit.
[[noreturn]] void Fail(const char* format, ...) VQ_PRINTF(1, 2);
// "<program>: warning: <text>\n" on standard error, or the text to the
// warning handler.
void Warn(const char* format, ...) VQ_PRINTF(1, 2);
// "<program>: <text>\n" on standard error: figures of the run (rounding loss, PSNR).
void Report(const char* format, ...) VQ_PRINTF(1, 2);

// "<program>: ERROR: Couldn't write the standard output (<reason>)", the
// wording of every failed write of standard output, then the failure exit.
[[noreturn]] void FailStandardOutput(int reason);

// Where a failed allocation goes: a request the memory accounting could not
// satisfy and a failed operator new call handler with the size asked for (0
// when unknown); it must end the run. Without one they end it with
// "<program>: out of memory".
using OutOfMemoryHandler = void (*)(std::int64_t request);
void SetOutOfMemoryHandler(OutOfMemoryHandler handler);

// Where the messages, warnings and reports of this file go: standard error,
// unless a host that runs reader after reader (a fuzz target) keeps them in a
// stream of its own. Null: standard error again.
void SetMessageStream(std::FILE* stream);

// The exit handler, the error sink and the module info flow described above;
// program names the tool in every message ("vqconvert" until this is called).
// It must outlive the run.
void InstallFailureHandling(const char* program);
const char* ProgramName();

// A tool that gathers its warnings (vqeval, into its results) installs a
// handler: it then receives the text of every Warn and every line of module
// text relayed under a ModuleContext ("<name>: <line>", the line as the module
// wrote it), and prints what it wants itself. Null: standard error again.
// Returns the handler it replaces.
using WarningHandler = void (*)(const char* text);
WarningHandler SetWarningHandler(WarningHandler handler);

// Called before every message the failure path writes to standard error, so
// that a tool's own progress line is cleared first. Null: none.
using MessageHook = void (*)();
void SetMessageHook(MessageHook hook);

// The name a message shows for a command-line file name: "<stdin>" or
// "<stdout>" for "-", the name itself otherwise.
const char* InputDisplayName(const char* name);
const char* OutputDisplayName(const char* name);

// While one is alive, messages and warnings of the modules are prefixed with
// "<program>: <name>: " (the innermost one's name). The name must outlive the
// context.
class ModuleContext {
 public:
  explicit ModuleContext(const char* name);
  ~ModuleContext();
  ModuleContext(const ModuleContext&) = delete;
  ModuleContext& operator=(const ModuleContext&) = delete;

  // Prints the module info text gathered so far, each line prefixed.
  void Relay();
  const char* Name() const { return name_; }

 private:
  const char* name_;
  ModuleContext* outer_;
  std::FILE* outerflow_;
  std::FILE* capture_ = nullptr;  // module info text of this context
  char* captured_ = nullptr;
  std::size_t capturedsize_ = 0;
  std::size_t relayed_ = 0;
};

// Outputs in progress: a failure abandons each registered safe write (closing
// its stream) and removes every file of the registry of temporary files
// (file/safewriteregistry.h), which a signal that ends the run removes too.
// The records must stay valid until they are forgotten.
void RegisterPendingWrite(SafeWrite* write);
void ForgetPendingWrite(SafeWrite* write);
