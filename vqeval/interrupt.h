// How a run ends on a signal: SIGINT, SIGTERM and SIGHUP clear the progress
// line, remove the output file being written (the temporary files of the safe
// writes, file/safewriteregistry.h) and end the process by the same signal,
// which a shell reports as status 128 + its number (130 for Ctrl-C). SIGXFSZ
// is ignored, so that a file-size limit fails the write it stops with a
// message instead of ending the process without one.
#pragma once

void InstallInterruptHandling();
