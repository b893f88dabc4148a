/*
 * Collects the readers' warnings for the results and shows them as they come. GatherWarnings
 * installs Keep as the handler, so it must run before any reading whose warnings are wanted; Keep
 * then strips the prefix, prints unless quiet, and stores the line until ReleaseWarnings.
 */
#include "vqeval/warnings.h"

#include <optional>

#include "readers/failure.h"
#include "vqeval/progressbar.h"

namespace {

// Optional so that its memory can be given back before the end of the program; created at first
// use.
std::optional<Buffer<Text>> warnings;
bool shown = true;

void Keep(const char* text) {
  Text line(text);
  // "<file>: WARNING: <text>" from a module becomes "<file>: <text>".
  constexpr std::size_t kPrefix = 9;  // "WARNING: "
  // Erasing from at + 2 keeps the colon and space: "a: WARNING: b" becomes "a: b".
  const std::size_t at = line.find(": WARNING: ");
  if (line.rfind("WARNING: ", 0) == 0)
    line.erase(0, kPrefix);
  else if (at != Text::npos)
    line.erase(at + 2, kPrefix);
  if (shown) {
    Text message(ProgramName());
    message += ": warning: ";
    message += line;
    message += '\n';
    PrintAboveProgress(message);
  }
  if (!warnings) warnings.emplace();
  warnings->push_back(std::move(line));
}

}  // namespace

void GatherWarnings(bool quiet) {
  shown = !quiet;
  SetWarningHandler(Keep);
}

// The reference holds until ReleaseWarnings; without warnings the list is empty.
const Buffer<Text>& GatheredWarnings() {
  if (!warnings) warnings.emplace();
  return *warnings;
}

void ReleaseWarnings() { warnings.reset(); }
