/*
 * Puts a handler in front of the one the temporary-file cleanup installs, so that a signal wipes
 * the progress line first and then reaches the cleanup. The cleanup must be installed before the
 * loop, because the loop copies whatever handler it finds into previous.
 */
#include "vqeval/interrupt.h"

#include <csignal>

#include "file/safewriteregistry.h"
#include "vqeval/progressbar.h"

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];

void OnSignal(int signal) {
  ClearProgressLineInSignal();
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    if (kSignals[i] != signal) continue;
    // The registry's handler removes the files and raises the signal anew.
    if (previous[i].sa_handler != SIG_DFL && previous[i].sa_handler != SIG_IGN) {
      previous[i].sa_handler(signal);
      return;
    }
  }
  // Reached when no handler was kept for the signal. The default action is put back before
  // raising, as this handler would otherwise be entered again.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

}  // namespace

void InstallInterruptHandling() {
  std::signal(SIGXFSZ, SIG_IGN);
  InstallTemporaryFileCleanup();
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    struct sigaction current {};
    if (sigaction(kSignals[i], nullptr, &current) != 0) continue;
    // An ignored signal stays ignored (a run started in the background).
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler == SIG_IGN) continue;
    previous[i] = current;
    struct sigaction action = current;
    action.sa_handler = OnSignal;
    sigaction(kSignals[i], &action, nullptr);
  }
}
