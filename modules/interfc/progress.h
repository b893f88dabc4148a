// The one-line progress display of the modules, written to standard error. A
// line holds a label followed by a 12-column figure field; each figure backs up
// over the field with 12 backspaces and writes itself in its place. The line is
// opened, labelled, updated any number of times and closed; the figure
// operations do not check that a line is open.
#pragma once

#include <cstdint>

#include "interfc/messages.h"

extern int __ShowProgress;     // progress output wanted at all (initially 1)
extern int __ShowProgressBar;  // percentage figures allowed (initially 1)
extern int __ProgressCreated;  // a progress line is open (initially 0)

// Opens the line when progress is shown and none is open; writes nothing. 0.
int OpenProgressWindow();
// Blanks the line and returns the cursor to its start when progress is shown
// and a line is open; always leaves the line closed. 0.
int CloseProgressWindow();
// "NNN % done  " with current * 100 / total, computed in 64 bits: 0 to 100 for
// 0 <= current <= total, otherwise truncated toward zero and not clamped (more
// digits widen the field). Nothing when total is 0, progress is hidden or the
// bar is frozen. 0.
int UpdateProgressBar(int current, int total);
// " stage complete" when total is 0, " wait ...     " when current is 0,
// otherwise a spinner character (-, \, |, / in turn) and "NNN % done" (the
// percentage of UpdateProgressBar); nothing when progress is hidden or the bar
// is frozen. 0.
int UpdateFancyProgressBar(int current, int total);
// Writes a new label with an empty figure field when a line is open; returns the
// number of characters of the label, or 0 when no line is open.
int UpdateProgressLabel(const char* format, ...) VQ_PRINTF(1, 2);
// Nonzero stops all figures until called again with 0; labels still appear.
// Returns its argument.
int FreezeProgressBar(int freeze);
// Stores whether progress is shown at all; returns its argument.
int SetProgressVisibility(int visibility);

// Progress of a long step for a host that shows it (a companion tool's
// progress bar). The step's code calls AdvanceProgress as parts of its work
// end, from any thread: units more of total are done, total being the same on
// every call of one pass of the step. Nothing happens unless a host installed
// a hook, which must be safe to call from every thread at once and cheap.
using ProgressHook = void (*)(std::int64_t units, std::int64_t total);
// Installs the hook (null: none) and returns the one it replaces.
ProgressHook SetProgressHook(ProgressHook hook);
void AdvanceProgress(std::int64_t units, std::int64_t total);
