#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "screen/cell_screen.h"
#include "screen/console.h"
#include "screen/pc_types.h"

namespace support {

// A console for tests: keystrokes are queued in advance, and what the program did to the
// display (presents, bells, cursor shapes, cell writes, full-screen changes) is recorded.
//
// A queued key normally arrives only when the program waits for it, so keyWaiting() is
// false before it. A key queued with queueTypeAhead() is already in the keyboard buffer
// behind the key before it: keyWaiting() reports it, and a bell's flush throws it away.
class ScriptedConsole : public pc::Console {
 public:
  enum class Event { BeginFullScreen, EndFullScreen, Present, TakeKey, Bell, RestoreNow };

  void queueKey(KeyCode code, std::uint8_t shiftFlags = 0);
  void queueKeys(std::initializer_list<KeyCode> codes);
  void queueKeys(const std::vector<KeyCode>& codes);
  // Plain characters as their key codes (character only, scan code 0), e.g. "abc".
  void queueText(const std::string& text);
  void queueTypeAhead(KeyCode code, std::uint8_t shiftFlags = 0);
  // A whole keystroke, with a second reading where it has one.
  void queueStroke(const pc::KeyStroke& stroke, bool typedAhead = false);
  [[nodiscard]] std::size_t keysLeft() const { return queue_.size() - next_; }
  [[nodiscard]] std::size_t keysTaken() const { return next_; }

  // Display problem reported to the window kit; nothing means the screen can be shown.
  void setDisplayProblem(std::optional<std::string> problem) { problem_ = std::move(problem); }

  // Records every cell write of the screen from now on (installs its write observer).
  void watchWrites(pc::CellScreen& screen);
  // Forgets the writes so far: writesSinceMark() then lists only the later ones.
  void markWrites() { writes_.clear(); }
  [[nodiscard]] const std::vector<pc::CursorPosition>& writesSinceMark() const { return writes_; }

  [[nodiscard]] int presentCount() const { return presents_; }
  [[nodiscard]] int bellCount() const { return static_cast<int>(bells_.size()); }
  // For each bell, how many keys had been taken when it rang.
  [[nodiscard]] const std::vector<std::size_t>& bellsAfterKeys() const { return bells_; }
  [[nodiscard]] const std::vector<pc::CursorShape>& shapesAtPresent() const {
    return shapesAtPresent_;
  }
  // The whole screen as each present() showed it, e.g. a help line closed since.
  [[nodiscard]] const std::vector<pc::CellScreen>& screensAtPresent() const {
    return screensAtPresent_;
  }
  // The shape shown while each key was waited for (the last one presented).
  [[nodiscard]] const std::vector<pc::CursorShape>& shapesAtTakeKey() const {
    return shapesAtTakeKey_;
  }
  [[nodiscard]] const std::vector<Event>& events() const { return events_; }
  [[nodiscard]] int count(Event event) const;

  void beginFullScreen() override;
  void endFullScreen() override;
  void present(const pc::CellScreen& screen) override;
  // With the queue empty the test fails loudly and gets Escape, which ends every prompt
  // and dialog; a program that still asks after many of those is stopped.
  pc::KeyStroke takeKey() override;
  bool keyWaiting() override;
  void ringBell() override;
  [[nodiscard]] std::optional<std::string> displayProblem() const override { return problem_; }
  void restoreNow() override;

 private:
  struct QueuedKey {
    pc::KeyStroke stroke;
    bool typedAhead = false;
  };

  std::vector<QueuedKey> queue_;
  std::size_t next_ = 0;
  int dryTakes_ = 0;
  std::optional<std::string> problem_;
  std::vector<pc::CursorPosition> writes_;
  int presents_ = 0;
  std::vector<std::size_t> bells_;
  std::optional<pc::CursorShape> shownShape_;
  std::vector<pc::CursorShape> shapesAtPresent_;
  std::vector<pc::CellScreen> screensAtPresent_;
  std::vector<pc::CursorShape> shapesAtTakeKey_;
  std::vector<Event> events_;
};

}  // namespace support
