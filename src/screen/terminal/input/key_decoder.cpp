#include "screen/terminal/input/key_decoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "screen/terminal/input/terminal_replies.h"

namespace terminal {

namespace {

constexpr unsigned char Esc = 0x1B;

// Result of recognising the bytes at the front of the input, in tmux's three ways:
// a complete key (or a complete sequence that is no key), bytes that are not a key and
// are dropped, or a beginning that needs more bytes. Overlong is a sequence that grew too
// long: it is dropped, and so is the rest of it as it arrives.
enum class Status { Complete, Dropped, NeedMore, Overlong };

struct Step {
  Status status = Status::Dropped;
  std::size_t length = 1;
  std::optional<KeyEvent> event;
};

Step complete(std::size_t length, KeyEvent event) { return {Status::Complete, length, event}; }
Step dropped(std::size_t length) { return {Status::Dropped, std::max<std::size_t>(length, 1), {}}; }
Step needMore() { return {Status::NeedMore, 0, {}}; }
Step overlong(std::size_t length) { return {Status::Overlong, length, {}}; }

KeyEvent keyOf(Key key) { return KeyEvent{key, 0, false, false, false}; }
KeyEvent characterOf(char32_t character) {
  return KeyEvent{Key::Character, character, false, false, false};
}
KeyEvent withCtrl(KeyEvent event) {
  event.ctrl = true;
  return event;
}
KeyEvent withAlt(KeyEvent event) {
  event.alt = true;
  return event;
}
KeyEvent onKeypad(KeyEvent event) {
  event.keypad = true;
  return event;
}
KeyEvent keypadCharacter(char character) {
  return onKeypad(characterOf(static_cast<unsigned char>(character)));
}

unsigned char byteAt(std::string_view bytes, std::size_t index) {
  return static_cast<unsigned char>(bytes[index]);
}

// The C0 controls and DEL as the keys that send them on a PC-style keyboard. NUL is
// Ctrl+2 (also sent for Ctrl+Space and Ctrl+@), the one of those the hot-key table holds.
KeyEvent controlKey(unsigned char control, bool backspaceSendsCtrlH) {
  switch (control) {
    case 0x00:
      return withCtrl(characterOf('2'));
    case 0x08:
      return backspaceSendsCtrlH ? keyOf(Key::Backspace) : withCtrl(characterOf('h'));
    case 0x09:
      return keyOf(Key::Tab);
    case 0x0D:
      return keyOf(Key::Enter);
    case 0x1B:
      return keyOf(Key::Escape);
    case 0x1C:
      return withCtrl(characterOf('\\'));
    case 0x1D:
      return withCtrl(characterOf(']'));
    case 0x1E:
      return withCtrl(characterOf('6'));
    case 0x1F:
      return withCtrl(characterOf('-'));
    case 0x7F:
      return keyOf(Key::Backspace);
    default:
      return withCtrl(characterOf(static_cast<char32_t>('a' + control - 1)));
  }
}

// One UTF-8 character. A byte that neither starts nor continues valid UTF-8 is taken as
// the Latin-1 character of that value, so that a terminal sending 8-bit bytes still types.
Step utf8Character(std::string_view bytes, bool timedOut) {
  const unsigned char lead = byteAt(bytes, 0);
  const Step asLatin1 = complete(1, characterOf(lead));
  std::size_t length = 0;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
  } else {
    return asLatin1;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return timedOut ? asLatin1 : needMore();
    const unsigned char next = byteAt(bytes, i);
    if ((next & 0xC0u) != 0x80u) return asLatin1;
    value = (value << 6) | (next & 0x3Fu);
  }
  const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  if (overlong || surrogate || value > 0x10FFFF) return asLatin1;
  return complete(length, characterOf(value));
}

// A key that does not start with ESC: a control, ASCII or UTF-8.
Step plainKey(std::string_view bytes, bool timedOut, const DecoderSettings& settings) {
  const unsigned char first = byteAt(bytes, 0);
  if (first < 0x20 || first == 0x7F)
    return complete(1, controlKey(first, settings.backspaceSendsCtrlH));
  if (first < 0x80) return complete(1, characterOf(first));
  Step step = utf8Character(bytes, timedOut);
  // Where the terminal reports Alt in sequences of its own, such a character is only text.
  if (!settings.enhancedMode && step.event && step.event->character <= 0xFF)
    step.event->mayBeEighthBitAlt = true;
  return step;
}

// Numeric parameters of a CSI sequence: fields split by ';', sub-fields by ':'; an empty
// one is absent. Values are clamped so that no input overflows.
struct Parameters {
  std::vector<std::vector<std::optional<unsigned>>> fields;

