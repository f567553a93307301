#include "screen/terminal/terminal_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "screen/pc_keys.h"
#include "support/pseudo_terminal.h"
#include "support/terminal_settings.h"

namespace terminal {
namespace {

// kitty's answers to the first round without repeat tests: its keyboard flags, its
// secondary device attributes and the last cursor report.
constexpr const char* KittyAnswers = "\x1b[?0u\x1b[>1;4000;29c\x1b[25;80R";

class TerminalSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TERM", "xterm-256color", 1);
    unsetenv("ESCDELAY");
    ASSERT_TRUE(pty.isOpen());
  }
  support::PseudoTerminal pty;
};

TEST(TerminalKeyboardTest, EscapeDelayFromTheEnvironment) {
  struct Row {
    const char* value;
    int delayMs;
  };
  const Row rows[] = {{nullptr, 25},
                      {"", 25},
                      {"0", 0},
                      {"100", 100},
                      {"10000", 10000},
                      {"10001", 25},
                      {"-5", 25},
                      {"12ms", 25},
                      {"abc", 25},
                      {" 5", 25},
                      {"99999999999999999999", 25}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value ? row.value : "(unset)");
    EXPECT_EQ(escapeDelayFrom(row.value), row.delayMs);
  }
}

// The session reads the keys by TERM's description: which byte Backspace sends (kbs) and
// the key strings it names (VT52's cursor keys are ESC and a letter, Alt with a capital
// letter elsewhere).
TEST_F(TerminalSessionTest, KeysFollowTheTerminalsDescription) {
  struct Row {
    const char* term;
    KeyCode ctrlH;    // what 0x08 is
    KeyCode escapeA;  // what ESC A is
  };
  const Row rows[] = {
      {"xterm-256color", 0x2308, 0x1E00},  // Ctrl+H; Alt+Shift+A
      {"vt52", pc::keys::Backspace, pc::keys::Up},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.term);
    setenv("TERM", row.term, 1);
    TerminalSession session(pty.slaveFd(), pty.slaveFd());
    ASSERT_TRUE(session.ok()) << session.failure();
    pty.type(
        "\x08\x1b"
        "A");
    for (const KeyCode code : {row.ctrlH, row.escapeA}) {
      ASSERT_EQ(session.waitForKey(5000), WaitResult::Key);
      const auto key = session.takeKey();
      ASSERT_TRUE(key.has_value());
      EXPECT_EQ(key->code, code);
    }
  }
}

TEST_F(TerminalSessionTest, RawModeWhileOpenAndTheSameSettingsAfterwards) {
  const termios before = support::terminalSettingsOf(pty.slaveFd());
  {
    TerminalSession session(pty.slaveFd(), pty.slaveFd());
    ASSERT_TRUE(session.ok()) << session.failure();
    const termios raw = support::terminalSettingsOf(pty.slaveFd());
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | ICRNL | INLCR | IGNCR), 0u);
    EXPECT_EQ(raw.c_cc[VMIN], 0);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    EXPECT_EQ(session.size(), (TerminalSize{80, 25}));
  }
  EXPECT_TRUE(support::sameTerminalSettings(support::terminalSettingsOf(pty.slaveFd()), before));
}

// Output that is no terminal does not tell its size: then LINES and COLUMNS (a whole
// positive number, in C's notation), the description's cols and lines, and 80 x 24, each
// dimension on its own, as curses would have it.
TEST_F(TerminalSessionTest, SizeWithoutAWindowFromTheEnvironmentThenTheDescription) {
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  struct Row {
    const char* term;
    const char* columns;
    const char* lines;
    TerminalSize size;
  };
  const Row rows[] = {
      {"vt100-w", nullptr, nullptr, {132, 24}}, {"vt100-w", "100", nullptr, {100, 24}},
      {"vt100-w", "0x50", "30", {80, 30}},      {"vt100-w", "12abc", "-3", {132, 24}},
      {"linux", nullptr, "40", {80, 40}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.term) + " " + (row.columns ? row.columns : "-") + " " +
                 (row.lines ? row.lines : "-"));
    setenv("TERM", row.term, 1);
    for (const auto& [name, value] : {std::pair{"COLUMNS", row.columns}, {"LINES", row.lines}}) {
      if (value != nullptr) {
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
    }
    TerminalSession session(pty.slaveFd(), output[1]);
    ASSERT_TRUE(session.ok()) << session.failure();
    EXPECT_EQ(session.size(), row.size);
  }
  unsetenv("COLUMNS");
  unsetenv("LINES");
  ::close(output[0]);
  ::close(output[1]);
}

