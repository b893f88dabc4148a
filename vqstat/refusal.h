// How the tool refuses a run: its own messages (a bad command line, files that
// cannot be paired) go to standard output, the program info flow of the
// modules, and the run ends with status -1 through ExitProcess. So a host that
// installs an exit handler (the Python module) takes the end and finds the text
// on the flow it captures, and the standard-output check registered by
// CheckStandardOutputAtExit still decides the status of a tool whose report did
// not reach its destination. The modules' own errors go to standard error
// instead (interfc/messages.h).
#pragma once

#include "interfc/messages.h"

// The status of every refusal (seen as 255).
constexpr int kRefusalStatus = -1;

// Prints the message, then ends the run. The text stays in the stream's buffer
// until the exit flushes it, so that a standard output that cannot be written
// is reported once, with the system's reason, by the check at exit.
[[noreturn]] void Refuse(const char* format, ...) VQ_PRINTF(1, 2);

// Prints the message (none when null), then the usage text, then ends the run.
[[noreturn]] void RefuseWithUsage(const char* message);
