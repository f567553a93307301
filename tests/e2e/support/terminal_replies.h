#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// Which terminal the harness pretends to be, as far as the program's start-up queries go.
// libvterm itself answers primary device attributes (ESC [ c) and cursor position reports;
// the families add the answers of the enhanced keyboard modes that libvterm lacks.
enum class TerminalFamily {
  Plain,                 // answers device attributes only, like the Linux console or tmux
  XtermModifyOtherKeys,  // also answers ESC [ ? 4 m with the level set by ESC [ > 4 ; N m
  Kitty,                 // also answers ESC [ ? u with the flags pushed by ESC [ > N u
  Silent,                // answers nothing at all, not even device attributes
};

// Scans the program's output, byte by byte, for the keyboard-mode requests and queries of
// one terminal family and keeps the mode state a real terminal would keep. feed() returns
// the reply the terminal would send once a query is complete. Pure: no I/O, so the session
// can call it between the bytes it hands to libvterm and keep the replies in output order.
class TerminalReplies {
 public:
  explicit TerminalReplies(TerminalFamily family) : family_(family) {}

  [[nodiscard]] std::optional<std::string> feed(char byte);

  [[nodiscard]] TerminalFamily family() const { return family_; }

  // The kitty keyboard flags in force now (top of the stack; 0 when empty).
  [[nodiscard]] int kittyFlags() const;
  // The modifyOtherKeys level in force now (0 when never set or reset).
  [[nodiscard]] int modifyOtherKeysLevel() const { return modifyOtherKeys_; }

 private:
  enum class State { Ground, Escape, Csi };

  std::optional<std::string> finishCsi(char finalByte);
  std::optional<std::string> kittySequence(char leader, const std::vector<int>& params);
  std::optional<std::string> xtermSequence(char leader, const std::vector<int>& params);

  TerminalFamily family_;
  State state_ = State::Ground;
  std::string csi_;  // parameter and intermediate bytes of the CSI sequence being read
  std::vector<int> kittyStack_;
  int modifyOtherKeys_ = 0;
};

}  // namespace e2e