TEST_F(TerminalSessionTest, SignalKeysFlowControlAndReturnArriveAsKeys) {
  TerminalSession session(pty.slaveFd(), pty.slaveFd());
  ASSERT_TRUE(session.ok());
  pty.type("\x03\x1a\x1c\x13\x11\r");
  const KeyCode expected[] = {0x2E03, 0x2C1A, 0x2B1C, 0x1F13, 0x1011, pc::keys::Enter};
  for (const KeyCode code : expected) {
    SCOPED_TRACE(testing::Message() << std::hex << code);
    ASSERT_EQ(session.waitForKey(5000), WaitResult::Key);
    const auto key = session.takeKey();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->code, code);
  }
}

TEST_F(TerminalSessionTest, LoneEscapeBecomesEscapeAfterTheDelay) {
  setenv("ESCDELAY", "5", 1);
  TerminalSession session(pty.slaveFd(), pty.slaveFd());
  pty.type("\x1b");
  ASSERT_EQ(session.waitForKey(5000), WaitResult::Key);
  EXPECT_EQ(session.takeKey()->code, pc::keys::Escape);
  EXPECT_EQ(session.waitForKey(10), WaitResult::TimedOut);
  EXPECT_FALSE(session.keyReady());
}

// With no delay a lone Escape is decided as soon as it is read, not once the clock has
// moved on: otherwise the key wait polls without sleeping until it does.
TEST_F(TerminalSessionTest, WithoutADelayALoneEscapeIsAKeyAtOnce) {
  setenv("ESCDELAY", "0", 1);
  TerminalSession session(pty.slaveFd(), pty.slaveFd());
  pty.type("\x1b");
  pollfd typed{pty.slaveFd(), POLLIN, 0};
  ASSERT_EQ(poll(&typed, 1, 5000), 1);
  ASSERT_TRUE(session.keyReady());
  EXPECT_EQ(session.takeKey()->code, pc::keys::Escape);
}

TEST_F(TerminalSessionTest, ProbeReadsTheAnswersAndKeepsKeysTypedMeanwhile) {
  TerminalSession session(pty.slaveFd(), pty.slaveFd());
  // The user typed q before the terminal answered; kitty's protocol is there.
  pty.type(std::string("q") + KittyAnswers);
  session.probeKeyboard();
  EXPECT_EQ(session.keyboardProtocol(), KeyboardProtocol::Kitty);
  const TerminalProbe expected({{},
                                false,
                                "\x1b"
                                "7",
                                "\x1b"
                                "8"});
  EXPECT_NE(pty.drain().find(expected.request()), std::string::npos);
  ASSERT_TRUE(session.keyReady());
  EXPECT_EQ(session.takeKey()->code, 0x1071);
  EXPECT_FALSE(session.keyReady()) << "answers never become keys";
}

// The program may get on with its start while the answers travel: answers that came
// meanwhile count, even when the wait for them is over by the time it is finished.
TEST_F(TerminalSessionTest, AnswersThatCameWhileTheProgramGotOnCountPastTheWait) {
  TerminalSession session(pty.slaveFd(), pty.slaveFd());
  session.startProbe();
  pty.type(std::string("q") + KittyAnswers);
  usleep((TerminalSession::ProbeQuietMs + 20) * 1000);
  session.finishProbe();
  EXPECT_EQ(session.keyboardProtocol(), KeyboardProtocol::Kitty);
  ASSERT_TRUE(session.keyReady());
  EXPECT_EQ(session.takeKey()->code, 0x1071);
  EXPECT_FALSE(session.keyReady()) << "answers never become keys";
}

