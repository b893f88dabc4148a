// The end of a run's standard output. A report counts as delivered only when
// everything written reached its destination: a full disk, a closed pipe or a
// closed descriptor must not let a run end as a success. For the tools' entry
// points; the modules themselves never call these.
#pragma once

// Flushes standard output, checks its error flag and closes it. Returns 1 when
// everything written to it was delivered. Otherwise reports "ERROR: Couldn't
// write the standard output (%s)\n" with the system's reason through
// ErrorMessage (without " (%s)" when only an earlier write failed and nothing
// is left to write, since the stream keeps no reason) and returns 0. Later calls return the first
// result and report nothing; nothing may be written to standard output after the first call.
int CloseStandardOutput();

// For a host that runs a tool's entry point more than once in one process (a
// fuzz target): after it has made stdout a new open stream, forgets the result
// of the last CloseStandardOutput, so that the next call checks and closes that
// stream. A check registered at exit stays registered.
void ForgetStandardOutputClose();

// Makes every later end of the process through exit (a return from main, the
// tools' own refusals, ExitProcess) check standard output as CloseStandardOutput
// does; when that fails, the process ends with status -1 (255) instead of the
// status it was ending with. Calling it more than once registers one check.
void CheckStandardOutputAtExit();