  [[nodiscard]] std::optional<unsigned> at(std::size_t field, std::size_t sub = 0) const {
    if (field >= fields.size() || sub >= fields[field].size()) return std::nullopt;
    return fields[field][sub];
  }
  [[nodiscard]] unsigned valueOr(std::size_t field, unsigned fallback) const {
    return at(field).value_or(fallback);
  }
};

Parameters parseParameters(std::string_view text) {
  constexpr unsigned Ceiling = 1'000'000;
  Parameters parameters;
  parameters.fields.emplace_back();
  std::optional<unsigned> current;
  auto endSub = [&] {
    parameters.fields.back().push_back(current);
    current.reset();
  };
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      current = std::min(Ceiling, current.value_or(0) * 10 + static_cast<unsigned>(c - '0'));
    } else if (c == ':') {
      endSub();
    } else if (c == ';') {
      endSub();
      parameters.fields.emplace_back();
    }
  }
  endSub();
  return parameters;
}

// The xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, higher bits ignored).
void applyModifiers(KeyEvent& event, unsigned parameter) {
  const unsigned bits = parameter > 0 ? parameter - 1 : 0;
  event.shift = event.shift || (bits & 1u) != 0;
  event.alt = event.alt || (bits & 2u) != 0;
  event.ctrl = event.ctrl || (bits & 4u) != 0;
}

// The keypad keys of kitty's private-use range. Those that move the cursor (Num Lock off)
// are the cursor keys, as they are on the PC.
std::optional<KeyEvent> kittyFunctionalKey(unsigned code) {
  constexpr unsigned KeypadZero = 57399;
  if (code >= KeypadZero && code <= KeypadZero + 9) {
    return keypadCharacter(static_cast<char>('0' + (code - KeypadZero)));
  }
  switch (code) {
    case 57409:
      return keypadCharacter('.');
    case 57410:
      return keypadCharacter('/');
    case 57411:
      return keypadCharacter('*');
    case 57412:
      return keypadCharacter('-');
    case 57413:
      return keypadCharacter('+');
    case 57414:
      return onKeypad(keyOf(Key::Enter));
    case 57415:
      return keypadCharacter('=');
    case 57416:
      return keypadCharacter(',');
    case 57417:
      return keyOf(Key::Left);
    case 57418:
      return keyOf(Key::Right);
    case 57419:
      return keyOf(Key::Up);
    case 57420:
      return keyOf(Key::Down);
    case 57421:
      return keyOf(Key::PageUp);
    case 57422:
      return keyOf(Key::PageDown);
    case 57423:
      return keyOf(Key::Home);
    case 57424:
      return keyOf(Key::End);
    case 57425:
      return keyOf(Key::Insert);
    case 57426:
      return keyOf(Key::Delete);
    case 57427:
      return keyOf(Key::Begin);
    default:
      return std::nullopt;  // F13 and up, lone modifier keys, media keys
  }
}

// The key a code point names in ESC [ C ; M u and ESC [ 27 ; M ; C ~.
std::optional<KeyEvent> keyOfCodePoint(unsigned code) {
  switch (code) {
    case 8:
    case 127:
      return keyOf(Key::Backspace);
    case 9:
      return keyOf(Key::Tab);
    case 13:
      return keyOf(Key::Enter);
    case 27:
      return keyOf(Key::Escape);
    default:
      break;
  }
  if (code < 0x20) return controlKey(static_cast<unsigned char>(code), false);
  if (code >= 57344 && code <= 63743) return kittyFunctionalKey(code);
  if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return std::nullopt;
  return characterOf(code);
}

