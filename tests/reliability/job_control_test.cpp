// razereze as a job of an interactive shell: stopped from outside at each place where it
// waits, brought back with `fg`, then finished. The shell must get its terminal back while
// the program is stopped, and the program must take it again whole: raw keys, the full
// screen drawn anew, the run ending as it would have.

#include <signal.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "terminal_run_fixture.h"

namespace reliability {
namespace {

using e2e::ExitStatus;

constexpr const char* Prompt = "SHELL$ ";

class JobControl : public ::testing::Test {
 protected:
  ~JobControl() override { session_.reset(); }

  // An interactive shell without start-up files on the pseudo-terminal. bash puts a
  // stopped job's terminal settings back at fg, dash does not: both are needed to show
  // that the program takes its settings again itself.
  void startShell(const std::string& shell, e2e::PtyOptions options = {}) {
    options.program = shell;
    options.arguments = {"-i"};
    if (shell == "/bin/bash") options.arguments = {"--norc", "--noprofile", "-i"};
    // An empty HISTFILE: bash saves no history, so the user's own ~/.bash_history stays as
    // it was.
    options.environment = {{"PS1", Prompt}, {"PATH", "/usr/bin:/bin"}, {"HISTFILE", ""}};
    options.workingDirectory = directory_.path();
    session_ = std::make_unique<e2e::PtySession>(options);
    ASSERT_TRUE(session_->started()) << session_->startError();
    ASSERT_TRUE(s().waitForText(Prompt));
  }
  e2e::PtySession& s() { return *session_; }
  fs::path file(const std::string& name) const { return directory_.file(name); }

  // Types a command line at the shell's prompt.
  void run(const std::string& commandLine) { s().send(commandLine + "\r"); }