// A bare line feed starts the next row only where the tty turns it into a new line.
TEST_F(TerminalSessionTest, LineFeedReturnsFollowsTheTtysOutputSettings) {
  TerminalSession session(pty.slaveFd(), pty.slaveFd());
  termios mode{};
  ASSERT_EQ(tcgetattr(pty.slaveFd(), &mode), 0);
  for (const tcflag_t flags : {tcflag_t{OPOST | ONLCR}, tcflag_t{OPOST}, tcflag_t{ONLCR}}) {
    SCOPED_TRACE(flags);
    mode.c_oflag = (mode.c_oflag & ~static_cast<tcflag_t>(OPOST | ONLCR)) | flags;
    ASSERT_EQ(tcsetattr(pty.slaveFd(), TCSANOW, &mode), 0);
    EXPECT_EQ(session.lineFeedReturns(), flags == (OPOST | ONLCR));
  }
}

TEST_F(TerminalSessionTest, AnswersToAProbeNobodyWaitedForNeverReachTheShell) {
  {
    TerminalSession session(pty.slaveFd(), pty.slaveFd());
    session.startProbe();
    pty.type(KittyAnswers);
  }
  int pending = -1;
  ASSERT_EQ(ioctl(pty.slaveFd(), FIONREAD, &pending), 0);
  EXPECT_EQ(pending, 0);
}

// The wait ends without the answers; when they come, whole or cut between reads, none of
// them becomes a key, and the keys around them come once each, in order.
TEST_F(TerminalSessionTest, ProbeGoesOnWhenNothingAnswersAndSwallowsAnswersThatComeLate) {
  const std::string answers = KittyAnswers;
  const std::vector<std::vector<std::string>> deliveries = {
      {"a" + answers + "b"},
      // A status string and a report at row 1, which read whole would be F3.
      {"a\x1bP1$r", "2 q\x1b\\\x1b[?0", "u\x1b[>1;40", "00;29c\x1b", "[1;", "1Rb"},
  };
  for (const auto& reads : deliveries) {
    SCOPED_TRACE(reads.size());
    support::PseudoTerminal terminal;
    TerminalSession session(terminal.slaveFd(), terminal.slaveFd());
    session.probeKeyboard(20);
    EXPECT_EQ(session.keyboardProtocol(), KeyboardProtocol::Legacy);
    std::vector<KeyCode> keys;
    for (const std::string& read : reads) {
      terminal.type(read);
      // Each read reaches the session on its own, well within the escape delay of the last.
      while (session.waitForKey(5) == WaitResult::Key) keys.push_back(session.takeKey()->code);
    }
    while (session.waitForKey(100) == WaitResult::Key) keys.push_back(session.takeKey()->code);
    EXPECT_EQ(keys, (std::vector<KeyCode>{0x1E61, 0x3062}));
  }
}

// Answers after the wait still count: the keyboard report asked for meanwhile is switched
// on when they come, with a cursor report that shows when the terminal has taken it; the
// keys around them come once each; at the end that report, still due, is read rather than
// left for the shell, and the switch is undone.
TEST_F(TerminalSessionTest, LateAnswersStillCountAndTheSwitchIsUndoneAtTheEnd) {
  TerminalSession session(pty.slaveFd(), pty.slaveFd());
  session.probeKeyboard(20);
  EXPECT_EQ(session.keyboardProtocol(), KeyboardProtocol::Legacy);
  session.enableKeyboardModes();
  EXPECT_EQ(pty.drain().find("\x1b[>1u"), std::string::npos) << "nothing known to switch on";
  pty.type(std::string("a") + KittyAnswers + "b");
  std::vector<KeyCode> keys;
  bool answered = false;
  for (WaitResult result; (result = session.waitForKey(50)) != WaitResult::TimedOut;) {
    if (result == WaitResult::Answered) answered = true;
    if (result == WaitResult::Key) keys.push_back(session.takeKey()->code);
  }
  EXPECT_EQ(keys, (std::vector<KeyCode>{0x1E61, 0x3062}));
  EXPECT_TRUE(answered) << "the wait tells when the late answers are in";
  EXPECT_EQ(session.keyboardProtocol(), KeyboardProtocol::Kitty);
  EXPECT_EQ(pty.drain(), "\x1b[>1u\x1b[6n");
  pty.type("\x1b[49;5u");
  ASSERT_EQ(session.waitForKey(100), WaitResult::Key);
  EXPECT_EQ(session.takeKey()->code, 0x0200) << "Ctrl+1";
  pty.type("\x1b[3;1R");
  session.restoreNow();
  EXPECT_EQ(pty.drain(), "\x1b[<u");
  int pending = -1;
  ASSERT_EQ(ioctl(pty.slaveFd(), FIONREAD, &pending), 0);
  EXPECT_EQ(pending, 0) << "the report is left for the shell";
}