// ESC [ n ~ of VT220, xterm, rxvt, the Linux console and tmux.
std::optional<Key> tildeKey(unsigned number) {
  switch (number) {
    case 1:
    case 7:
      return Key::Home;  // 1: VT220, Linux console, tmux; 7: rxvt
    case 2:
      return Key::Insert;
    case 3:
      return Key::Delete;
    case 4:
    case 8:
      return Key::End;  // 4: VT220, Linux console, tmux; 8: rxvt
    case 5:
      return Key::PageUp;
    case 6:
      return Key::PageDown;
    case 11:
      return Key::F1;
    case 12:
      return Key::F2;
    case 13:
      return Key::F3;
    case 14:
      return Key::F4;
    case 15:
      return Key::F5;
    case 17:
      return Key::F6;
    case 18:
      return Key::F7;
    case 19:
      return Key::F8;
    case 20:
      return Key::F9;
    case 21:
      return Key::F10;
    case 23:
      return Key::F11;
    case 24:
      return Key::F12;
    default:
      return std::nullopt;
  }
}

// Final letters shared by CSI (xterm: ESC [ 1 ; 5 A) and SS3 (ESC O A).
std::optional<Key> letterKey(char final) {
  switch (final) {
    case 'A':
      return Key::Up;
    case 'B':
      return Key::Down;
    case 'C':
      return Key::Right;
    case 'D':
      return Key::Left;
    case 'E':
      return Key::Begin;  // xterm's keypad 5 without Num Lock
    case 'H':
      return Key::Home;
    case 'F':
      return Key::End;
    case 'P':
      return Key::F1;
    case 'Q':
      return Key::F2;
    case 'R':
      return Key::F3;
    case 'S':
      return Key::F4;
    default:
      return std::nullopt;
  }
}

// rxvt reports Shift+arrow as ESC [ a and Ctrl+arrow as ESC O a.
std::optional<Key> rxvtArrow(char final) {
  switch (final) {
    case 'a':
      return Key::Up;
    case 'b':
      return Key::Down;
    case 'c':
      return Key::Right;
    case 'd':
      return Key::Left;
    default:
      return std::nullopt;
  }
}

std::optional<KeyEvent> csiKey(std::string_view parameterText, char final) {
  // A private marker (?, >, <, =) starts a report, such as the probe's answers arriving
  // late: never a key.
  if (!parameterText.empty() && parameterText.front() >= 0x3C && parameterText.front() <= 0x3F) {
    return std::nullopt;
  }
  const Parameters parameters = parseParameters(parameterText);
  const unsigned first = parameters.valueOr(0, 1);
  const unsigned modifiers = parameters.valueOr(1, 1);
  if (parameters.at(1, 1) == 3u) return std::nullopt;  // kitty key release

  std::optional<KeyEvent> event;
  if (final == 'u') {
    if (!parameters.at(0)) return std::nullopt;
    event = keyOfCodePoint(first);
  } else if (final == '~' && first == 27 && parameters.at(2)) {
    event = keyOfCodePoint(*parameters.at(2));  // modifyOtherKeys: ESC [ 27 ; M ; C ~
  } else if (final == '~' || final == '$' || final == '^' || final == '@') {
    if (const auto key = tildeKey(first)) event = keyOf(*key);
    if (event && final != '~') {  // rxvt: $ Shift, ^ Ctrl, @ Ctrl+Shift
      event->shift = final == '$' || final == '@';
      event->ctrl = final == '^' || final == '@';
    }
  } else if (final == 'Z') {
    event = keyOf(Key::Tab);
    event->shift = true;
  } else if (const auto key = letterKey(final); key && first == 1) {
    event = keyOf(*key);
  } else if (final == 'G' && parameterText.empty()) {
    event = keyOf(Key::Begin);  // the Linux console's keypad 5 without Num Lock
  } else if (const auto arrow = rxvtArrow(final); arrow && parameterText.empty()) {
    event = keyOf(*arrow);
    event->shift = true;
  }
  if (event) applyModifiers(*event, modifiers);
  return event;
}

