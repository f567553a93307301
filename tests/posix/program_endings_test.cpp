// Every way a signal can end or pause the program, each in a child process on the test's
// pseudo-terminal: the terminal must come back as it was, the clean-ups must run, and the
// child must end (or stop and go on) as the signal says.

#include "posix/program_endings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "screen/terminal/terminal_session.h"
#include "support/pseudo_terminal.h"
#include "support/terminal_settings.h"

namespace posix {
namespace {

using terminal::TerminalSession;
using terminal::WaitResult;

void say(int fd, std::string_view text) {
  [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
}

// Reads from the master until `marker` has arrived (or two seconds passed).
std::string readUntil(const support::PseudoTerminal& pty, const std::string& marker) {
  std::string all;
  for (int i = 0; i < 40 && all.find(marker) == std::string::npos; ++i) all += pty.drain(50);
  return all;
}

int cleanupMarks = -1;
void writeCleanupMark(const void*) { say(cleanupMarks, "C"); }

class ProgramEndingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TERM", "xterm-256color", 1);
    ASSERT_TRUE(pty.isOpen());
    before = support::terminalSettingsOf(pty.slaveFd());
  }
  void TearDown() override {
    for (const int fd : marks)
      if (fd >= 0) close(fd);
  }

  // Forks a child that claims the pseudo-terminal as its controlling terminal (so that
  // job control applies to it), opens a session with "<leave>" and "<enter>" as its
  // presentation bytes and a clean-up, says "<running>" and runs body.
  template <typename Body>
  pid_t startChild(Body body) {
    pty.drain(0);
    for (int& fd : marks)
      if (fd >= 0) close(fd);
    if (pipe(marks) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
      close(marks[0]);
      cleanupMarks = marks[1];
      setsid();
      ioctl(pty.slaveFd(), TIOCSCTTY, 0);
      TerminalSession session(pty.slaveFd(), pty.slaveFd());
      if (!session.ok()) _exit(90);
      session.setPresentationBytes("<enter>", "<leave>");
      const ScopedCleanup cleanup(writeCleanupMark, nullptr);
      say(pty.slaveFd(), "<running>");
      body(session);
      _exit(91);  // the signal did not end the child
    }
    close(marks[1]);
    marks[1] = -1;
    readUntil(pty, "<running>");
    return child;
  }

  bool cleanupRan() {
    char mark = 0;
    const int flags = fcntl(marks[0], F_GETFL);
    fcntl(marks[0], F_SETFL, flags | O_NONBLOCK);
    return ::read(marks[0], &mark, 1) == 1 && mark == 'C';
  }

  support::PseudoTerminal pty;
  int marks[2] = {-1, -1};
  termios before{};
};

TEST_F(ProgramEndingsTest, EverySignalThatWouldEndTheProcessGivesTheTerminalBackFirst) {
  const int signals[] = {SIGTERM, SIGHUP,    SIGINT, SIGQUIT, SIGUSR1, SIGUSR2,  SIGALRM,
                         SIGPROF, SIGVTALRM, SIGIO,  SIGPWR,  SIGXCPU, SIGRTMIN, SIGRTMAX};
  for (const int signalNumber : signals) {
    SCOPED_TRACE(std::to_string(signalNumber) + " " + strsignal(signalNumber));
    const pid_t child =
        startChild([](TerminalSession& session) { static_cast<void>(session.waitForKey(5000)); });
    kill(child, signalNumber);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + signalNumber);
    EXPECT_NE(pty.drain().find("<leave>"), std::string::npos);
    EXPECT_TRUE(cleanupRan());
    EXPECT_TRUE(support::sameTerminalSettings(support::terminalSettingsOf(pty.slaveFd()), before));
  }
}

// The handlers stay in place after the last claim and clean-up are gone; from then on a
// signal must end the process as it would have without them: killed by it, with nothing
// given back or cleaned up a second time.
TEST_F(ProgramEndingsTest, OnceNothingIsHeldASignalEndsTheProcessAsItsDefaultActionWould) {
  const int signals[] = {SIGTERM, SIGINT, SIGUSR1, SIGRTMIN, SIGABRT};
  for (const int signalNumber : signals) {
    SCOPED_TRACE(std::to_string(signalNumber) + " " + strsignal(signalNumber));
    pty.drain(0);
    const pid_t child = fork();
    if (child == 0) {
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      {
        TerminalSession session(pty.slaveFd(), pty.slaveFd());
        if (!session.ok()) _exit(90);
        session.setPresentationBytes("<enter>", "<leave>");
        const ScopedCleanup cleanup(writeCleanupMark, nullptr);
      }
      say(pty.slaveFd(), "<released>");
      for (;;) pause();
    }
    readUntil(pty, "<released>");
    kill(child, signalNumber);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    EXPECT_EQ(pty.drain().find("<leave>"), std::string::npos);
  }
}

