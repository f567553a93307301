/*
 * Builds one run from the test's choices by turning them into a pty session whose command goes
 * through a shell, and later compares the tty's settings with those the session recorded at its
 * start, so a start must come before that check.
 */
#include "interactive_run.h"

namespace e2e {

PtySession& InteractiveRun::start(const InteractiveStart& how) {
  // The run before ends first, so that nothing of it touches the files of the next.
  session_.reset();
  for (const auto& [name, bytes] : how.files) support::writeFile(file(name), bytes);
  PtyOptions options;
  options.environment = how.environment;
  options.workingDirectory = how.workingDirectory.empty() ? directory() : how.workingDirectory;
  options.rows = how.rows;
  options.columns = how.columns;
  options.terminal = how.terminal;
  options.answers = how.answers;

  // The wrapper's words come first: through {"prlimit", "--nofile=16"} with arguments {"--show"}
  // gives prlimit --nofile=16, the program, --show.
  std::vector<std::string> words = how.through;
  words.push_back(how.program.empty() ? RAZEREZE_BINARY : how.program);
  words.insert(words.end(), how.arguments.begin(), how.arguments.end());
  ShellStart shell = how.shell;
  // The doubled backslashes leave the escapes as text here, not as control characters.
  shell.printed = std::string(Marker) + "\\r\\n" + shell.printed;

  session_ = std::make_unique<PtySession>(startedByShell(options, words, shell));
  // A fatal assertion cannot be used in a function that returns a value, so a failed start is
  // recorded and the test goes on.
  EXPECT_TRUE(session_->started()) << session_->startError();
  return *session_;
}

::testing::AssertionResult InteractiveRun::terminalSettingsRestored() {
  const std::optional<termios> now = s().terminalSettings();
  if (!now) return ::testing::AssertionFailure() << "the tty's settings cannot be read";
  if (sameTerminalSettings(*now, s().initialTerminalSettings())) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the tty's settings are\n"
                                       << describeTerminalSettings(*now) << "\nwere\n"
                                       << describeTerminalSettings(s().initialTerminalSettings());
}

}  // namespace e2e
