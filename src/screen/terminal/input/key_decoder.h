#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Terminal bytes to key events: which key, which character, which modifiers. Pure and
// clock-free: the caller feeds bytes and says when time has passed.
namespace terminal {

enum class Key : std::uint8_t {
  Character,  // a printing character; KeyEvent::character says which
  Enter,
  Tab,
  Escape,
  Backspace,
  Insert,
  Delete,
  Home,
  End,
  PageUp,
  PageDown,
  Up,
  Down,
  Left,
  Right,
  Begin,  // the keypad's middle key without Num Lock
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
};

struct KeyEvent {
  Key key = Key::Character;
  // Unicode code point for Key::Character, as the terminal sent it (Shift may or may not
  // already be applied: modifyOtherKeys applies it, kitty does not); 0 for other keys.
  // C0 controls and DEL never appear here: 0x01 arrives as 'a' with ctrl, 0x7F as Backspace.
  char32_t character = 0;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  // The key is on the numeric keypad (the terminal told it apart from the main block):
  // a digit, an operator, Enter.
  bool keypad = false;
  // No keyboard report is confirmed and a character from U+0080 to U+00FF came as text
  // (or a byte that is no UTF-8 came alone): the terminal may have meant Alt with the key
  // of its low seven bits, as xterm's eight-bit input sends it. The reader decides.
  bool mayBeEighthBitAlt = false;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// A key string the terminal description names (kcuu1, kf1, ...) for the current TERM.
struct KeyString {
  std::string bytes;
  Key key;
};

struct DecoderSettings {
  // The terminal confirmed kitty's protocol or modifyOtherKeys: modified keys then come
  // as sequences of their own, so an ESC before a key is never Alt, nor may a character
  // with the eighth bit set be.
  bool enhancedMode = false;
  // How long an ESC (or a cut-off sequence) waits for the rest before it counts alone.
  int escapeDelayMs = 25;
  // The Backspace key sends 0x08 (terminfo kbs is ^H); otherwise 0x08 is Ctrl+H.
  bool backspaceSendsCtrlH = false;
  // Extra sequences from the terminal description; only those starting with ESC are used.
  std::vector<KeyString> keyStrings;
};

class KeyDecoder {
 public:
  explicit KeyDecoder(DecoderSettings settings);
  ~KeyDecoder();
  KeyDecoder(const KeyDecoder&) = delete;
  KeyDecoder& operator=(const KeyDecoder&) = delete;

  // Once the terminal's keyboard report is confirmed (or found missing) after start-up.
  void setEnhancedMode(bool on) { settings_.enhancedMode = on; }
  // Answers to queries that are still on their way after their wait was given up: until
  // this many cursor reports (ESC [ row ; column R) have come, those and status strings
  // (ESC P 1 $ r ... ESC \, or 0 $ r, however long) are taken out of the input however
  // they are split, and never become keys; so are reports (a private marker after ESC [), which are
  // never keys anyway. A terminal answers in order, so the last cursor report ends them.
  void expectAnswers(std::size_t cursorReports) { cursorReportsDue_ = cursorReports; }
  // While on, the answers taken out of the input as expectAnswers() says are kept whole
  // for takeAnswers(), for the probe to read late.
  void keepAnswers(bool on);
  // The answers kept since the last call, in the order they came.
  [[nodiscard]] std::string takeAnswers();

  // Bytes read from the terminal, in any split.
  void feed(std::string_view bytes);
  // This many milliseconds passed without a byte; an overdue ESC or cut-off sequence is
  // then decided.
  void timePassed(int milliseconds);
  // Milliseconds left before pending bytes are decided; nothing when none are pending.
  [[nodiscard]] std::optional<int> msUntilTimeout() const;

  [[nodiscard]] bool hasEvent() const { return eventCount_ > 0; }
  [[nodiscard]] std::optional<KeyEvent> takeEvent();
  // Throws away the events queued ahead of the first one that matches; false, with the
  // queue untouched, when none does.
  bool dropEventsBefore(bool (*matches)(const KeyEvent&));

  // Longest run of bytes kept while waiting for the rest of a sequence; beyond it the
  // sequence is dropped as garbage, up to and with its final byte.
  static constexpr std::size_t MaxSequenceLength = 64;
  // Events kept for the caller; further ones are dropped, as a full keyboard buffer would.
  static constexpr std::size_t MaxQueuedEvents = 1024;
  // Bytes fed at once that fit without the pending buffer moving (a move would leave a
  // copy of typed text behind in freed memory).
  static constexpr std::size_t FeedCapacity = 4096;

 private:
  [[nodiscard]] bool isWaiting() const;
  // Drops what bytes hold of an overlong status string; gives back how many bytes that is.
  std::size_t skipStringRest(std::string_view bytes);
  void decode(bool timedOut);
  void emit(const KeyEvent& event);

  DecoderSettings settings_;
  std::string pending_;
  int waitedMs_ = 0;
  std::size_t cursorReportsDue_ = 0;
  bool keepingAnswers_ = false;
  std::string keptAnswers_;
  // Dropping the rest of an overlong sequence until its final byte.
  bool skippingSequence_ = false;
  // Dropping the rest of an overlong status string until its terminator (ESC \).
  bool skippingString_ = false;
  // A ring of events in place: a taken event's slot is cleared at once, so that no
  // typed character stays behind in memory.
  std::array<KeyEvent, MaxQueuedEvents> events_{};
  std::size_t firstEvent_ = 0;
  std::size_t eventCount_ = 0;
};

}  // namespace terminal
