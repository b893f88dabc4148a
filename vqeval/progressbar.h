// The progress bar of a run, one line on standard error: drawn when the mode
// asks for it (auto: when standard error is a terminal) once the run has gone
// on for about a second, and redrawn ten times a second by a thread of its
// own until the end. Reading shows the file's share read, the rate in MB/s
// and the time left; the search and the partition table their share done
// (which the modules report through AdvanceProgress) and the time left.
#pragma once

#include <cstdint>
#include <string_view>

#include "readers/counted.h"
#include "vqeval/settings.h"

void StartProgressBar(ProgressMode mode);
// Clears the line and ends the drawing thread; nothing is drawn afterwards.
void StopProgressBar();

// The stage being worked on, each replacing the one before; label must stay
// valid until the next stage begins (it is copied).
// Reading a file of the given size in bytes (-1: not known).
void ProgressReading(const char* label, std::int64_t bytes);
// A step whose passes report their work through AdvanceProgress: labels[k]
// names pass k (the last one every later pass). A pass ends when its units
// reach its total; a call with another total begins the next one.
void ProgressCounted(const char* const* labels, int count);
// A step that reports nothing while it runs.
void ProgressStep(const char* label);

// Writes text (whole lines) to standard error with the line cleared first.
void PrintAboveProgress(std::string_view text);
// Clears the line for good, before a failure's message.
void ClearProgressLine();
// The same from a signal handler (async-signal-safe: no lock, one write).
void ClearProgressLineInSignal();

// What a stage shows, for the drawing and its tests.
struct ProgressView {
  const char* label = "";
  enum class Kind { kReading, kCounted, kStep } kind = Kind::kStep;
  double elapsed = 0;          // seconds since the stage began
  double fraction = -1;        // share done, 0 to 1; negative: not known
  double bytespersecond = -1;  // reading only; negative: not known
};
// The line for a terminal of the given width, without line end: the program's
// name, the label, a bar of the share done with its percentage, the rate and
// the time left when known.
Text ProgressLine(const ProgressView& view, int width);