bool isFinalByte(unsigned char c) { return c >= 0x40 && c <= 0x7E; }
bool isParameterByte(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
bool isIntermediateByte(unsigned char c) { return c >= 0x20 && c <= 0x2F; }

// ESC [ ... : bytes starts with ESC [. Dropped means a sequence that is no key (or a
// broken one, dropped up to the byte that broke it).
Step csiSequence(std::string_view bytes) {
  if (bytes.size() < 3) return needMore();
  if (byteAt(bytes, 2) == '[') {  // Linux console F1-F5: ESC [ [ A .. ESC [ [ E
    if (bytes.size() < 4) return needMore();
    const unsigned char letter = byteAt(bytes, 3);
    if (letter >= 'A' && letter <= 'E') {
      return complete(4, keyOf(static_cast<Key>(static_cast<int>(Key::F1) + (letter - 'A'))));
    }
    return dropped(isFinalByte(letter) ? 4 : 3);
  }
  const bool isPrivate = byteAt(bytes, 2) >= 0x3C && byteAt(bytes, 2) <= 0x3F;
  std::size_t i = 2;
  while (i < bytes.size() && isParameterByte(byteAt(bytes, i))) ++i;
  const std::size_t parameterEnd = i;
  bool hasIntermediate = false;
  for (; i < bytes.size(); ++i) {
    const unsigned char c = byteAt(bytes, i);
    // rxvt ends Shift+Insert and its kin with '$', which is otherwise an intermediate.
    if (c == '$' && !isPrivate && !hasIntermediate)
      return {Status::Complete, i + 1, csiKey(bytes.substr(2, parameterEnd - 2), '$')};
    if (isFinalByte(c)) {
      if (hasIntermediate) return dropped(i + 1);
      return {Status::Complete, i + 1,
              csiKey(bytes.substr(2, parameterEnd - 2), static_cast<char>(c))};
    }
    if (!isIntermediateByte(c)) return dropped(i);
    hasIntermediate = true;
  }
  if (bytes.size() >= KeyDecoder::MaxSequenceLength) return overlong(bytes.size());
  return needMore();
}

// The application keypad and cursor keys in SS3 form (ESC O x), with the modifier some
// terminals put before the final (ESC O 5 P, ESC O 1 ; 5 P).
std::optional<KeyEvent> ss3Key(std::string_view parameterText, char final) {
  std::optional<KeyEvent> event;
  if (const auto key = letterKey(final)) {
    event = keyOf(*key);
  } else if (const auto arrow = rxvtArrow(final)) {
    event = withCtrl(keyOf(*arrow));
  } else if (final == 'M') {
    event = onKeypad(keyOf(Key::Enter));
  } else if (final == 'X') {
    event = keypadCharacter('=');
  } else if (final >= 'j' && final <= 'y') {
    static constexpr std::string_view Keypad = "*+,-./0123456789";
    event = keypadCharacter(Keypad[static_cast<std::size_t>(final - 'j')]);
  }
  if (!event) return std::nullopt;
  const Parameters parameters = parseParameters(parameterText);
  const std::size_t modifierField = parameters.fields.size() > 1 ? 1 : 0;
  applyModifiers(*event, parameters.valueOr(modifierField, 1));
  return event;
}

Step ss3Sequence(std::string_view bytes) {
  std::size_t i = 2;
  while (i < bytes.size() && i < KeyDecoder::MaxSequenceLength &&
         ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) {
    ++i;
  }
  if (i >= KeyDecoder::MaxSequenceLength) return overlong(i);
  if (i == bytes.size()) return needMore();
  const unsigned char final = byteAt(bytes, i);
  if (!isFinalByte(final)) return dropped(i);
  return {Status::Complete, i + 1, ss3Key(bytes.substr(2, i - 2), static_cast<char>(final))};
}

struct KeyStringMatch {
  std::size_t length = 0;  // of the longest key string the bytes start with; 0 for none
  std::optional<Key> key;
  bool couldGrow = false;  // the bytes are a proper beginning of some key string
};

KeyStringMatch matchKeyStrings(std::string_view bytes, const std::vector<KeyString>& keyStrings) {
  KeyStringMatch match;
  for (const KeyString& entry : keyStrings) {
    const std::string_view candidate = entry.bytes;
    if (candidate.size() < 2 || byteAt(candidate, 0) != Esc) continue;
    if (candidate.size() > KeyDecoder::MaxSequenceLength) continue;
    if (bytes.starts_with(candidate) && candidate.size() > match.length) {
      match.length = candidate.size();
      match.key = entry.key;
    } else if (candidate.starts_with(bytes) && candidate.size() > bytes.size()) {
      match.couldGrow = true;
    }
  }
  return match;
}

// bytes starts with ESC [ or ESC O: the sequence, or the terminal description's key
// string when the sequence is not one this decoder knows.
Step escapeSequence(std::string_view bytes, bool timedOut, const DecoderSettings& settings) {
  Step step = bytes[1] == '[' ? csiSequence(bytes) : ss3Sequence(bytes);
  if (step.status == Status::NeedMore && timedOut) {
    // ESC [ or ESC O alone: in a legacy terminal Alt with that key, in an enhanced one an
    // Escape followed by the key. Anything longer was cut off and is dropped.
    if (bytes.size() != 2) return dropped(bytes.size());
    if (settings.enhancedMode) return complete(1, keyOf(Key::Escape));
    return complete(2, withAlt(characterOf(byteAt(bytes, 1))));
  }
  if (step.status == Status::Complete && !step.event) {
    const KeyStringMatch match = matchKeyStrings(bytes, settings.keyStrings);
    if (match.key && match.length == step.length) return complete(match.length, keyOf(*match.key));
  }
  return step;
}

Step escapeKey(std::string_view bytes, bool timedOut, const DecoderSettings& settings) {
  const Step escapeAlone = complete(1, keyOf(Key::Escape));
  if (bytes.size() == 1) return settings.enhancedMode || timedOut ? escapeAlone : needMore();
  const unsigned char second = byteAt(bytes, 1);
  if (second == '[' || second == 'O') return escapeSequence(bytes, timedOut, settings);
  // In a confirmed mode modified keys have sequences of their own, so this ESC was the
  // Escape key, typed just before what follows.
  if (settings.enhancedMode) return escapeAlone;

  const KeyStringMatch match = matchKeyStrings(bytes, settings.keyStrings);
  if (match.key) return complete(match.length, keyOf(*match.key));
  if (match.couldGrow && !timedOut) return needMore();

  if (second == Esc) {
    // ESC ESC [ A is Alt+Up in rxvt and old xterms; ESC ESC alone is Escape twice.
    if (bytes.size() == 2) return timedOut ? escapeAlone : needMore();
    const unsigned char third = byteAt(bytes, 2);
    if (third != '[' && third != 'O') return escapeAlone;
    const Step inner = escapeSequence(bytes.substr(1), timedOut, settings);
    if (inner.status == Status::NeedMore) return inner;
    if (inner.status == Status::Complete && inner.event && inner.length > 2) {
      return complete(inner.length + 1, withAlt(*inner.event));
    }
    return escapeAlone;
  }
  // ESC before a key is Alt with it (metaSendsEscape, kitty's default mode, tmux, the
  // Linux console).
  const Step inner = plainKey(bytes.substr(1), timedOut, settings);
  if (inner.status == Status::NeedMore) return inner;
  if (!inner.event) return escapeAlone;
  return complete(inner.length + 1, withAlt(*inner.event));
}

Step recognise(std::string_view bytes, bool timedOut, const DecoderSettings& settings) {
  if (byteAt(bytes, 0) == Esc) return escapeKey(bytes, timedOut, settings);
  return plainKey(bytes, timedOut, settings);
}

}  // namespace