TEST_F(TerminalSessionTest, EveryEndingWritesKeyboardThenPresentationRestoreOnce) {
  pty.type(KittyAnswers);
  {
    TerminalSession session(pty.slaveFd(), pty.slaveFd());
    session.probeKeyboard();
    session.enableKeyboardModes();
    session.setPresentationBytes("", "<presentation back>");
    pty.drain();
    session.restoreNow();
    session.restoreNow();
  }
  EXPECT_EQ(pty.drain(), "\x1b[<u<presentation back>") << "kitty's flags popped";
}

TEST_F(TerminalSessionTest, ResizeWakesTheWaitAndAStormLosesNoKeys) {
  TerminalSession session(pty.slaveFd(), pty.slaveFd());
  pty.resize({.rows = 30, .columns = 100});
  kill(getpid(), SIGWINCH);
  ASSERT_EQ(session.waitForKey(5000), WaitResult::Resized);
  EXPECT_EQ(session.size(), (TerminalSize{100, 30}));

  pty.type("abc");
  std::vector<KeyCode> keys;
  for (int i = 0; i < 200; ++i) {
    pty.resize({.rows = 25, .columns = 80 + i % 2});
    kill(getpid(), SIGWINCH);
  }
  for (int rounds = 0; keys.size() < 3 && rounds < 1000; ++rounds) {
    const WaitResult result = session.waitForKey(5000);
    ASSERT_NE(result, WaitResult::Closed);
    ASSERT_NE(result, WaitResult::TimedOut);
    if (result == WaitResult::Key) keys.push_back(session.takeKey()->code);
  }
  EXPECT_EQ(keys, (std::vector<KeyCode>{0x1E61, 0x3062, 0x2E63}));
}

// On the controlling terminal the size is kept between the kernel's signals: it must
// still be the new one as soon as the signal has come, before the wait has taken it, and
// stay so after.
TEST_F(TerminalSessionTest, OnTheControllingTerminalTheSizeFollowsTheSignalAtOnce) {
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    ioctl(pty.slaveFd(), TIOCSCTTY, 0);
    TerminalSession session(pty.slaveFd(), pty.slaveFd());
    if (!session.ok()) _exit(90);
    if (!(session.size() == TerminalSize{80, 25})) _exit(91);
    pty.resize({.rows = 30, .columns = 100});  // the kernel signals the foreground: us
    if (!(session.size() == TerminalSize{100, 30})) _exit(92);
    if (session.waitForKey(5000) != WaitResult::Resized) _exit(93);
    if (!(session.size() == TerminalSize{100, 30})) _exit(94);
    pty.resize({.rows = 26, .columns = 81});
    if (!(session.size() == TerminalSize{81, 26})) _exit(95);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "90 no session, 91 first size, 92 before the wait, "
                                       "93 no Resized, 94 after the wait, 95 second change";
}

TEST_F(TerminalSessionTest, WaitReportsATerminalThatWentAway) {
  TerminalSession session(pty.slaveFd(), pty.slaveFd());
  pty.closeMaster();
  EXPECT_EQ(session.waitForKey(5000), WaitResult::Closed);
}

