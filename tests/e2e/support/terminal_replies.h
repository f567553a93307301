#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// Which terminal the harness pretends to be, as far as the program's start-up queries go.
// libvterm itself answers device attributes (primary and secondary), cursor position
// reports and the cursor-style request; the families add or replace the answers that
// libvterm lacks or gives in its own name.
enum class TerminalFamily {
  Plain,                 // libvterm's own answers: it names itself 0, unknown here
  XtermModifyOtherKeys,  // names itself xterm (41) and answers ESC [ ? 4 m with the level set
                         // by ESC [ > 4 ; N m
  Kitty,                 // also answers ESC [ ? u with the flags pushed by ESC [ > N u
  Tmux,                  // names itself tmux (84), takes ESC [ > 4 ; N m without answering
                         // ESC [ ? 4 m
  Silent,                // answers nothing at all
};

// Which characters the terminal repeats with REP (ESC [ n b), whatever terminfo says.
enum class RepeatSupport {
  All,        // libvterm: every character
  AsciiOnly,  // tmux: only a character of one byte; after any other REP does nothing
  None,       // urxvt, GNU screen: REP does nothing
};

// How the emulated terminal differs from libvterm.
struct TerminalTraits {
  TerminalFamily family = TerminalFamily::Plain;
  RepeatSupport repeats = RepeatSupport::All;
  // false: the alternate screen never takes effect (GNU screen with altscreen off).
  bool alternateScreen = true;
  // false: the cursor-style request (DECRQSS) goes unanswered (tmux, st, urxvt).
  bool reportsCursorStyle = true;
  // The cursor-style request is answered with a status string of more than 64 bytes.
  bool longCursorStyleAnswer = false;
};

// What the emulated terminal answers to the cursor-style request where its answer is long.
inline constexpr std::string_view LongCursorStyleAnswer =
    "\x1bP1$r0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;2 q\x1b\\";

// Stands between the program's output and libvterm, byte by byte: it keeps the mode state
// a real terminal of that kind would keep, holds each escape sequence until it is whole,
// then passes it on to libvterm or swallows it (what the emulated terminal ignores), and
// gives the reply the terminal would send. Pure: no I/O, so that the session can hand
// libvterm the bytes up to each reply and keep the replies in output order.
class TerminalReplies {
 public:
  explicit TerminalReplies(TerminalTraits traits) : traits_(traits) {}
  explicit TerminalReplies(TerminalFamily family) : traits_{family} {}

  // Feeds one byte of the program's output; what libvterm should see is appended to
  // `screen`, and the reply of the emulated terminal, if any, is given back.
  [[nodiscard]] std::optional<std::string> feed(char byte, std::string& screen);
  // The same for the replies alone.
  [[nodiscard]] std::optional<std::string> feed(char byte) {
    std::string ignored;
    return feed(byte, ignored);
  }

  [[nodiscard]] TerminalFamily family() const { return traits_.family; }

  // The kitty keyboard flags in force now (top of the stack; 0 when empty).
  [[nodiscard]] int kittyFlags() const;
  // The modifyOtherKeys level in force now (0 when never set or reset).
  [[nodiscard]] int modifyOtherKeysLevel() const { return modifyOtherKeys_; }

 private:
  enum class State { Ground, Escape, Csi, Dcs, DcsEscape };

  std::optional<std::string> finishCsi(char finalByte, bool& swallow);
  std::optional<std::string> kittySequence(char leader, const std::vector<int>& params);
  std::optional<std::string> xtermSequence(char leader, const std::vector<int>& params);
  [[nodiscard]] std::optional<std::string> secondaryAttributes() const;
  [[nodiscard]] bool swallowsRepeat() const;

  TerminalTraits traits_;
  State state_ = State::Ground;
  std::string sequence_;  // the escape sequence being read, from its ESC on
  bool lastPrintedAscii_ = true;
  std::vector<int> kittyStack_;
  int modifyOtherKeys_ = 0;
};

// The terminal once it has read all of `output`: the modes the program left switched on.
[[nodiscard]] TerminalReplies modesAfter(TerminalFamily family, std::string_view output);

// Whether `output` holds a repeat of the last character (REP, ESC [ n b).
[[nodiscard]] bool usesRepeats(const std::string& output);

}  // namespace e2e
