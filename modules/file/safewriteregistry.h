// The temporary files of a process that must not outlive it. Every safe write
// (safewrite.h) registers its temporary file from the moment it exists until it
// is renamed over its target or removed; a host registers temporary files of its
// own the same way. What is registered is removed
//   - by RemoveTemporaryFiles, which a tool's failure exit calls;
//   - at the normal end of the process and when SIGINT, SIGTERM, SIGHUP or
//     SIGXFSZ ends it, once InstallTemporaryFileCleanup has run: the signal
//     handler removes every registered file (with async-signal-safe calls only),
//     then lets the same signal end the process as it would have without it.
// SIGKILL cannot be caught: a write killed so leaves its temporary file, which
// the next safe write of the same target removes (see safewrite.h).
//
// The registry copies each path into storage of its own (no blocks of the
// memory accounting), so a path needs to live only for the call. It holds
// kMaxTemporaryFiles paths of fewer than kLongestTemporaryPath bytes; calls may
// come from several threads at once.
#pragma once

#include <cstddef>

constexpr int kMaxTemporaryFiles = 256;
constexpr std::size_t kLongestTemporaryPath = 4096;

// Creates a new file as mkostemp does: the last six characters of path, which
// must be "XXXXXX", are replaced by letters and digits that make a name not yet
// taken, and the file is made with mode 0600, open for reading and writing and
// closed on exec. It is registered before it exists, so that no signal can end
// the process between its creation and its registration. Returns the
// descriptor, or -1 with errno set (nothing made, nothing registered).
int CreateTemporaryFile(char* path);

// Registers path. False, with nothing registered, when the registry is full or
// the path too long: the file is then the caller's alone to remove.
bool RegisterTemporaryFile(const char* path);

// Forgets one registration of path (call it after the file was renamed or
// removed); a path not registered is ignored.
void ForgetTemporaryFile(const char* path);

// Removes every registered file and forgets them all.
void RemoveTemporaryFiles();

// Installs the signal handler for SIGINT, SIGTERM, SIGHUP and SIGXFSZ, each
// where its action is still the default (an ignored signal stays ignored, a
// handler of the host stays in place), and removes the registered files at the
// normal end of the process. For a tool's entry point; a host with signal
// handling of its own (an interpreter) does not call it. Later calls do nothing.
void InstallTemporaryFileCleanup();