// A handler the process had before them (a library's, say) comes back once nothing is
// held, for the signal that finds it so.
TEST_F(ProgramEndingsTest, OnceNothingIsHeldAnEarlierHandlerTakesTheSignalAgain) {
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGUSR1, [](int) { _exit(55); });
    {
      TerminalSession session(pty.slaveFd(), pty.slaveFd());
      if (!session.ok()) _exit(90);
      const ScopedCleanup cleanup(writeCleanupMark, nullptr);
    }
    say(pty.slaveFd(), "<released>");
    for (;;) pause();
  }
  readUntil(pty, "<released>");
  kill(child, SIGUSR1);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 55);
}

// A crash while the terminal is held: the terminal is given back and the clean-ups run,
// then the crash goes to the handler the process had before (a sanitizer's report, say)
// with what the crash itself says: a fault its own address, not that of a signal raised
// again. The earlier handler checks all of that in the crashing process and exits with one
// bit for each check that holds.
struct CrashChecks {
  int* faultAddress = nullptr;  // a page that may not be written
  const support::PseudoTerminal* pty = nullptr;
  int cleanupMarks = -1;
  termios before{};
  char* deepestFrame = nullptr;  // of a stack overflow: its fault lies just below
};
CrashChecks crashChecks;

// Whether the fault is the one the crash itself raised (not one raised again with kill):
// at the page that may not be written, or just below the deepest frame of an overflow.
bool faultAsItHappened(const siginfo_t* info) {
  if (info->si_code <= 0) return false;
  if (crashChecks.deepestFrame == nullptr)
    return info->si_addr == static_cast<void*>(crashChecks.faultAddress);
  const auto* address = static_cast<const char*>(info->si_addr);
  return address < crashChecks.deepestFrame && crashChecks.deepestFrame - address < 64 * 1024;
}

extern "C" void earlierCrashHandler(int signalNumber, siginfo_t* info, void*) {
  int checks = 0;
  if (signalNumber == SIGABRT || faultAsItHappened(info)) checks |= 1;
  if (crashChecks.pty->drain(0).find("<leave>") != std::string::npos) checks |= 2;
  char mark = 0;
  if (::read(crashChecks.cleanupMarks, &mark, 1) == 1 && mark == 'C') checks |= 4;
  if (support::sameTerminalSettings(support::terminalSettingsOf(crashChecks.pty->slaveFd()),
                                    crashChecks.before))
    checks |= 8;
  _exit(checks);
}

// Crashes with the terminal claimed and a clean-up registered, the earlier handler having
// been in place before either.
void crashWhileHeld(const support::PseudoTerminal& pty, void (*crash)()) {
  struct sigaction earlier {};
  earlier.sa_sigaction = earlierCrashHandler;
  // On the alternate stack, as a sanitizer's: a stack overflow leaves no room on the other.
  earlier.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&earlier.sa_mask);
  sigaction(SIGABRT, &earlier, nullptr);
  sigaction(SIGSEGV, &earlier, nullptr);
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  TerminalSession session(pty.slaveFd(), pty.slaveFd());
  if (!session.ok()) _exit(90);
  session.setPresentationBytes("<enter>", "<leave>");
  const ScopedCleanup cleanup(writeCleanupMark, nullptr);
  crash();
  _exit(91);
}

// Calls itself until the stack has no room left: each frame is kept, as its bytes are
// read after the call. The stack's limit is made small first, so that the overflow comes
// soon also where the stack is unlimited.
volatile int overflowDepthLimit = 1 << 30;
[[gnu::noinline]] int overflowStack(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  crashChecks.deepestFrame = const_cast<char*>(&frame[0]);
  if (depth >= overflowDepthLimit) return 0;
  return overflowStack(depth + 1) + frame[0];
}

void overflowTheStack() {
  rlimit stack{};
  getrlimit(RLIMIT_STACK, &stack);
  stack.rlim_cur = 1024 * 1024;
  setrlimit(RLIMIT_STACK, &stack);
  static_cast<void>(overflowStack(0));
}

