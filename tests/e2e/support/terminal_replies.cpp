#include "terminal_replies.h"

#include <string_view>

namespace e2e {

namespace {

constexpr char Esc = '\x1b';
// Longer parameter strings than this are no query of ours; dropping them keeps a stream of
// garbage from growing the buffer.
constexpr std::size_t MaxCsiLength = 64;

bool isLeader(char c) { return c == '<' || c == '=' || c == '>' || c == '?'; }

// Splits "4;2" into {4, 2}; an empty field is -1, so that "missing" stays visible.
std::vector<int> parseParams(std::string_view text) {
  std::vector<int> params;
  int value = -1;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
      if (value > 1'000'000) value = 1'000'000;
    } else {  // ';' or ':'
      params.push_back(value);
      value = -1;
    }
  }
  if (!text.empty()) params.push_back(value);
  return params;
}

int paramOr(const std::vector<int>& params, std::size_t index, int fallback) {
  return index < params.size() && params[index] >= 0 ? params[index] : fallback;
}

}  // namespace

int TerminalReplies::kittyFlags() const { return kittyStack_.empty() ? 0 : kittyStack_.back(); }

std::optional<std::string> TerminalReplies::feed(char byte) {
  switch (state_) {
    case State::Ground:
      if (byte == Esc) state_ = State::Escape;
      return std::nullopt;
    case State::Escape:
      if (byte == '[') {
        state_ = State::Csi;
        csi_.clear();
      } else if (byte != Esc) {
        state_ = State::Ground;
      }
      return std::nullopt;
    case State::Csi:
      if (byte == Esc) {
        state_ = State::Escape;
      } else if (byte >= 0x40 && byte <= 0x7e) {
        state_ = State::Ground;
        return finishCsi(byte);
      } else if (byte >= 0x20 && byte <= 0x3f) {
        csi_.push_back(byte);
        if (csi_.size() > MaxCsiLength) state_ = State::Ground;
      }
      // Other control characters inside a sequence are executed by a terminal and do not
      // end it; they are nothing to answer.
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> TerminalReplies::finishCsi(char finalByte) {
  std::string_view body = csi_;
  char leader = 0;
  if (!body.empty() && isLeader(body.front())) {
    leader = body.front();
    body.remove_prefix(1);
  }
  // Intermediate bytes (e.g. the space of DECSCUSR) make it another sequence.
  for (char c : body) {
    if (!(c >= '0' && c <= ';')) return std::nullopt;
  }
  const std::vector<int> params = parseParams(body);
  if (family_ == TerminalFamily::Kitty && finalByte == 'u') return kittySequence(leader, params);
  if (family_ == TerminalFamily::XtermModifyOtherKeys && finalByte == 'm') {
    return xtermSequence(leader, params);
  }
  return std::nullopt;
}

std::optional<std::string> TerminalReplies::kittySequence(char leader,
                                                          const std::vector<int>& params) {
  switch (leader) {
    case '?':
      if (!params.empty()) return std::nullopt;
      return "\x1b[?" + std::to_string(kittyFlags()) + "u";
    case '>':
      kittyStack_.push_back(paramOr(params, 0, 0));
      return std::nullopt;
    case '<':
      for (int count = paramOr(params, 0, 1); count > 0 && !kittyStack_.empty(); --count) {
        kittyStack_.pop_back();
      }
      return std::nullopt;
    case '=': {
      if (kittyStack_.empty()) kittyStack_.push_back(0);
      const int flags = paramOr(params, 0, 0);
      int& top = kittyStack_.back();
      switch (paramOr(params, 1, 1)) {
        case 1: top = flags; break;
        case 2: top |= flags; break;
        case 3: top &= ~flags; break;
        default: break;
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::string> TerminalReplies::xtermSequence(char leader,
                                                          const std::vector<int>& params) {
  // Only resource 4 (modifyOtherKeys) is modelled.
  if (paramOr(params, 0, -1) != 4) return std::nullopt;
  if (leader == '>') {
    modifyOtherKeys_ = paramOr(params, 1, 0);
    return std::nullopt;
  }
  if (leader == '?' && params.size() == 1) {
    return "\x1b[>4;" + std::to_string(modifyOtherKeys_) + "m";
  }
  return std::nullopt;
}

}  // namespace e2e
