#include "screen/terminal/terminal_keyboard.h"

#include <charconv>
#include <cstring>
#include <deque>

#include "screen/terminal/pc_keyboard.h"

namespace terminal {

namespace {

constexpr char Esc = '\x1b';
constexpr std::string_view KittyQuery = "\x1b[?u";
constexpr std::string_view ModifyOtherKeysLevel2 = "\x1b[>4;2m";
constexpr std::string_view ModifyOtherKeysQuery = "\x1b[?4m";
constexpr std::string_view DeviceAttributesQuery = "\x1b[c";
constexpr std::string_view KittyPushFlag1 = "\x1b[>1u";
constexpr std::string_view KittyPop = "\x1b[<u";
constexpr std::string_view ModifyOtherKeysReset = "\x1b[>4m";

// No answer the probe waits for is this long; a longer run is no answer.
constexpr std::size_t MaxAnswerLength = 64;
constexpr std::size_t MaxQueuedKeys = 1024;
constexpr int DefaultEscapeDelayMs = 25;

bool isFinal(char c) { return c >= 0x40 && c <= 0x7E; }
bool isParameterOrIntermediate(char c) { return c >= 0x20 && c <= 0x3F; }

}  // namespace

std::string KeyboardProbe::request() {
  std::string bytes;
  bytes += KittyQuery;
  bytes += ModifyOtherKeysLevel2;
  bytes += ModifyOtherKeysQuery;
  bytes += DeviceAttributesQuery;
  return bytes;
}

bool KeyboardProbe::feed(std::string_view bytes) {
  if (complete_) {
    typedAhead_.append(bytes);
    return true;
  }
  answers_.append(bytes);
  std::size_t position = 0;
  while (position < answers_.size() && !complete_) {
    const std::string_view rest = std::string_view(answers_).substr(position);
    if (rest[0] != Esc) {
      typedAhead_ += rest[0];
      ++position;
      continue;
    }
    if (rest.size() < 2) break;
    if (rest[1] != '[') {
      typedAhead_ += rest[0];
      ++position;
      continue;
    }
    std::size_t end = 2;
    while (end < rest.size() && end < MaxAnswerLength && isParameterOrIntermediate(rest[end])) ++end;
    if (end == rest.size()) break;
    if (end == MaxAnswerLength || !isFinal(rest[end])) {  // no answer: leave it to the decoder
      typedAhead_ += rest[0];
      ++position;
      continue;
    }
    const std::string_view parameters = rest.substr(2, end - 2);
    const bool isReport = !parameters.empty() && parameters[0] >= 0x3C && parameters[0] <= 0x3F;
    if (isReport) {
      takeAnswer(parameters, rest[end]);
    } else {
      typedAhead_.append(rest.substr(0, end + 1));  // a key sequence typed meanwhile
    }
    position += end + 1;
  }
  if (complete_) typedAhead_.append(std::string_view(answers_).substr(position));
  answers_.erase(0, complete_ ? answers_.size() : position);
  return complete_;
}

void KeyboardProbe::takeAnswer(std::string_view parameters, char final) {
  if (parameters[0] == '?' && final == 'u') {
    kittyAnswered_ = true;  // ESC [ ? flags u
  } else if (parameters[0] == '>' && final == 'm') {
    // ESC [ > 4 ; level m: modifyOtherKeys is on only at the level asked for.
    modifyOtherKeysConfirmed_ = parameters == ">4;2";
  } else if (parameters[0] == '?' && final == 'c') {
    complete_ = true;  // primary device attributes: every answer before it is in
  }
}

KeyboardProtocol KeyboardProbe::protocol() const {
  if (kittyAnswered_) return KeyboardProtocol::Kitty;
  if (modifyOtherKeysConfirmed_) return KeyboardProtocol::ModifyOtherKeys;
  return KeyboardProtocol::Legacy;
}

std::string KeyboardProbe::typedAhead() const { return typedAhead_ + answers_; }

std::string KeyboardProbe::enableSequence() const {
  switch (protocol()) {
    case KeyboardProtocol::Kitty:
      // kitty's own protocol reports more than modifyOtherKeys; both at once would mix.
      return std::string(ModifyOtherKeysReset) + std::string(KittyPushFlag1);
    case KeyboardProtocol::ModifyOtherKeys:
    case KeyboardProtocol::Legacy: break;
  }
  // The request stays as it was. Where it was not confirmed it may still have been taken
  // (tmux with extended-keys honours it without answering the query); the decoder reads
  // those reports in every mode, and only a confirmed mode changes how ESC is read.
  return {};
}

std::string KeyboardProbe::restoreSequence() const {
  // The request went to every terminal, so modifyOtherKeys is reset in every case; it is
  // harmless where it was never on.
  if (protocol() == KeyboardProtocol::Kitty) return std::string(KittyPop) + std::string(ModifyOtherKeysReset);
  return std::string(ModifyOtherKeysReset);
}

int escapeDelayFrom(const char* escdelayValue) {
  if (escdelayValue == nullptr || *escdelayValue == '\0') return DefaultEscapeDelayMs;
  const char* end = escdelayValue + std::strlen(escdelayValue);
  int value = 0;
  const auto [stop, error] = std::from_chars(escdelayValue, end, value);
  if (error != std::errc() || stop != end || value < 0 || value > 10000) return DefaultEscapeDelayMs;
  return value;
}

struct TerminalKeyboard::State {
  KeyDecoder decoder;
  std::deque<pc::KeyStroke> keys;

  void collect() {
    while (auto event = decoder.takeEvent()) {
      if (keys.size() < MaxQueuedKeys) keys.push_back(pcKeyStroke(*event));
    }
  }
};

namespace {

DecoderSettings decoderSettingsOf(const KeyboardSettings& settings) {
  DecoderSettings decoder;
  decoder.enhancedMode = settings.protocol != KeyboardProtocol::Legacy;
  decoder.escapeDelayMs = settings.escapeDelayMs;
  decoder.backspaceSendsCtrlH = settings.backspaceIsCtrlH;
  decoder.keyStrings = settings.keyStrings;
  return decoder;
}

}  // namespace

TerminalKeyboard::TerminalKeyboard(const KeyboardSettings& settings)
    : state_(new State{KeyDecoder(decoderSettingsOf(settings)), {}}) {}

TerminalKeyboard::~TerminalKeyboard() { delete state_; }

void TerminalKeyboard::feed(std::string_view bytes) {
  state_->decoder.feed(bytes);
  state_->collect();
}

void TerminalKeyboard::timePassed(int milliseconds) {
  state_->decoder.timePassed(milliseconds);
  state_->collect();
}

std::optional<int> TerminalKeyboard::msUntilTimeout() const { return state_->decoder.msUntilTimeout(); }

bool TerminalKeyboard::hasKey() const { return !state_->keys.empty(); }

std::optional<pc::KeyStroke> TerminalKeyboard::takeKey() {
  if (state_->keys.empty()) return std::nullopt;
  const pc::KeyStroke key = state_->keys.front();
  state_->keys.pop_front();
  return key;
}

}  // namespace terminal