TEST_F(ProgramEndingsTest, ACrashGivesTheTerminalBackThenReachesTheEarlierHandler) {
  // Each crash in a process of its own, started afresh: one forked from this one would
  // inherit the handlers earlier tests put in place, before the earlier handler.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  ASSERT_EQ(pipe2(marks, O_NONBLOCK), 0);
  cleanupMarks = marks[1];
  crashChecks = {static_cast<int*>(page), &pty, marks[0], before};
  struct Case {
    const char* name;
    void (*crash)();
  };
  const Case cases[] = {
      {"abort", [] { std::abort(); }},
      {"a fault", [] { *crashChecks.faultAddress = 1; }},
      {"a stack overflow", overflowTheStack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 1: the crash as it happened, 2: the terminal's leave bytes, 4: the clean-up,
    // 8: the terminal's settings as they were.
    EXPECT_EXIT(crashWhileHeld(pty, c.crash), ::testing::ExitedWithCode(15), "");
  }
  munmap(page, 4096);
}

TEST_F(ProgramEndingsTest, WritesFailInsteadOfKillingThroughAClosedPipeOrTheFileSizeLimit) {
  std::string name =
      (std::filesystem::temp_directory_path() / "razereze-endings-limit-XXXXXX").string();
  const pid_t child = fork();
  if (child == 0) {
    ignoreWriteSignals();
    int toNobody[2];
    if (pipe(toNobody) != 0) _exit(90);
    close(toNobody[0]);
    const bool pipeFailed = ::write(toNobody[1], "x", 1) < 0 && errno == EPIPE;

    const int file = mkstemp(name.data());
    unlink(name.c_str());
    const rlimit oneKilobyte{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &oneKilobyte);
    const std::string block(2048, 'x');
    const ssize_t first = ::write(file, block.data(), block.size());
    const bool limitFailed = first == 1024 && ::write(file, "x", 1) < 0 && errno == EFBIG;
    _exit(pipeFailed && limitFailed ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ProgramEndingsTest, ASignalIgnoredAtStartStaysIgnored) {
  // nohup: the hang-up is not meant to end the program.
  signal(SIGHUP, SIG_IGN);
  const pid_t child = startChild([](TerminalSession& session) {
    static_cast<void>(session.waitForKey(300));
    _exit(7);
  });
  signal(SIGHUP, SIG_DFL);
  kill(child, SIGHUP);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

// Plays the shell for one job on the pseudo-terminal, in a session of its own so that job
// control applies: the job runs a terminal session waiting for keys and exits 0 once the
// wait reports the return from a stop with its settings raw again. The shell stops it
// with stopSignal, continues it in the background (`bg`), then in the foreground (`fg`),
// and writes what it saw to `report`, one word per check. With cleanupFirst the job has
// a clean-up registered before it claims the terminal, as a run that makes its working
// copy first would.
void playShell(const support::PseudoTerminal& pty, int stopSignal, bool cleanupFirst, int report) {
  setsid();
  ioctl(pty.slaveFd(), TIOCSCTTY, 0);
  // As shells do, to hand the terminal back and forth; the job gets back what was there
  // (a handler of a session opened earlier in this process stays in place, as in a run).
  struct sigaction inherited {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTTOU, &ignore, &inherited);
  const termios user = support::terminalSettingsOf(pty.slaveFd());
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    sigaction(SIGTTOU, &inherited, nullptr);
    std::optional<ScopedCleanup> cleanup;
    if (cleanupFirst) cleanup.emplace(writeCleanupMark, nullptr);
    TerminalSession session(pty.slaveFd(), pty.slaveFd());
    if (!session.ok()) _exit(90);
    session.setPresentationBytes("<enter>", "<leave>");
    say(pty.slaveFd(), "<running>");
    for (;;) {
      const WaitResult result = session.waitForKey(10000);
      if (result == WaitResult::Resumed) break;
      if (result != WaitResult::Key) _exit(92);
      static_cast<void>(session.takeKey());
    }
    const termios now = support::terminalSettingsOf(pty.slaveFd());
    _exit((now.c_lflag & (ECHO | ICANON | ISIG)) == 0 ? 0 : 93);
  }
  setpgid(job, job);
  tcsetpgrp(pty.slaveFd(), job);
  std::string seen;
  auto check = [&seen](bool ok, const char* word) {
    seen += ok ? std::string(word) + " " : "NOT-" + std::string(word) + " ";
  };
  check(readUntil(pty, "<running>").find("<running>") != std::string::npos, "running");

  kill(job, stopSignal);
  int status = 0;
  waitpid(job, &status, WUNTRACED);
  check(WIFSTOPPED(status) && WSTOPSIG(status) == stopSignal, "stopped");
  tcsetpgrp(pty.slaveFd(), getpgrp());
  check(pty.drain().find("<leave>") != std::string::npos, "left");
  check(support::sameTerminalSettings(support::terminalSettingsOf(pty.slaveFd()), user),
        "user-settings");

  // The shell's own line settings while it has the terminal.
  termios cooked = user;
  cooked.c_lflag |= ECHO | ICANON | ISIG;
  tcsetattr(pty.slaveFd(), TCSANOW, &cooked);

  kill(job, SIGCONT);  // bg
  const std::string inBackground = pty.drain(200);
  check(inBackground.find("<enter>") == std::string::npos &&
            support::sameTerminalSettings(support::terminalSettingsOf(pty.slaveFd()), cooked),
        "background-leaves-it");

  tcsetpgrp(pty.slaveFd(), job);  // fg
  kill(job, SIGCONT);
  waitpid(job, &status, 0);
  check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "resumed-raw");
  check(pty.drain().find("<enter>") != std::string::npos, "entered");
  say(report, seen);
  _exit(0);
}

TEST_F(ProgramEndingsTest, StopGivesTheTerminalBackAndTheForegroundTakesItAgainForAFullRedraw) {
  struct Case {
    int stopSignal;
    bool cleanupFirst;
  };
  const Case cases[] = {
      {SIGTSTP, false}, {SIGTTIN, false}, {SIGTTOU, false}, {SIGTSTP, true}, {SIGTTOU, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.stopSignal)) +
                 (c.cleanupFirst ? ", clean-up registered first" : ""));
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t shell = fork();
    if (shell == 0) {
      close(report[0]);
      playShell(pty, c.stopSignal, c.cleanupFirst, report[1]);
    }
    close(report[1]);
    int status = 0;
    waitpid(shell, &status, 0);
    char text[256] = {};
    const ssize_t got = ::read(report[0], text, sizeof text - 1);
    close(report[0]);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(text),
              "running stopped left user-settings background-leaves-it resumed-raw entered ");
  }
}

