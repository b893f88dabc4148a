/*
 * Runs the message functions with both standard streams captured and compares return values and
 * the bytes that reach each stream. The info stream, the exit handler and the error sink outlast a
 * call, so a test that changes one in this process puts it back before it ends. Statements that
 * end the process run in a death test's child, where exit status and standard error are compared.
 */
#include "interfc/messages.h"

#include <cstdlib>
#include <string>

#include "testsupport.h"

using testing::ExitedWithCode;

TEST(Messages, EachTextReachesItsOwnStream) {
  Captured c = CaptureOutput([] {
    // The count is that of the formatted text: 22 with the digit 3 and the line feed.
    EXPECT_EQ(PrintMessage("WARNING: %d duplicates\n", 3), 22);
    EXPECT_EQ(PrintProgramMessage("%s|", "prog"), 5);
    ErrorMessage("ERROR: %s %i\n", "bad", -1);
  });
  EXPECT_EQ(c.out, "WARNING: 3 duplicates\nprog|");
  EXPECT_EQ(c.err, "ERROR: bad -1\n");
}

TEST(Messages, InfoFlowSwitchesBetweenStandardErrorAndOutput) {
  Captured c = CaptureOutput([] {
    EXPECT_EQ(OpenInfoFlow(1), 0);
    PrintMessage("to error\n");
    PrintProgramMessage("program stays\n");
    EXPECT_EQ(CloseInfoFlow(), 0);
    PrintMessage("still error\n");  // closing only flushes
    EXPECT_EQ(OpenInfoFlow(0), 0);
    PrintMessage("to output\n");
  });
  OpenInfoFlow(0);
  EXPECT_EQ(c.out, "program stays\nto output\n");
  EXPECT_EQ(c.err, "to error\nstill error\n");
}

TEST(Messages, ArgumentsAreNotFormattedTwice) {
  Captured c = CaptureOutput([] {
    // A second pass of formatting would take %d and %n for conversions without arguments, and %n
    // would write to memory.
    PrintMessage("%s\n", "100%d.cb");
    PrintProgramMessage("%s\n", "%s%n");
    ErrorMessage("ERROR: Cannot find the file: %s\n", "50%x");
  });
  EXPECT_EQ(c.out, "100%d.cb\n%s%n\n");
  EXPECT_EQ(c.err, "ERROR: Cannot find the file: 50%x\n");
}

TEST(Messages, LongTextsArriveWhole) {
  const std::string name(2000, 'n');
  Captured c = CaptureOutput([&] {
    EXPECT_EQ(PrintMessage("<%s>", name.c_str()), 2002);
    EXPECT_EQ(PrintProgramMessage("<%s>", name.c_str()), 2002);
    ErrorMessage("ERROR: %s\n", name.c_str());
  });
  EXPECT_EQ(c.out, "<" + name + "><" + name + ">");
  EXPECT_EQ(c.err, "ERROR: " + name + "\n");
}

// The death test sees standard error alone, so standard output is sent there first. A status of -1
// arrives as its low eight bits, 255.
TEST(MessagesDeathTest, ExitProcessFlushesStandardOutputAndKeepsTheStatus) {
  // Standard output is buffered; the normal exit must still deliver it.
  EXPECT_EXIT((StdoutToStderr(), std::printf("pending"), ExitProcess(-1)), ExitedWithCode(255),
              Exactly("pending"));
  EXPECT_EXIT(ExitProcess(1), ExitedWithCode(1), Exactly(""));
  EXPECT_EXIT((std::atexit([] { std::fputs("handler", stderr); }), ExitProcess(0)),
              ExitedWithCode(0), Exactly("handler"));
}

TEST(Messages, AnInstalledExitHandlerTakesTheExitAndCanBeRemoved) {
  struct Exited {
    int status;
  };
  // Throwing is this handler's way out of ExitProcess; it gets the full -1, not 255.
  const ExitHandler none = SetExitHandler([](int status) { throw Exited{status}; });
  EXPECT_EQ(none, nullptr);
  try {
    ExitProcess(-1);
    ADD_FAILURE() << "ExitProcess returned";
  } catch (const Exited& exited) {
    EXPECT_EQ(exited.status, -1);
  }
  EXPECT_NE(SetExitHandler(nullptr), nullptr);
  EXPECT_EQ(SetExitHandler(nullptr), nullptr);
}

TEST(MessagesDeathTest, AHandlerThatReturnsStillEndsTheProcess) {
  EXPECT_EXIT((SetExitHandler([](int) {}), ExitProcess(3)), ExitedWithCode(3), Exactly(""));
}

TEST(Messages, AnErrorSinkReceivesEveryTextWholeInsteadOfStandardError) {
  // Static, because a lambda without captures can still name it; it outlives the test, hence the
  // clear.
  static std::string received;
  received.clear();
  const std::string name(2000, 'n');
  const ErrorSink none = SetErrorSink([](const char* text) { received += text; });
  EXPECT_EQ(none, nullptr);
  Captured c = CaptureOutput([&] {
    ErrorMessage("ERROR: %s %d%%\n", name.c_str(), 5);
    ErrorMessage("%s", "");
  });
  EXPECT_NE(SetErrorSink(nullptr), nullptr);
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(received, "ERROR: " + name + " 5%\n");
  EXPECT_EQ(CaptureOutput([] { ErrorMessage("back"); }).err, "back");
}