KeyDecoder::KeyDecoder(DecoderSettings settings) : settings_(std::move(settings)) {
  pending_.reserve(FeedCapacity + MaxSequenceLength);
}

KeyDecoder::~KeyDecoder() {
  pending_.resize(pending_.capacity());
  ::explicit_bzero(pending_.data(), pending_.size());
  ::explicit_bzero(events_.data(), sizeof events_);
}

void KeyDecoder::feed(std::string_view bytes) {
  if (bytes.empty()) return;
  pending_.append(bytes);
  waitedMs_ = 0;
  decode(false);
}

void KeyDecoder::timePassed(int milliseconds) {
  if (!isWaiting() || milliseconds < 0) return;
  waitedMs_ = milliseconds > settings_.escapeDelayMs - waitedMs_ ? settings_.escapeDelayMs
                                                                 : waitedMs_ + milliseconds;
  if (waitedMs_ >= settings_.escapeDelayMs) {
    // A pause ends the rest of an overlong sequence or string too: what comes next is
    // typed anew.
    skippingSequence_ = false;
    skippingString_ = false;
    decode(true);
    waitedMs_ = 0;
  }
}

void KeyDecoder::keepAnswers(bool on) {
  keepingAnswers_ = on;
  if (!on) keptAnswers_.clear();
}