// Endings that do not unwind, each in a child process on the test's pseudo-terminal:
// the terminal comes back, the cleanup runs, and the child ends as the signal says.
int cleanupPipe = -1;
void writeCleanupMark(const void*) {
  const char mark = 'C';
  [[maybe_unused]] const ssize_t written = ::write(cleanupPipe, &mark, 1);
}

struct ChildEnding {
  int status = 0;
  std::string output;  // what the child wrote to the terminal after its marker
  bool cleanupRan = false;
};

template <typename Body>
ChildEnding runChild(support::PseudoTerminal& pty, Body body) {
  int marks[2];
  EXPECT_EQ(pipe(marks), 0);
  pty.drain(0);
  const pid_t child = fork();
  if (child == 0) {
    close(marks[0]);
    cleanupPipe = marks[1];
    TerminalSession session(pty.slaveFd(), pty.slaveFd());
    if (!session.ok()) _exit(90);
    const posix::ScopedCleanup cleanup(writeCleanupMark, nullptr);
    session.setPresentationBytes("", "<restored>");
    [[maybe_unused]] const ssize_t written = ::write(pty.slaveFd(), "<running>", 9);
    body(session);
    _exit(91);  // the ending did not end the child
  }
  close(marks[1]);
  ChildEnding ending;
  waitpid(child, &ending.status, 0);
  const std::string all = pty.drain();
  const std::size_t start = all.find("<running>");
  ending.output = start == std::string::npos ? all : all.substr(start + 9);
  char mark = 0;
  ending.cleanupRan = ::read(marks[0], &mark, 1) == 1 && mark == 'C';
  close(marks[0]);
  return ending;
}

TEST_F(TerminalSessionTest, TerminationSignalsRestoreCleanUpAndExitWith128PlusTheSignal) {
  const termios before = support::terminalSettingsOf(pty.slaveFd());
  for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signalNumber));
    const ChildEnding ending =
        runChild(pty, [signalNumber](TerminalSession&) { kill(getpid(), signalNumber); });
    ASSERT_TRUE(WIFEXITED(ending.status));
    EXPECT_EQ(WEXITSTATUS(ending.status), 128 + signalNumber);
    EXPECT_NE(ending.output.find("<restored>"), std::string::npos);
    EXPECT_TRUE(ending.cleanupRan);
    EXPECT_TRUE(support::sameTerminalSettings(support::terminalSettingsOf(pty.slaveFd()), before));
  }
}

// The crash signals that a handler (a sanitizer's) took before the program's own: read
// before main, before any session could put one in place.
const std::array<bool, NSIG> crashHandledAtStart = [] {
  std::array<bool, NSIG> handled{};
  for (const int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction action {};
    handled[static_cast<std::size_t>(signalNumber)] =
        sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler != SIG_DFL;
  }
  return handled;
}();

TEST_F(TerminalSessionTest, CrashesRestoreCleanUpAndDieOfTheSameSignal) {
  const termios before = support::terminalSettingsOf(pty.slaveFd());
  for (const int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    SCOPED_TRACE(strsignal(signalNumber));
    const ChildEnding ending = runChild(pty, [signalNumber](TerminalSession&) {
      if (signalNumber == SIGABRT) std::abort();
      raise(signalNumber);
    });
    if (crashHandledAtStart[static_cast<std::size_t>(signalNumber)]) {
      // Once the terminal is back the crash goes on to that handler, which reports it.
      EXPECT_FALSE(WIFEXITED(ending.status) &&
                   (WEXITSTATUS(ending.status) == 0 || WEXITSTATUS(ending.status) == 91))
          << ending.status;
    } else {
      ASSERT_TRUE(WIFSIGNALED(ending.status)) << ending.status;
      EXPECT_EQ(WTERMSIG(ending.status), signalNumber);
    }
    EXPECT_NE(ending.output.find("<restored>"), std::string::npos);
    EXPECT_TRUE(ending.cleanupRan);
    EXPECT_TRUE(support::sameTerminalSettings(support::terminalSettingsOf(pty.slaveFd()), before));
  }
}

