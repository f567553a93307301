// The session's waits: each reads output until its condition holds or its deadline passes.

#include "pty_session.h"

#include <string>

namespace e2e {

namespace {

// Output that reaches the pty just before the child exits may still be on its way through
// the kernel's flip buffer when waitpid reports the exit; reading until this long passes
// without output collects it.
constexpr Milliseconds ExitDrainQuiet{30};
// How often waitForExit looks whether the child has ended while no output comes.
constexpr Milliseconds PollSlice{10};

std::string quoted(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 2);
  result.push_back('"');
  result.append(text);
  result.push_back('"');
  return result;
}

}  // namespace

::testing::AssertionResult PtySession::waitFor(
    std::string_view what, const std::function<bool(const PtySession&)>& predicate,
    Milliseconds timeout) {
  const auto start = Clock::now();
  const auto deadline = start + timeout;
  for (;;) {
    if (predicate(*this)) return ::testing::AssertionSuccess();
    const std::optional<ExitStatus>& exit = program_.exitStatus();
    const bool ended = exit.has_value();
    if (Clock::now() >= deadline || ended) {
      // A child that has ended writes nothing more: one last look at what was left.
      if (ended && pump(ExitDrainQuiet) && predicate(*this)) {
        return ::testing::AssertionSuccess();
      }
      const auto waited = std::chrono::duration_cast<Milliseconds>(Clock::now() - start);
      auto failure = ::testing::AssertionFailure();
      failure << (ended ? "the program " + exit->describe() + " before "
                        : "timed out after " + std::to_string(waited.count()) + " ms waiting for ")
              << what << "\nscreen " << rows() << "x" << columns() << ", cursor at row "
              << cursorRow() << " col " << cursorColumn()
              << (cursorVisible() ? " (visible)" : " (hidden)")
              << (alternateScreen() ? ", alternate screen" : ", normal screen") << ":\n"
              << screenDump();
      return failure;
    }
    pump(timeLeft(deadline));
  }
}

::testing::AssertionResult PtySession::waitForText(std::string_view text, Milliseconds timeout) {
  return waitFor(
      quoted(text) + " on the screen",
      [text](const PtySession& s) { return s.screenContains(text); }, timeout);
}

::testing::AssertionResult PtySession::waitForRowText(int row, std::string_view text,
                                                      Milliseconds timeout) {
  return waitFor(
      quoted(text) + " on row " + std::to_string(row),
      [row, text](const PtySession& s) { return s.rowContains(row, text); }, timeout);
}

::testing::AssertionResult PtySession::waitForQuiet(Milliseconds quiet, Milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  auto lastOutput = Clock::now();
  for (;;) {
    const auto now = Clock::now();
    if (now - lastOutput >= quiet || (program_.exitStatus().has_value() && !pump(ExitDrainQuiet))) {
      return ::testing::AssertionSuccess();
    }
    if (now >= deadline) {
      return ::testing::AssertionFailure() << "output did not pause for " << quiet.count()
                                           << " ms within " << timeout.count() << " ms; screen:\n"
                                           << screenDump();
    }
    const auto untilQuiet = std::chrono::duration_cast<Milliseconds>(lastOutput + quiet - now);
    if (pump(std::min(untilQuiet, timeLeft(deadline)))) {
      lastOutput = Clock::now();
    }
  }
}

ExitStatus PtySession::waitForExit(Milliseconds timeout) {
  if (!started()) return ExitStatus{};
  const auto deadline = Clock::now() + timeout;
  while (!program_.reap(false) && Clock::now() < deadline) {
    pump(std::min(PollSlice, timeLeft(deadline)));
  }
  program_.killAfterTimeout();
  while (pump(ExitDrainQuiet)) {
  }
  return *program_.exitStatus();
}

}  // namespace e2e
