/*
 * Keeps a status line on standard error current from a background thread while the rest of the run
 * reports its stages. The stage functions store label, kind and start time under lock, and the
 * modules' hook adds up work units under countlock; the ticker joins both about ten times a second
 * and redraws. Where both locks are held, lock is taken first. Once silenced is set it stays set,
 * and later stages no longer show.
 */
#include "vqeval/progressbar.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "interfc/progress.h"
#include "readers/failure.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kFirstDrawSeconds = 1.0;
constexpr long kTickNanoseconds = 100'000'000;
constexpr char kClear[] = "\r\033[K";

// Everything below is guarded by lock, but for the counts of the modules'
// hook and the flag a signal handler reads.
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
pthread_t thread;
bool running = false;
bool stopping = false;
std::atomic<bool> silenced{false};
std::atomic<bool> shown{false};

Clock::time_point runstart;
Clock::time_point stagestart;
char label[256] = "";
ProgressView::Kind kind = ProgressView::Kind::kStep;
std::int64_t filebytes = -1;
std::int64_t readstart = 0;
int shownpass = 0;  // the pass the stage's clock runs for
const char* const* passlabels = nullptr;
int passlabelcount = 0;

// The modules' reports of the current pass, from any thread.
pthread_mutex_t countlock = PTHREAD_MUTEX_INITIALIZER;
int pass = -1;  // -1: none reported yet
std::int64_t units = 0;
std::int64_t total = 0;

// The hook is given no pass number, so a new pass is inferred: at the first report, when the total
// changes, or when the previous total is used up. With a total of 100, reports of 60 and 40
// complete pass 0, and the next report opens pass 1.
void CountAdvance(std::int64_t done, std::int64_t of) {
  pthread_mutex_lock(&countlock);
  if (pass < 0 || of != total || units >= total) {
    ++pass;
    units = 0;
    total = of;
  }
  units += done;
  pthread_mutex_unlock(&countlock);
}

void ResetCounts() {
  pthread_mutex_lock(&countlock);
  pass = -1;
  units = 0;
  total = 0;
  pthread_mutex_unlock(&countlock);
}

// The bytes the process has read so far (rchar of /proc/self/io), or -1.
std::int64_t BytesRead() {
  const int descriptor = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return -1;
  char text[512];
  const ssize_t got = read(descriptor, text, sizeof text - 1);
  close(descriptor);
  if (got <= 0) return -1;
  text[got] = '\0';
  const char* field = std::strstr(text, "rchar:");
  return field != nullptr ? std::strtoll(field + 6, nullptr, 10) : -1;
}

int TerminalWidth() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Uses bare write calls because it also runs inside a signal handler. On an error the rest of the
// text is dropped.
void WriteAll(const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t done = write(STDERR_FILENO, text, length);
    if (done <= 0) return;
    text += done;
    length -= static_cast<std::size_t>(done);
  }
}

// With lock held.
ProgressView CurrentView() {
  ProgressView view;
  view.label = label;
  view.kind = kind;
  view.elapsed = std::chrono::duration<double>(Clock::now() - stagestart).count();
  if (kind == ProgressView::Kind::kReading) {
    const std::int64_t now = BytesRead();
    if (now >= 0 && view.elapsed > 0) {
      // The counter covers the whole process, hence the difference from the stage's start. Other
      // reads in the meantime count too, so the fraction is capped at 1.
      const auto read = static_cast<double>(now - readstart);
      view.bytespersecond = read / view.elapsed;
      if (filebytes > 0) view.fraction = std::min(1.0, read / static_cast<double>(filebytes));
    }
  } else if (kind == ProgressView::Kind::kCounted) {
    pthread_mutex_lock(&countlock);
    const int current = std::max(pass, 0);
    if (total > 0) view.fraction = std::min(1.0, static_cast<double>(units) / total);
    pthread_mutex_unlock(&countlock);
    // Passes beyond the last label reuse it with a number: with two labels, the third pass
    // (current is 2) shows the second label and " (step 3)".
    if (passlabelcount > 0) {
      std::snprintf(label, sizeof label, "%s", passlabels[std::min(current, passlabelcount - 1)]);
      if (current >= passlabelcount)
        std::snprintf(label + std::strlen(label), sizeof label - std::strlen(label), " (step %d)",
                      current + 1);
    }
    // Each new pass restarts the clock, so the time left is estimated from that pass alone.
    if (current != shownpass) {
      shownpass = current;
      stagestart = Clock::now();
      view.elapsed = 0;
    }
  }
  return view;
}

// With lock held.
void Draw() {
  if (silenced ||
      std::chrono::duration<double>(Clock::now() - runstart).count() < kFirstDrawSeconds)
    return;
  // Back to the start of the line, the text, and the rest of the line cleared.
  Text line("\r");
  line += ProgressLine(CurrentView(), TerminalWidth());
  line += "\033[K";
  WriteAll(line.data(), line.size());
  shown = true;
}

void* Ticker(void*) {
  // The wait gives up lock while it sleeps, which lets other threads change the stage; drawing
  // happens with it held. The deadline is on the realtime clock, the one a condition variable with
  // default attributes uses.
  pthread_mutex_lock(&lock);
  while (!stopping) {
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += kTickNanoseconds;
    if (until.tv_nsec >= 1'000'000'000) {
      until.tv_sec += 1;
      until.tv_nsec -= 1'000'000'000;
    }
    pthread_cond_timedwait(&wake, &lock, &until);
    if (!stopping) Draw();
  }
  pthread_mutex_unlock(&lock);
  return nullptr;
}