  // The shell's one child: the program it started.
  pid_t jobPid() {
    for (int i = 0; i < 200; ++i) {
      std::ifstream children("/proc/" + std::to_string(s().pid()) + "/task/" +
                             std::to_string(s().pid()) + "/children");
      pid_t pid = 0;
      if (children >> pid && pid > 0) return pid;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  // Until the shell has reaped the job: only then does it read its next command line, and
  // a line typed earlier would reach the program's raw input instead.
  ::testing::AssertionResult waitForJobEnd(pid_t job) {
    return s().waitFor("the job's end",
                       [job](const e2e::PtySession&) { return kill(job, 0) != 0; });
  }

  // The terminal settings now, as `stty -g` prints them, read at the shell's prompt.
  std::string sttyAtPrompt(const std::string& tag) {
    run("echo " + tag + "-$(stty -g)-END");
    std::string settings;
    s().waitFor("stty output", [&](const e2e::PtySession& p) {
      const std::string& out = p.output();
      const std::size_t start = out.rfind(tag + "-");
      const std::size_t end = start == std::string::npos ? start : out.find("-END", start);
      if (end == std::string::npos || out.compare(start, tag.size() + 2, tag + "-$") == 0)
        return false;
      settings = out.substr(start + tag.size() + 1, end - start - tag.size() - 1);
      return true;
    });
    return settings;
  }

  // Until the job is stopped (the kernel says so; the shell tells only at its next prompt).
  ::testing::AssertionResult waitForStop(pid_t job) {
    return s().waitFor("the job stopped", [job](const e2e::PtySession&) {
      std::ifstream stat("/proc/" + std::to_string(job) + "/stat");
      std::string pid, name, state;
      return stat >> pid >> name >> state && state == "T";
    });
  }
  // The program's screen, as the shell's terminal shows it.
  ::testing::AssertionResult waitForScreen(const e2e::ScreenState& state) {
    return e2e::waitForScreen(s(), state);
  }

  // Stops the job from outside, checks the shell has the terminal (its prompt answers a
  // command with the settings it had before), then brings the job back with fg.
  void stopAndBringBack(pid_t job, const std::string& shellSettings, const std::string& tag) {
    ASSERT_GT(job, 0);
    kill(job, SIGTSTP);
    ASSERT_TRUE(s().waitForText("Stopped"));
    ASSERT_TRUE(s().waitFor("the normal screen",
                            [](const e2e::PtySession& p) { return !p.alternateScreen(); }));
    EXPECT_EQ(sttyAtPrompt(tag), shellSettings) << "the shell's settings while the job is stopped";
    run("fg");
  }

  support::TemporaryDirectory directory_{"job-control"};
  std::unique_ptr<e2e::PtySession> session_;
};

constexpr const char* Shells[] = {"/bin/bash", "/bin/dash"};

TEST_F(JobControl, StoppedAtEachWaitTheRunComesBackWholeAndFinishes) {
  struct Wait {
    const char* name;
    int keysUntil;  // how many of Enter, "abc" Enter to send to get there
  };
  const Wait waits[] = {{"file-name prompt", 0}, {"password prompt", 1}, {"hot-key dialog", 2}};
  for (const char* shell : Shells)
    for (const Wait& wait : waits) {
      SCOPED_TRACE(std::string(wait.name) + " under " + shell);
      const Bytes original = sampleImage();
      writeFile(file("ZOD.COM"), original);
      fs::remove(file("ZOD.BAK"));
      startShell(shell);
      const std::string shellSettings = sttyAtPrompt("BEFORE");
      run(RAZEREZE_BINARY);
      const pid_t job = jobPid();
      ASSERT_TRUE(waitForScreen(e2e::namePrompt()));
      if (wait.keysUntil >= 1) {
        s().send("\r");
        ASSERT_TRUE(waitForScreen(e2e::passwordPrompt()));
      }
      if (wait.keysUntil >= 2) {
        s().send("abc\r");
        ASSERT_TRUE(waitForScreen(e2e::hotKeyDialog()));
      }
      ASSERT_TRUE(s().waitForQuiet());

      stopAndBringBack(job, shellSettings, "STOPPED");
      // Drawn anew: the screen holds the program's prompt again.
      ASSERT_TRUE(s().waitFor("the program's screen again", [](const e2e::PtySession& p) {
        return p.alternateScreen() && p.rowContains(1, "RAZEREZE ver. 1.1");
      }));
      if (wait.keysUntil == 0) {
        ASSERT_TRUE(waitForScreen(e2e::namePrompt()));
        s().send("\r");  // raw again: Enter confirms at once, nothing echoes
        ASSERT_TRUE(waitForScreen(e2e::passwordPrompt()));
      }
      if (wait.keysUntil <= 1) {
        ASSERT_TRUE(waitForScreen(e2e::passwordPrompt()));
        s().send("abc\r");
        ASSERT_TRUE(waitForScreen(e2e::hotKeyDialog()));
      }
      // Ctrl-Z is a key here, not a stop: CTRL-Z is a hot key a user may choose.
      s().send("\x1a");
      ASSERT_TRUE(s().waitForText("CTRL-Z"));
      s().send("\x1b");
      ASSERT_TRUE(s().waitForText("has been renamed to ZOD.BAK"));
      ASSERT_TRUE(waitForJobEnd(job));
      EXPECT_EQ(sttyAtPrompt("AFTER"), shellSettings) << s().screenDump();

      const Bytes edited = readFile(file("ZOD.COM")).value_or(Bytes{});
      ASSERT_EQ(edited.size(), ImageSize);
      EXPECT_EQ(edited[RecordOffset + 15], 0x2C) << "CTRL-Z's scan code";
      EXPECT_EQ(edited[RecordOffset + 16], 0x04);
      EXPECT_EQ(edited[RecordOffset + 17], 0x1E) << "the password abc";
      EXPECT_EQ(readFile(file("ZOD.BAK")), original);
      EXPECT_FALSE(fs::exists(file("$$ZOD.TMP")));
      run("exit");
      EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
    }
}

// Started in the background, the run stops as soon as it would take the terminal, and
// once brought to the front with fg it takes it and runs as if started there.
TEST_F(JobControl, StartedInTheBackgroundItRunsOnceBroughtToTheFront) {
  for (const char* shell : Shells) {
    SCOPED_TRACE(shell);
    writeFile(file("ZOD.COM"), sampleImage());
    startShell(shell);
    const std::string shellSettings = sttyAtPrompt("BEFORE");
    run(std::string(RAZEREZE_BINARY) + " &");
    const pid_t job = jobPid();
    ASSERT_TRUE(waitForStop(job));
    run("fg");
    ASSERT_TRUE(waitForScreen(e2e::namePrompt()));
    s().send("\x1b");
    ASSERT_TRUE(waitForJobEnd(job));
    EXPECT_EQ(s().output().find("cannot set the terminal"), std::string::npos)
        << e2e::printedText(s().output());
    EXPECT_EQ(sttyAtPrompt("AFTER"), shellSettings);
    run("exit");
    EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
  }
}

// A stop while the terminal's answers are still on their way (a slow link) waits for them
// before it gives the terminal back: the shell never gets them as typed text, and the run
// uses them once it goes on (here kitty's keyboard report, switched on after fg).
TEST_F(JobControl, AnswersOwedAtAStopStayWithTheProgram) {
  for (const char* shell : Shells) {
    SCOPED_TRACE(shell);
    writeFile(file("ZOD.COM"), sampleImage());
    e2e::PtyOptions options;
    options.terminal.family = e2e::TerminalFamily::Kitty;
    options.answers.late = std::chrono::milliseconds(300);
    startShell(shell, options);
    const std::string shellSettings = sttyAtPrompt("BEFORE");
    run(std::string("TERM=xterm-256color ") + RAZEREZE_BINARY);
    const pid_t job = jobPid();
    ASSERT_TRUE(e2e::waitForQuestions(s()));
    ASSERT_GT(job, 0);
    kill(job, SIGTSTP);
    ASSERT_TRUE(s().waitForText("Stopped"));
    // Past the time the answers come: had the shell got them, they would stand before
    // the command typed next.
    ASSERT_TRUE(s().waitForQuiet(std::chrono::milliseconds(500)));
    EXPECT_EQ(sttyAtPrompt("STOPPED"), shellSettings);
    const std::size_t beforeFg = s().output().size();
    run("fg");
    ASSERT_TRUE(s().waitFor("kitty's report switched on", [beforeFg](const e2e::PtySession& p) {
      return p.output().find("\x1b[>1u", beforeFg) != std::string::npos;
    }));
    ASSERT_TRUE(waitForScreen(e2e::namePrompt()));
    s().send("\x1b[27u");  // Escape as kitty's report sends it
    ASSERT_TRUE(waitForJobEnd(job));
    EXPECT_EQ(sttyAtPrompt("AFTER"), shellSettings);
    run("exit");
    EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
  }
}

TEST_F(JobControl, ThePasswordPromptOfSetStaysSilentAfterAStop) {
  for (const char* shell : Shells) {
    SCOPED_TRACE(shell);
    writeFile(file("ZOD.COM"), sampleImage());
    fs::remove(file("ZOD.BAK"));
    startShell(shell);
    const std::string shellSettings = sttyAtPrompt("BEFORE");
    run(std::string(RAZEREZE_BINARY) + " --set --password-stdin ZOD.COM");
    const pid_t job = jobPid();
    ASSERT_TRUE(s().waitForText("Password (at most 8 characters): "));
    stopAndBringBack(job, shellSettings, "STOPPED");
    ASSERT_TRUE(s().waitForQuiet());
    const std::size_t typedFrom = s().output().size();
    s().send("secret\r");
    ASSERT_TRUE(s().waitForText("has been renamed to ZOD.BAK"));
    EXPECT_EQ(e2e::printedText(s().output().substr(typedFrom)).find("secret"), std::string::npos)
        << "the password was echoed after the stop";
    ASSERT_TRUE(waitForJobEnd(job));
    EXPECT_EQ(sttyAtPrompt("AFTER"), shellSettings);
    const Bytes edited = readFile(file("ZOD.COM")).value_or(Bytes{});
    ASSERT_EQ(edited.size(), ImageSize);
    EXPECT_EQ(edited[RecordOffset + 17], 0x1F) << "s";
    EXPECT_EQ(edited[RecordOffset + 22], 0x14) << "t";
    run("exit");
    EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
  }
}

// Started in the background, --set is stopped (SIGTTOU) as it turns the echo off; after fg
// that interrupted call is made again, so that the user's settings come back at the end.
TEST_F(JobControl, SetStartedInTheBackgroundTakesTheTerminalWholeAfterFg) {
  for (const char* shell : Shells) {
    SCOPED_TRACE(shell);
    writeFile(file("ZOD.COM"), sampleImage());
    fs::remove(file("ZOD.BAK"));
    startShell(shell);
    const std::string shellSettings = sttyAtPrompt("BEFORE");
    run(std::string(RAZEREZE_BINARY) + " --set --password-stdin ZOD.COM &");
    const pid_t job = jobPid();
    ASSERT_GT(job, 0);
    ASSERT_TRUE(waitForStop(job));
    ASSERT_TRUE(s().waitForQuiet());
    run("fg");
    ASSERT_TRUE(s().waitForText("Password (at most 8 characters): "));
    ASSERT_TRUE(s().waitForQuiet());
    const std::size_t typedFrom = s().output().size();
    s().send("secret\r");
    ASSERT_TRUE(s().waitForText("has been renamed to ZOD.BAK"));
    EXPECT_EQ(e2e::printedText(s().output().substr(typedFrom)).find("secret"), std::string::npos)
        << "the password was echoed";
    ASSERT_TRUE(waitForJobEnd(job));
    EXPECT_EQ(sttyAtPrompt("AFTER"), shellSettings) << "the user's settings after the run";
    run("exit");
    EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
  }
}

// "ab" half typed at the prompt of --set, then the job is stopped or ended. The shell must
// never get "ab" as the start of its next command line; after `fg` the prompt says the
// typed text is gone and starts again, so that "cd" is the whole password.
TEST_F(JobControl, WhatIsHalfTypedAtThePromptOfSetNeverReachesTheShell) {
  enum class Interruption { StopFromOutside, CtrlZTyped, EndFromOutside };
  struct Case {
    const char* name;
    Interruption interruption;
  };
  const Case cases[] = {{"SIGTSTP from outside", Interruption::StopFromOutside},
                        {"Ctrl-Z typed", Interruption::CtrlZTyped},
                        {"SIGTERM from outside", Interruption::EndFromOutside}};
  for (const char* shell : Shells)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " under " + shell);
      const Bytes original = sampleImage();
      writeFile(file("ZOD.COM"), original);
      fs::remove(file("ZOD.BAK"));
      startShell(shell);
      run(std::string(RAZEREZE_BINARY) + " --set --password-stdin ZOD.COM");
      const pid_t job = jobPid();
      ASSERT_GT(job, 0);
      ASSERT_TRUE(s().waitForText("Password (at most 8 characters): "));
      ASSERT_TRUE(s().waitForQuiet());
      s().send("ab");
      ASSERT_TRUE(s().waitForQuiet());
      switch (c.interruption) {
        case Interruption::StopFromOutside:
          kill(job, SIGTSTP);
          break;
        case Interruption::CtrlZTyped:
          s().send("\x1a");
          break;
        case Interruption::EndFromOutside:
          kill(job, SIGTERM);
          break;
      }
      if (c.interruption == Interruption::EndFromOutside)
        ASSERT_TRUE(waitForJobEnd(job));
      else
        ASSERT_TRUE(s().waitForText("Stopped"));
      ASSERT_TRUE(s().waitForQuiet());

      // A line the shell runs only when nothing came before it on the line.
      const std::size_t shellFrom = s().output().size();
      run("echo M$((6*7))K$?");
      ASSERT_TRUE(s().waitForText("M42K"));
      const std::string shellSaw = e2e::printedText(s().output().substr(shellFrom));
      EXPECT_EQ(shellSaw.find("ab"), std::string::npos) << shellSaw;
      if (c.interruption == Interruption::EndFromOutside) {
        EXPECT_NE(shellSaw.find("M42K143"), std::string::npos) << shellSaw;
        // The ending leaves the prompt's line: the shell's next line starts a line of its own.
        for (int row = 0; row < s().rows(); ++row) {
          const std::string text = s().rowText(row);
          if (text.find("Password (at most") != std::string::npos) {
            EXPECT_EQ(text.find("echo M"), std::string::npos) << text;
          }
        }
        EXPECT_EQ(readFile(file("ZOD.COM")), original);
        EXPECT_FALSE(fs::exists(file("ZOD.BAK")));
      } else {
        ASSERT_TRUE(s().waitForQuiet());
        const std::size_t resumedFrom = s().output().size();
        run("fg");
        ASSERT_TRUE(s().waitForText("type the password again"));
        ASSERT_TRUE(s().waitFor("the prompt shown again", [resumedFrom](const e2e::PtySession& p) {
          const std::string text = e2e::printedText(p.output().substr(resumedFrom));
          const std::size_t told = text.find("was discarded");
          return told != std::string::npos &&
                 text.find("Password (at most 8 characters): ", told) != std::string::npos;
        }));
        ASSERT_TRUE(s().waitForQuiet());
        s().send("cd\r");
        ASSERT_TRUE(s().waitForText("has been renamed to ZOD.BAK"));
        ASSERT_TRUE(waitForJobEnd(job));
        const Bytes edited = readFile(file("ZOD.COM")).value_or(Bytes{});
        ASSERT_EQ(edited.size(), ImageSize);
        EXPECT_EQ(Bytes(edited.begin() + RecordOffset + 17, edited.begin() + RecordOffset + 25),
                  (Bytes{0x2E, 0x20, 0, 0, 0, 0, 0, 0}))
            << "the password must be cd alone";
        EXPECT_EQ(readFile(file("ZOD.BAK")), original);
      }
      EXPECT_FALSE(fs::exists(file("$$ZOD.TMP")));
      run("exit");
      EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
    }
}

}  // namespace
}  // namespace reliability
