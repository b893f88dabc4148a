// The command line of vqconvert (CLI11): --help, --version, long options with
// short forms for the common ones, and usage errors with status 2.
#pragma once

#include "readers/options.h"
#include "vqversion.h"

// The project's version, shared by every tool.
constexpr const char* kVqconvertVersion = VQ_VERSION;

// Fills options from the arguments. Returns -1 when the run should go on;
// otherwise the status to end with: 0 after --help or --version (printed on
// standard output), 2 after a usage error (message on standard error).
int ParseCommandLine(int argc, const char* const* argv, Options& options);
