#include "interfc/keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "testsupport.h"

namespace {

// Keeps the test's standard input and puts it back at the end of the scope.
// When the tests run with standard input closed, /dev/null holds descriptor 0
// meanwhile, so that no descriptor a test opens lands on it by chance.
class SavedStandardInput {
 public:
  SavedStandardInput() {
    saved_ = dup(STDIN_FILENO);
    if (saved_ < 0) placeholder_ = open("/dev/null", O_RDONLY);
  }
  ~SavedStandardInput() {
    if (saved_ >= 0) {
      dup2(saved_, STDIN_FILENO);
      close(saved_);
    } else if (placeholder_ >= 0) {
      close(placeholder_);
    }
  }
  SavedStandardInput(const SavedStandardInput&) = delete;
  SavedStandardInput& operator=(const SavedStandardInput&) = delete;
  // Whether descriptor 0 is held, by the test's own input or the placeholder.
  bool held() const { return saved_ >= 0 || placeholder_ == STDIN_FILENO; }

 private:
  int saved_ = -1;
  int placeholder_ = -1;
};

// Standard input of the test replaced by the slave side of a pseudo-terminal
// in canonical mode with echo, as an interactive console starts out. The master
// side plays the keyboard and the screen. The slave is not made the process's
// controlling terminal, so the tests run alike with or without one.
class Keyboard : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stdin_.held());
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) GTEST_SKIP() << "no pseudo-terminal available";
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ASSERT_EQ(dup2(slave, STDIN_FILENO), STDIN_FILENO);
    close(slave);
    ASSERT_EQ(tcgetattr(STDIN_FILENO, &console_), 0);
    console_.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(tcsetattr(STDIN_FILENO, TCSANOW, &console_), 0);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
  }

  // Types a key and waits until the terminal holds it, without echo, then puts
  // the console back into its canonical settings (the key stays pending).
  void Type(char key) {
    termios raw = console_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ASSERT_EQ(tcsetattr(STDIN_FILENO, TCSANOW, &raw), 0);
    ASSERT_EQ(write(master_, &key, 1), 1);
    pollfd arrived{STDIN_FILENO, POLLIN, 0};
    ASSERT_EQ(poll(&arrived, 1, 5000), 1) << "the key did not reach the terminal";
    ASSERT_EQ(tcsetattr(STDIN_FILENO, TCSANOW, &console_), 0);
  }

  // Fails when the console settings differ from those the test installed.
  void ExpectSettingsRestored() {
    termios now{};
    ASSERT_EQ(tcgetattr(STDIN_FILENO, &now), 0);
    EXPECT_EQ(now.c_lflag, console_.c_lflag);
    EXPECT_EQ(now.c_cc[VMIN], console_.c_cc[VMIN]);
    EXPECT_EQ(now.c_cc[VTIME], console_.c_cc[VTIME]);
  }

  // Whatever the terminal wrote back to the screen within a short while.
  std::string Screen() {
    std::string shown;
    pollfd out{master_, POLLIN, 0};
    char buffer[64];
    while (poll(&out, 1, 50) == 1) {
      ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      shown.append(buffer, static_cast<std::size_t>(got));
    }
    return shown;
  }

  SavedStandardInput stdin_;  // restored after TearDown, when the fixture goes
  int master_ = -1;
  termios console_{};
};

}  // namespace

TEST_F(Keyboard, NoKeyMeansNoRequestAtOnce) {
  EXPECT_EQ(KeyWaiting(), 0);
  EXPECT_EQ(ExitRequested(), 0);
  ExpectSettingsRestored();
}

TEST_F(Keyboard, EscapeIsARequestAndAnyKeyIsConsumed) {
  Type(27);
  EXPECT_EQ(ExitRequested(), 1);
  EXPECT_EQ(KeyWaiting(), 0);
  Type('q');
  EXPECT_EQ(ExitRequested(), 0);
  EXPECT_EQ(KeyWaiting(), 0) << "the q must be gone";
  ExpectSettingsRestored();
  EXPECT_EQ(Screen(), "") << "keys are read without echo";
}

TEST_F(Keyboard, PollLeavesTheKeyForTheRead) {
  Type('a');
  EXPECT_EQ(KeyWaiting(), 1);
  EXPECT_EQ(KeyWaiting(), 1);
  ExpectSettingsRestored();
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(KeyWaiting(), 0);
  ExpectSettingsRestored();
}

TEST_F(Keyboard, ReadWaitsForOneKeyWithoutEcho) {
  // The key is typed only once the read has switched the echo off, so that
  // whatever reaches the screen came from the read's own settings.
  std::thread typist([this] {
    termios now{};
    for (int tries = 0; tries < 5000; ++tries) {
      if (tcgetattr(master_, &now) == 0 && (now.c_lflag & (ICANON | ECHO)) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    char key = 'z';
    (void)!write(master_, &key, 1);
  });
  int key = ReadKey();
  typist.join();
  EXPECT_EQ(key, 'z');
  EXPECT_EQ(Screen(), "");
  ExpectSettingsRestored();
}

TEST(KeyboardWithoutConsole, InputThatIsNoTerminalHoldsNoKeys) {
  int pipe_ends[2];
  int waiting, requested, key;
  char left = 0;
  ssize_t got;
  {
    SavedStandardInput saved;
    ASSERT_TRUE(saved.held());
    ASSERT_EQ(pipe(pipe_ends), 0);
    ASSERT_EQ(write(pipe_ends[1], "\x1b", 1), 1);
    ASSERT_EQ(dup2(pipe_ends[0], STDIN_FILENO), STDIN_FILENO);
    waiting = KeyWaiting();
    requested = ExitRequested();
    key = ReadKey();
    got = read(STDIN_FILENO, &left, 1);
  }
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  EXPECT_EQ(waiting, 0);
  EXPECT_EQ(requested, 0);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(got, 1) << "nothing may be read from a non-terminal";
  EXPECT_EQ(left, 27);
}

TEST(KeyboardWithoutConsole, ClosedInputHoldsNoKeys) {
  int waiting, requested, key;
  {
    SavedStandardInput saved;
    ASSERT_TRUE(saved.held());
    close(STDIN_FILENO);
    waiting = KeyWaiting();
    requested = ExitRequested();
    key = ReadKey();
  }
  EXPECT_EQ(waiting, 0);
  EXPECT_EQ(requested, 0);
  EXPECT_EQ(key, 0);
}

TEST(ExitRequestSetting, IsStoredForTheCallers) {
  EXPECT_EQ(ExitRequestHonored(), 0);
  EXPECT_EQ(SetExitRequestHonored(1), 1);
  EXPECT_EQ(ExitRequestHonored(), 1);
  EXPECT_EQ(ExitRequestHonoredStatus, 1);
  EXPECT_EQ(SetExitRequestHonored(0), 0);
  EXPECT_EQ(ExitRequestHonored(), 0);
}
