#include "screen/terminal/input/key_decoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "screen/terminal/input/key_sequences.h"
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

unsigned char byteAt(std::string_view bytes, std::size_t index) {
  return static_cast<unsigned char>(bytes[index]);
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