TEST_F(TerminalSessionTest, ATerminalThatStoppedReadingDoesNotHoldTheEnding) {
  const pid_t child = fork();
  if (child == 0) {
    TerminalSession session(pty.slaveFd(), pty.slaveFd());
    session.setPresentationBytes("", "<restored>");
    // Fill the output queue: nobody reads the master, so the last write blocks.
    const std::string chunk(4096, 'x');
    const int flags = fcntl(pty.slaveFd(), F_GETFL);
    fcntl(pty.slaveFd(), F_SETFL, flags | O_NONBLOCK);
    while (::write(pty.slaveFd(), chunk.data(), chunk.size()) > 0) {
    }
    fcntl(pty.slaveFd(), F_SETFL, flags);
    alarm(3);  // SIGALRM ends a child that hangs, which fails the test
    raise(SIGTERM);
    _exit(91);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(fcntl(pty.slaveFd(), F_GETFL) & O_NONBLOCK, 0) << "the shared file flags are put back";
}

// The answers are owed from the moment the questions leave: an ending or a stop that comes
// while the write that carries them is still held by a slow terminal (the first frame
// behind them is large) reads their answers before the shell could.
TEST(TerminalSessionSignals, AnEndingOrStopDuringTheQuestionsWriteReadsTheirAnswers) {
  struct Case {
    int signalNumber;
    int status;  // a stop goes on once continued, and the child ends by itself
  };
  for (const Case c : {Case{SIGTERM, 128 + SIGTERM}, Case{SIGTSTP, 91}}) {
    SCOPED_TRACE(strsignal(c.signalNumber));
    support::PseudoTerminal pty;
    ASSERT_TRUE(pty.isOpen());
    const pid_t child = fork();
    if (child == 0) {
      TerminalSession session(pty.slaveFd(), pty.slaveFd());
      alarm(5);  // SIGALRM ends a child that hangs, which fails the test
      session.startProbe({}, {}, std::string(std::size_t{1} << 20, 'x'));
      _exit(91);
    }
    // The terminal takes the bytes up to the questions' last one, then stops reading.
    std::string seen;
    std::array<char, 64> buffer{};
    while (seen.find("\x1b[6n") == std::string::npos) {
      const ssize_t got = ::read(pty.masterFd(), buffer.data(), buffer.size());
      ASSERT_GT(got, 0);
      seen.append(buffer.data(), static_cast<std::size_t>(got));
    }
    pty.type("\x1b[25;80R");
    kill(child, c.signalNumber);
    pty.makeMasterNonBlocking();
    int status = 0;
    for (pid_t got = 0; got == 0 || WIFSTOPPED(status);) {
      if (got != 0) kill(child, SIGCONT);
      pty.drain(5);
      got = waitpid(child, &status, WNOHANG | WUNTRACED);
      ASSERT_GE(got, 0);
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    int pending = -1;
    ASSERT_EQ(ioctl(pty.slaveFd(), FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 0) << "the answer is left for the shell";
  }
}

TEST_F(TerminalSessionTest, HeldSignalActsWhenTheHoldEnds) {
  const ChildEnding ending = runChild(pty, [this](TerminalSession&) {
    {
      posix::SignalHold hold;
      kill(getpid(), SIGTERM);
      [[maybe_unused]] const ssize_t written = ::write(pty.slaveFd(), "<still here>", 12);
    }
    [[maybe_unused]] const ssize_t written = ::write(pty.slaveFd(), "<after hold>", 12);
  });
  ASSERT_TRUE(WIFEXITED(ending.status));
  EXPECT_EQ(WEXITSTATUS(ending.status), 128 + SIGTERM);
  EXPECT_NE(ending.output.find("<still here>"), std::string::npos);
  EXPECT_EQ(ending.output.find("<after hold>"), std::string::npos);
  EXPECT_TRUE(ending.cleanupRan);
}

}  // namespace
}  // namespace terminal