void BeginStage(const char* text, ProgressView::Kind stagekind) {
  pthread_mutex_lock(&lock);
  std::snprintf(label, sizeof label, "%s", text);
  kind = stagekind;
  stagestart = Clock::now();
  shownpass = 0;
  passlabels = nullptr;
  passlabelcount = 0;
  pthread_mutex_unlock(&lock);
  ResetCounts();
}

// Seconds as the line shows them: "7 s", "3 min 20 s".
Text Duration(double seconds) {
  char text[40];
  // Rounding comes before the choice of form: 99.4 gives "99 s", 99.6 gives "1 min 40 s".
  const long whole = static_cast<long>(seconds + 0.5);
  if (whole < 100)
    std::snprintf(text, sizeof text, "%ld s", whole);
  else
    std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
  return Text(text);
}

}  // namespace

Text ProgressLine(const ProgressView& view, int width) {
  Text line(ProgramName());
  line += ": ";
  line += view.label;
  Text tail;
  char text[64];
  if (view.fraction >= 0) {
    std::snprintf(text, sizeof text, " %3d%%", static_cast<int>(view.fraction * 100));
    tail += text;
  }
  if (view.bytespersecond >= 0) {
    std::snprintf(text, sizeof text, "  %.1f MB/s", view.bytespersecond / 1e6);
    tail += text;
  }
  // The time left assumes a steady pace: 30 s spent on a quarter of the work gives 30 * 0.75 /
  // 0.25 = 90 s. The lower bound also keeps the divisor away from zero. A negative fraction means
  // the share is unknown, and the elapsed time is shown instead.
  if (view.fraction > 0.01 && view.fraction < 1) {
    tail += "  ";
    tail += Duration(view.elapsed * (1 - view.fraction) / view.fraction);
    tail += " left";
  } else if (view.fraction < 0) {
    tail += "  ";
    tail += Duration(view.elapsed);
  }
  // The bar takes what the line leaves, 10 to 40 columns and the brackets.
  const int room = width - 1 - static_cast<int>(line.size() + tail.size()) - 3;
  if (view.fraction >= 0 && room >= 10) {
    // At width 80 with 31 columns of text, room is 80 - 1 - 31 - 3 = 45, so the bar takes 40
    // columns, 20 of them filled at one half.
    const int columns = std::min(room, 40);
    const int done = static_cast<int>(view.fraction * columns);
    line += " [";
    line.append(static_cast<std::size_t>(done), '#');
    line.append(static_cast<std::size_t>(columns - done), '-');
    line += ']';
  }
  line += tail;
  // The last column stays free: if the line wrapped, the next carriage return could not get back
  // to its start.
  if (static_cast<int>(line.size()) > width - 1 && width > 1)
    line.resize(static_cast<std::size_t>(width - 1));
  return line;
}

void StartProgressBar(ProgressMode mode) {
  runstart = Clock::now();
  stagestart = runstart;
  if (mode == ProgressMode::kNever || (mode == ProgressMode::kAuto && isatty(STDERR_FILENO) != 1))
    return;
  SetProgressHook(CountAdvance);
  running = pthread_create(&thread, nullptr, Ticker, nullptr) == 0;
}

void StopProgressBar() {
  SetProgressHook(nullptr);
  // A second call finds running false and only clears the line. Setting stopping under lock keeps
  // the ticker from missing the signal between its test and its wait.
  if (running) {
    pthread_mutex_lock(&lock);
    stopping = true;
    pthread_cond_signal(&wake);
    pthread_mutex_unlock(&lock);
    pthread_join(thread, nullptr);
    running = false;
  }
  ClearProgressLine();
}

void ProgressReading(const char* text, std::int64_t bytes) {
  BeginStage(text, ProgressView::Kind::kReading);
  pthread_mutex_lock(&lock);
  filebytes = bytes;
  readstart = running ? BytesRead() : 0;
  pthread_mutex_unlock(&lock);
}

void ProgressCounted(const char* const* labels, int count) {
  BeginStage(count > 0 ? labels[0] : "computing", ProgressView::Kind::kCounted);
  pthread_mutex_lock(&lock);
  passlabels = labels;
  passlabelcount = count;
  pthread_mutex_unlock(&lock);
}

void ProgressStep(const char* text) { BeginStage(text, ProgressView::Kind::kStep); }

void PrintAboveProgress(std::string_view text) {
  pthread_mutex_lock(&lock);
  // The exchange erases a drawn line once; unless silenced, the next tick draws it again below the
  // text.
  if (shown.exchange(false)) WriteAll(kClear, sizeof kClear - 1);
  WriteAll(text.data(), text.size());
  pthread_mutex_unlock(&lock);
}

void ClearProgressLine() {
  pthread_mutex_lock(&lock);
  // With lock held no draw is under way, so nothing can reappear after the erasing.
  silenced = true;
  if (shown.exchange(false)) WriteAll(kClear, sizeof kClear - 1);
  pthread_mutex_unlock(&lock);
}

// Takes no lock, since the interrupted thread may be holding it and the wait would never end.
void ClearProgressLineInSignal() {
  silenced = true;
  if (shown.exchange(false)) WriteAll(kClear, sizeof kClear - 1);
}
