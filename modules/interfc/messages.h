// Messages and process exit of the shared modules. Informational text goes to
// the module info flow (standard output unless switched), errors to standard
// error, and a fatal error ends the process through ExitProcess. Texts have no
// length limit: they are formatted straight into their stream, once, so percent
// signs inside arguments are printed unchanged.
#pragma once

#include <cstdio>

#define VQ_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

extern std::FILE* __ModuleInfoFlow;
extern std::FILE* __ProgramInfoFlow;

// Writes to the module info flow and flushes it; returns the characters written.
int PrintMessage(const char* format, ...) VQ_PRINTF(1, 2);
// Writes to the program info flow (standard output) and flushes it.
int PrintProgramMessage(const char* format, ...) VQ_PRINTF(1, 2);
// Writes to standard error, or hands the whole text to the error sink.
void ErrorMessage(const char* format, ...) VQ_PRINTF(1, 2);

// A host that reports errors its own way (a language binding raising the text
// as an exception) installs a sink: ErrorMessage then formats its text whole
// and passes it to the sink instead of writing it. Null: standard error again.
// Returns the sink it replaces.
using ErrorSink = void (*)(const char* text);
ErrorSink SetErrorSink(ErrorSink sink);

// Nonzero: the module info flow becomes standard error; zero: standard output.
int OpenInfoFlow(int toerror);
// Flushes the module info flow, which stays in use.
int CloseInfoFlow();

// Ends the process with the status through the normal exit: streams are flushed.
// Where an exit handler is installed, ExitProcess calls it instead; a handler
// must not return (it throws or jumps back to its host), and if it does the
// process ends as without one.
[[noreturn]] void ExitProcess(int status);

// The exit of the modules, replaceable by a host that must survive a fatal
// error: a fuzz target, a language binding. Installs the handler (null: the
// normal exit) and returns the one it replaces.
using ExitHandler = void (*)(int status);
ExitHandler SetExitHandler(ExitHandler handler);
