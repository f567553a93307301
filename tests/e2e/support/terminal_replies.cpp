/*
 * Runs each byte of a program's output through a small state machine that separates plain bytes
 * from CSI and DCS sequences and decides what becomes of each sequence. Plain bytes go to the
 * screen at once; a sequence gathers in `sequence_` until its end byte, when it is passed on,
 * swallowed or answered. For CSI, `finishCsi` picks the case by final byte and leader and hands
 * keyboard modes to the kitty or xterm handler. Those handlers keep the modes that later queries
 * report, so one object must see one stream, in order and from its start.
 */
#include "terminal_replies.h"

#include <regex>
#include <string_view>

namespace e2e {

namespace {

constexpr char Esc = '\x1b';
// Longer sequences than this are no query of ours; they pass on as they are, which keeps a
// stream of garbage from growing the buffer.
constexpr std::size_t MaxSequenceLength = 256;

bool isLeader(char c) { return c == '<' || c == '=' || c == '>' || c == '?'; }

// Splits "4;2" into {4, 2}; an empty field is -1, so that "missing" stays visible.
std::vector<int> parseParams(std::string_view text) {
  // Text without any field gives an empty list, whereas ";" gives {-1, -1}.
  std::vector<int> params;
  int value = -1;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
      // Capping after each digit keeps the next multiplication by ten far inside the range of int,
      // however many digits come.
      if (value > 1'000'000) value = 1'000'000;
    } else {  // ';' or ':'
      params.push_back(value);
      value = -1;
    }
  }
  if (!text.empty()) params.push_back(value);
  return params;
}

// A missing field and an empty one both take the fallback, but a written 0 stays 0.
int paramOr(const std::vector<int>& params, std::size_t index, int fallback) {
  return index < params.size() && params[index] >= 0 ? params[index] : fallback;
}

bool isAlternateScreenMode(int mode) { return mode == 47 || mode == 1047 || mode == 1049; }

}  // namespace

int TerminalReplies::kittyFlags() const { return kittyStack_.empty() ? 0 : kittyStack_.back(); }