std::string KeyDecoder::takeAnswers() { return std::exchange(keptAnswers_, {}); }

bool KeyDecoder::isWaiting() const {
  return !pending_.empty() || skippingSequence_ || skippingString_;
}

std::size_t KeyDecoder::skipStringRest(std::string_view bytes) {
  bool ended = false;
  const std::size_t dropped = longStringRest(bytes, ended);
  if (ended) skippingString_ = false;
  return dropped;
}

std::optional<int> KeyDecoder::msUntilTimeout() const {
  if (!isWaiting()) return std::nullopt;
  return std::max(0, settings_.escapeDelayMs - waitedMs_);
}

std::optional<KeyEvent> KeyDecoder::takeEvent() {
  if (eventCount_ == 0) return std::nullopt;
  KeyEvent& slot = events_[firstEvent_];
  const KeyEvent event = slot;
  slot = KeyEvent{};
  firstEvent_ = (firstEvent_ + 1) % MaxQueuedEvents;
  --eventCount_;
  return event;
}

bool KeyDecoder::dropEventsBefore(bool (*matches)(const KeyEvent&)) {
  std::size_t ahead = 0;
  while (ahead < eventCount_ && !matches(events_[(firstEvent_ + ahead) % MaxQueuedEvents])) ++ahead;
  if (ahead == eventCount_) return false;
  while (ahead-- > 0) static_cast<void>(takeEvent());
  return true;
}

void KeyDecoder::decode(bool timedOut) {
  const std::string_view input = pending_;
  std::size_t position = 0;
  while (position < input.size()) {
    if (skippingSequence_) {
      const unsigned char byte = byteAt(input, position);
      if (isParameterByte(byte) || isIntermediateByte(byte)) {
        ++position;
        continue;
      }
      skippingSequence_ = false;
      if (isFinalByte(byte)) ++position;
      continue;
    }
    if (skippingString_) {
      position += skipStringRest(input.substr(position));
      if (skippingString_) break;
      continue;
    }
    if (cursorReportsDue_ > 0) {
      // An answer that came after its wait. A status string too long for any answer is
      // dropped up to its terminator, never read as keys nor kept for the probe.
      const Reply reply = recogniseReply(input.substr(position));
      if (reply.kind == ReplyKind::LongString) {
        skippingString_ = true;
        position += reply.length;
        continue;
      }
      // A beginning waits for the rest as a key's would; cut off, it is read as keys.
      if (reply.kind == ReplyKind::Partial && !timedOut) break;
      if (reply.kind == ReplyKind::CursorReport || reply.kind == ReplyKind::StatusString ||
          reply.kind == ReplyKind::PrivateReport) {
        if (reply.kind == ReplyKind::CursorReport) --cursorReportsDue_;
        if (keepingAnswers_) keptAnswers_.append(input.substr(position, reply.length));
        position += reply.length;
        continue;
      }
    }
    const Step step = recognise(input.substr(position), timedOut, settings_);
    if (step.status == Status::NeedMore) {
      // Recognisers decide everything once time is up; this only guards against a slip.
      if (!timedOut) break;
      ++position;
      continue;
    }
    if (step.event) emit(*step.event);
    if (step.status == Status::Overlong) skippingSequence_ = true;
    position += step.length;
  }
  // The decoded bytes leave no copy behind: the tail that moves forward is zeroed where
  // it stood.
  const std::size_t before = pending_.size();
  pending_.erase(0, position);
  const std::size_t kept = pending_.size();
  pending_.resize(before, '\0');
  pending_.resize(kept);
}

void KeyDecoder::emit(const KeyEvent& event) {
  if (eventCount_ == MaxQueuedEvents) return;
  events_[(firstEvent_ + eventCount_) % MaxQueuedEvents] = event;
  ++eventCount_;
}

}  // namespace terminal
