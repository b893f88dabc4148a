#include "interfc/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

int ExitRequestHonoredStatus = 0;

namespace {

constexpr int EscapeKey = 27;

// Puts the console into non-canonical mode without echo for the lifetime of the
// object and restores the settings it found. Without a console (standard input
// not a terminal, or a terminal whose foreground belongs to another process
// group, where changing the settings would stop the process) it is not usable.
class RawConsole {
 public:
  RawConsole() {
    if (isatty(STDIN_FILENO) == 0) return;
    // A terminal of which we are not the foreground: leave it alone. A terminal
    // that is not our controlling one (tcgetpgrp fails) may be used.
    pid_t foreground = tcgetpgrp(STDIN_FILENO);
    if (foreground != -1 && foreground != getpgrp()) return;
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW: input already typed must survive the switch.
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
    usable_ = true;
  }
  ~RawConsole() {
    if (usable_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  RawConsole(const RawConsole&) = delete;
  RawConsole& operator=(const RawConsole&) = delete;
  bool usable() const { return usable_; }

 private:
  termios saved_{};
  bool usable_ = false;
};

bool InputReady() {
  pollfd request{STDIN_FILENO, POLLIN, 0};
  int ready;
  do {
    ready = poll(&request, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && (request.revents & POLLIN) != 0;
}

int ReadOneByte() {
  unsigned char code = 0;
  ssize_t got;
  do {
    got = read(STDIN_FILENO, &code, 1);
  } while (got < 0 && errno == EINTR);
  return got == 1 ? code : 0;
}

}  // namespace

int KeyWaiting() {
  RawConsole console;
  return console.usable() && InputReady() ? 1 : 0;
}

int ReadKey() {
  RawConsole console;
  return console.usable() ? ReadOneByte() : 0;
}

int ExitRequested() {
  RawConsole console;
  if (!console.usable() || !InputReady()) return 0;
  return ReadOneByte() == EscapeKey ? 1 : 0;
}

int SetExitRequestHonored(int setting) {
  ExitRequestHonoredStatus = setting;
  return setting;
}

int ExitRequestHonored() { return ExitRequestHonoredStatus; }
