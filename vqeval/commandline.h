// The command line of vqeval (CLI11): vqeval [options] TRAINING SECOND, with
// --help, --version, long options with short forms for the common ones, the
// reading options of vqconvert with their meaning, and usage errors with
// status 2.
#pragma once

#include "vqeval/settings.h"

// Fills settings from the arguments. Returns -1 when the run should go on;
// otherwise the status to end with: 0 after --help or --version (printed on
// standard output), 2 after a usage error ("vqeval: <what>" and a pointer to
// --help on standard error).
int ParseCommandLine(int argc, const char* const* argv, Settings& settings);