// A process with only a clean-up registered (no terminal claimed, as a scripted run with
// its working copy) stops and goes on as if nothing were in place, and an ending signal
// after the stop still cleans up.
TEST_F(ProgramEndingsTest, WithoutATerminalAStopStillStopsAndAnEndingStillCleansUp) {
  for (const int stopSignal : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(stopSignal));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
      // A group of its own, whose parent is in another group of the session: the kernel
      // drops stop signals with the default action in an orphaned group, and the group
      // the tests run in is one where no shell with job control started them (setsid).
      setpgid(0, 0);
      close(fds[0]);
      cleanupMarks = fds[1];
      const ScopedCleanup cleanup(writeCleanupMark, nullptr);
      say(fds[1], "R");
      for (;;) pause();
    }
    close(fds[1]);
    char ready = 0;
    ASSERT_EQ(::read(fds[0], &ready, 1), 1);
    kill(child, stopSignal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    EXPECT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == stopSignal);
    kill(child, SIGCONT);
    ASSERT_EQ(waitpid(child, &status, WCONTINUED), child);
    EXPECT_TRUE(WIFCONTINUED(status));
    kill(child, SIGTERM);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    char mark = 0;
    EXPECT_EQ(::read(fds[0], &mark, 1), 1);
    EXPECT_EQ(mark, 'C');
    close(fds[0]);
  }
}

// The guardian of the Linux console learns what is held at each change, and from the
// handler of an ending that nothing is held any more: only a program that ends holding
// the terminal (SIGKILL) leaves it a note that makes it act.
TEST_F(ProgramEndingsTest, TheGuardianIsToldWhatIsHeldUpToTheEnding) {
  int notes[2];
  ASSERT_EQ(pipe(notes), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(notes[0]);
    setGuardianPipe(notes[1]);
    termios raw = before;
    cfmakeraw(&raw);
    TerminalClaim claim(pty.slaveFd(), pty.slaveFd(), before, raw);
    claim.setKeyboardMode(3, 1, true);
    claim.setKeyboardMode(3, 1, false);
    claim.setKeyboardMode(3, 1, true);
    claim.setKeyboardMode(3, 1, true);  // no change, no note
    raise(SIGTERM);
    _exit(91);
  }
  close(notes[1]);
  std::string heard;
  char note = 0;
  while (::read(notes[0], &note, 1) == 1) heard += static_cast<char>('0' + note);
  close(notes[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(heard, "13130");
}

}  // namespace
}  // namespace posix
