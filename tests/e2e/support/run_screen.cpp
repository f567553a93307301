#include "run_screen.h"

namespace e2e {

namespace {

std::string describe(const ScreenState& state) {
  std::string what = "screen row " + std::to_string(state.row);
  if (!state.text.empty()) what += " showing \"" + state.text + "\"";
  if (state.cursorColumn) {
    what += (state.text.empty() ? " with" : " and") + std::string(" the cursor at column ") +
            std::to_string(*state.cursorColumn);
  }
  return what;
}

}  // namespace

::testing::AssertionResult waitForScreen(PtySession& session, const ScreenState& state,
                                         Milliseconds timeout) {
  return session.waitFor(
      describe(state),
      [&state](const PtySession& p) {
        const ScreenPlace place = screenPlaceOn(p.rows(), p.columns());
        const int row = state.row + place.top;
        if (!p.rowContains(row, state.text)) return false;
        if (!state.cursorColumn) return true;
        return p.cursorVisible() && p.cursorRow() == row &&
               p.cursorColumn() == *state.cursorColumn + place.left;
      },
      timeout);
}

::testing::AssertionResult waitForQuestions(PtySession& session) {
  return session.waitFor("the start-up questions", [](const PtySession& p) {
    return p.output().find(ProbeEnd) != std::string::npos;
  });
}

}  // namespace e2e
