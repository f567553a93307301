#pragma once

// The interactive razereze on a pseudo-terminal, as every test of a whole run starts it: in
// a fresh directory (with the files the test asks for), a shell first prints the marker on
// the user's screen and then execs the program on a terminal of the size, kind and manner
// of answering that the test chooses. What the run's screen shows is waited for as a
// ScreenState (run_screen.h).
//
//   class MyTest : public e2e::InteractiveRun {
//    protected:
//     MyTest() : InteractiveRun("my-purpose") {}
//   };
//   TEST_F(MyTest, ...) {
//     start({.terminal = {.family = e2e::TerminalFamily::Kitty},
//            .answers = {.late = 120ms},
//            .files = e2e::sampleTarget()});
//     ASSERT_TRUE(namePromptShown());
//   }

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pty_session.h"
#include "run_screen.h"
#include "shell_run.h"
#include "support/byte_files.h"
#include "support/scratch_directory.h"

namespace e2e {

// What the shell prints on the normal screen before the program starts, to be seen again
// after it.
inline constexpr const char* Marker = "BEFORE-RAZEREZE";

struct InteractiveStart {
  std::vector<std::string> arguments{};  // the program's
  // Over the harness's environment, whose TERM is xterm-256color and LANG C.UTF-8.
  std::map<std::string, std::string> environment{};
  int rows = ScreenRows;
  int columns = ScreenColumns;
  TerminalTraits terminal{};  // the family played and where it falls short of libvterm
  Answers answers{};
  // Written into the test's directory first, each name with its bytes.
  std::map<std::string, support::Bytes> files{};
  // What the shell does: `printed` comes after the marker, `redirection` after the words.
  ShellStart shell{};
  std::vector<std::string> through{};  // a program that execs ours (setpriv ..., prlimit ...)
  std::string program{};               // empty: the built razereze
  // Where it runs; empty: the test's own directory, the one `files` go into.
  std::filesystem::path workingDirectory{};
};

// ZOD.COM holding the sample image.
inline std::map<std::string, support::Bytes> sampleTarget() {
  return {{"ZOD.COM", support::sampleImage()}};
}

// Each test in a fresh directory, removed once the program has ended.
class InteractiveRun : public ::testing::Test {
 protected:
  explicit InteractiveRun(std::string_view purpose) : directory_(purpose) {}
  // The program ends before the directory it ran in goes.
  ~InteractiveRun() override { session_.reset(); }

  [[nodiscard]] std::filesystem::path file(const std::string& name) const {
    return directory_.file(name);
  }
  [[nodiscard]] const std::filesystem::path& directory() const { return directory_.path(); }
  [[nodiscard]] std::set<std::string> listing() const { return directory_.listing(); }

  // Starts the run as `how` says, ending the one before; check with s().started().
  PtySession& start(const InteractiveStart& how = {});
  PtySession& s() { return *session_; }

  // Terminal rows and columns of the screen's, on the terminal's size of the moment.
  [[nodiscard]] int row(int screenRow) { return screenRow + place().top; }
  [[nodiscard]] int column(int screenColumn) { return screenColumn + place().left; }

  ::testing::AssertionResult waitForScreen(const ScreenState& state) {
    return e2e::waitForScreen(s(), state);
  }
  ::testing::AssertionResult namePromptShown(const std::string& name = "ZOD.COM") {
    return waitForScreen(namePrompt(name));
  }
  ::testing::AssertionResult passwordPromptShown() { return waitForScreen(passwordPrompt()); }
  ::testing::AssertionResult dialogShown(const std::string& hotKey = "") {
    return waitForScreen(hotKeyDialog(hotKey));
  }
  // Until the program has asked its start-up questions; the first frame follows them.
  ::testing::AssertionResult questionsAsked() { return waitForQuestions(s()); }

  // The tty's settings are back as they were before the program started.
  ::testing::AssertionResult terminalSettingsRestored();

 private:
  ScreenPlace place() { return screenPlaceOn(s().rows(), s().columns()); }

  support::TemporaryDirectory directory_;
  std::unique_ptr<PtySession> session_;
};

}  // namespace e2e
