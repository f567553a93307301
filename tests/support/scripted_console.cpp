/*
 * Plays prepared keystrokes back to the program under test and logs what it does to the display,
 * in order, in events_. The queueing functions only append to queue_; takeKey() moves next_ along
 * it and removes nothing, so the counts of keys taken and left both follow from that index.
 * present() keeps the cursor shape that the next takeKey() logs.
 */
#include "support/scripted_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "screen/pc_keys.h"

namespace support {
namespace {

// Enough for any prompt or dialog to give up after Escape; more means the program loops.
constexpr int DryTakesBeforeAbort = 50;

}  // namespace

void ScriptedConsole::queueKey(KeyCode code, std::uint8_t shiftFlags) {
  queue_.push_back({pc::KeyStroke{code, shiftFlags}, false});
}

void ScriptedConsole::queueKeys(std::initializer_list<KeyCode> codes) {
  for (KeyCode code : codes) queueKey(code);
}

void ScriptedConsole::queueKeys(const std::vector<KeyCode>& codes) {
  for (KeyCode code : codes) queueKey(code);
}

void ScriptedConsole::queueText(const std::string& text) {
  // Where char is signed, a byte such as 0xE9 is negative; without the cast its sign would spill
  // into the code's higher bits.
  for (char character : text) queueKey(static_cast<std::uint8_t>(character));
}

void ScriptedConsole::queueTypeAhead(KeyCode code, std::uint8_t shiftFlags) {
  queue_.push_back({pc::KeyStroke{code, shiftFlags}, true});
}

void ScriptedConsole::queueStroke(const pc::KeyStroke& stroke, bool typedAhead) {
  queue_.push_back({stroke, typedAhead});
}

void ScriptedConsole::watchWrites(pc::CellScreen& screen) {
  // The observer holds `this`, so the console must outlive every write to the screen while it is
  // installed.
  screen.setWriteObserver([this](int row, int column) { writes_.push_back({row, column}); });
}

int ScriptedConsole::count(Event event) const {
  return static_cast<int>(std::count(events_.begin(), events_.end(), event));
}

void ScriptedConsole::beginFullScreen() { events_.push_back(Event::BeginFullScreen); }

void ScriptedConsole::endFullScreen() { events_.push_back(Event::EndFullScreen); }

void ScriptedConsole::present(const pc::CellScreen& screen) {
  events_.push_back(Event::Present);
  ++presents_;
  shownShape_ = screen.cursorShape();
  shapesAtPresent_.push_back(screen.cursorShape());
  screensAtPresent_.push_back(screen);
  // A copy must not report its own writes as the watched screen's.
  screensAtPresent_.back().setWriteObserver(nullptr);
}

pc::KeyStroke ScriptedConsole::takeKey() {
  events_.push_back(Event::TakeKey);
  shapesAtTakeKey_.push_back(shownShape_.value_or(pc::CursorShape{}));
  if (next_ < queue_.size()) return queue_[next_++].stroke;

  ADD_FAILURE() << "the program waited for a key, but no scripted key is left (" << next_
                << " taken); answering Escape";
  // Never reset, so dry takes add up over the console's whole life: 50 get Escape, the 51st
  // aborts.
  if (++dryTakes_ > DryTakesBeforeAbort) {
    std::fprintf(stderr,
                 "ScriptedConsole: the program keeps asking for keys after %d "
                 "answers of Escape to an empty queue; stopping\n",
                 DryTakesBeforeAbort);
    std::abort();
  }
  return pc::KeyStroke{pc::keys::Escape, 0};
}

// Looks at the next key only: a typed-ahead key behind an ordinary one stays unseen until that one
// is taken.
bool ScriptedConsole::keyWaiting() { return next_ < queue_.size() && queue_[next_].typedAhead; }

void ScriptedConsole::ringBell() {
  events_.push_back(Event::Bell);
  bells_.push_back(next_);
}

void ScriptedConsole::restoreNow() { events_.push_back(Event::RestoreNow); }

}  // namespace support