std::optional<std::string> TerminalReplies::feed(char byte, std::string& screen) {
  switch (state_) {
    case State::Ground:
      if (byte == Esc) {
        state_ = State::Escape;
        sequence_.assign(1, byte);
        return std::nullopt;
      }
      screen.push_back(byte);
      // Control characters change the flag neither way, and the bytes of a CSI sequence never get
      // here: after "é" and a colour change, a repeat still counts as following a non-ASCII
      // character.
      if (byte >= 0x20 && byte < 0x7f) lastPrintedAscii_ = true;
      if ((byte & 0x80) != 0) lastPrintedAscii_ = false;
      return std::nullopt;
    case State::Escape:
      sequence_.push_back(byte);
      if (byte == '[') {
        state_ = State::Csi;
      } else if (byte == 'P') {
        state_ = State::Dcs;
      } else if (byte == Esc) {
        // The second ESC may open a sequence of its own, so just the first is let go.
        screen.append(sequence_, 0, sequence_.size() - 1);
        sequence_.assign(1, byte);
      } else {
        screen += sequence_;
        state_ = State::Ground;
      }
      return std::nullopt;
    case State::Csi:
      if (byte == Esc) {
        // An ESC cuts the unfinished sequence short; what was held is passed on as it stands.
        screen += sequence_;
        sequence_.assign(1, byte);
        state_ = State::Escape;
      } else if (byte >= 0x40 && byte <= 0x7e) {
        // The final byte has to be in `sequence_` before `finishCsi`, which strips two bytes in
        // front and one at the end.
        sequence_.push_back(byte);
        state_ = State::Ground;
        // Unless `finishCsi` sets this, the sequence reaches the screen even when it also gets a
        // reply.
        bool swallow = false;
        std::optional<std::string> reply = finishCsi(byte, swallow);
        if (!swallow) screen += sequence_;
        return reply;
      } else if (byte >= 0x20 && byte <= 0x3f) {
        sequence_.push_back(byte);
        if (sequence_.size() > MaxSequenceLength) {
          screen += sequence_;
          state_ = State::Ground;
        }
      } else {
        // Other control characters inside a sequence are executed by a terminal and do
        // not end it.
        screen.push_back(byte);
      }
      return std::nullopt;
    case State::Dcs:
    case State::DcsEscape: {
      sequence_.push_back(byte);
      // Must be worked out before the next line overwrites `state_`, as a backslash ends the
      // string only right after an ESC.
      const bool ends = state_ == State::DcsEscape && byte == '\\';
      state_ = byte == Esc ? State::DcsEscape : State::Dcs;
      if (ends) {
        state_ = State::Ground;
        // Only the prefix is compared, so what follows the q makes no difference.
        const bool cursorStyleRequest = sequence_.compare(0, 4, "\x1bP$q") == 0;
        // Returning here keeps the request from the screen, so libvterm does not answer it a
        // second time.
        if (cursorStyleRequest && traits_.longCursorStyleAnswer)
          return std::string(LongCursorStyleAnswer);
        if (!(cursorStyleRequest && !traits_.reportsCursorStyle)) screen += sequence_;
      } else if (sequence_.size() > MaxSequenceLength) {
        screen += sequence_;
        state_ = State::Ground;
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool TerminalReplies::swallowsRepeat() const {
  switch (traits_.repeats) {
    case RepeatSupport::All:
      return false;
    case RepeatSupport::AsciiOnly:
      return !lastPrintedAscii_;
    case RepeatSupport::None:
      return true;
  }
  return false;
}

std::optional<std::string> TerminalReplies::finishCsi(char finalByte, bool& swallow) {
  // For ESC [ ? 4 m, five bytes long, this leaves "?4".
  std::string_view body = std::string_view(sequence_).substr(2, sequence_.size() - 3);
  char leader = 0;
  if (!body.empty() && isLeader(body.front())) {
    leader = body.front();
    body.remove_prefix(1);
  }
  // Intermediate bytes (e.g. the space of DECSCUSR) make it another sequence.
  for (char c : body) {
    // The range takes in the digits, ':' and ';'. A second leader byte also falls outside it.
    if (!(c >= '0' && c <= ';')) return std::nullopt;
  }
  const std::vector<int> params = parseParams(body);
  if (finalByte == 'b' && leader == 0) {
    swallow = swallowsRepeat();
    return std::nullopt;
  }
  if ((finalByte == 'h' || finalByte == 'l') && leader == '?' && !traits_.alternateScreen &&
      params.size() == 1 && isAlternateScreenMode(params[0])) {
    swallow = true;
    return std::nullopt;
  }
  if (finalByte == 'c' && leader == '>') {
    std::optional<std::string> reply = secondaryAttributes();
    // With a reply made up here, libvterm must not see the query, or two answers would go back.
    swallow = reply.has_value();
    return reply;
  }
  if (traits_.family == TerminalFamily::Kitty && finalByte == 'u')
    return kittySequence(leader, params);
  if ((traits_.family == TerminalFamily::XtermModifyOtherKeys ||
       traits_.family == TerminalFamily::Tmux) &&
      finalByte == 'm') {
    return xtermSequence(leader, params);
  }
  return std::nullopt;
}

std::optional<std::string> TerminalReplies::secondaryAttributes() const {
  switch (traits_.family) {
    case TerminalFamily::XtermModifyOtherKeys:
      return "\x1b[>41;379;0c";
    case TerminalFamily::Kitty:
      return "\x1b[>1;4000;29c";
    case TerminalFamily::Tmux:
      return "\x1b[>84;0;0c";
    case TerminalFamily::Plain:
    case TerminalFamily::Silent:
      break;
  }
  return std::nullopt;  // libvterm's own answer
}

// Example: ESC [ > 1 u pushes 1, ESC [ = 2 ; 2 u makes it 3, ESC [ = 1 ; 3 u leaves 2, and ESC [ <
// u pops it, so the flags are 0 again.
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
      // Asking for more pops than there are entries just empties the stack.
      for (int count = paramOr(params, 0, 1); count > 0 && !kittyStack_.empty(); --count) {
        kittyStack_.pop_back();
      }
      return std::nullopt;
    case '=': {
      // `back()` needs an entry, so setting flags on an empty stack first adds one of 0.
      if (kittyStack_.empty()) kittyStack_.push_back(0);
      const int flags = paramOr(params, 0, 0);
      int& top = kittyStack_.back();
      switch (paramOr(params, 1, 1)) {
        case 1:
          top = flags;
          break;
        case 2:
          top |= flags;
          break;
        case 3:
          top &= ~flags;
          break;
        default:
          break;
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
    // ESC [ > 4 m, without a level, resets it to 0.
    modifyOtherKeys_ = paramOr(params, 1, 0);
    return std::nullopt;
  }
  if (leader == '?' && params.size() == 1 &&
      traits_.family == TerminalFamily::XtermModifyOtherKeys) {
    return "\x1b[>4;" + std::to_string(modifyOtherKeys_) + "m";
  }
  return std::nullopt;
}

TerminalReplies modesAfter(TerminalFamily family, std::string_view output) {
  TerminalReplies modes(family);
  for (const char byte : output) static_cast<void>(modes.feed(byte));
  return modes;
}

bool usesRepeats(const std::string& output) {
  // A digit is required, so ESC [ b without a count is not found.
  static const std::regex repeat("\x1b\\[[0-9]+b");
  return std::regex_search(output, repeat);
}

}  // namespace e2e
