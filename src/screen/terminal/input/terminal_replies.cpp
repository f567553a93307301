/*
 * Recognises terminal replies at the start of a byte sequence and keeps no state between calls.
 * After Partial, the caller has to pass the same bytes again with more behind them.
 * recogniseReply() chooses by the byte after ESC, and longStringRest() carries on where a
 * LongString left off. The views in a Reply point into the caller's bytes and last no longer than
 * those.
 */
#include "screen/terminal/input/terminal_replies.h"

#include <algorithm>

namespace terminal {
namespace {

constexpr char Esc = '\x1b';

unsigned char byteAt(std::string_view bytes, std::size_t index) {
  return static_cast<unsigned char>(bytes[index]);
}
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isParameterByte(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
bool isFinalByte(unsigned char c) { return c >= 0x40 && c <= 0x7E; }
bool isPrivateMarker(unsigned char c) { return c >= 0x3C && c <= 0x3F; }

Reply replyOf(ReplyKind kind, std::size_t length = 0, std::string_view parameters = {},
              char final = 0) {
  Reply reply;
  reply.kind = kind;
  reply.length = length;
  reply.parameters = parameters;
  reply.final = final;
  return reply;
}

// ESC [ row ; column R, or a beginning of it. Digits that run on to the limit are a key's
// overlong sequence, not a reply.
Reply cursorReport(std::string_view bytes) {
  std::size_t i = 2;
  for (int field = 0; field < 2; ++field) {
    const std::size_t start = i;
    while (i < bytes.size() && i < MaxReplyLength && isDigit(byteAt(bytes, i))) ++i;
    // Tested before the end of the input: when exactly MaxReplyLength bytes are there, both
    // conditions hold, and Partial would keep the caller waiting.
    if (i == MaxReplyLength) return {};
    if (i == bytes.size()) return replyOf(ReplyKind::Partial);
    // An empty field is refused too, so ESC [ R is no report.
    if (i == start || bytes[i] != (field == 0 ? ';' : 'R')) return {};
    ++i;
  }
  // For ESC [ 5 ; 1 2 R, i is 7 and the parameters are the 4 bytes "5;12".
  return replyOf(ReplyKind::CursorReport, i, bytes.substr(2, i - 3));
}

// ESC [ with a private marker, parameters and a final byte, or a beginning of it.
Reply privateReport(std::string_view bytes) {
  if (bytes.size() < 3) return replyOf(ReplyKind::Partial);
  if (!isPrivateMarker(byteAt(bytes, 2))) return {};
  std::size_t i = 3;
  while (i < bytes.size() && i < MaxReplyLength && isParameterByte(byteAt(bytes, i))) ++i;
  if (i == MaxReplyLength) return {};
  if (i == bytes.size()) return replyOf(ReplyKind::Partial);
  if (!isFinalByte(byteAt(bytes, i))) return {};
  // The marker stays in the parameters, so they are never empty: ESC [ ? 6 2 c gives "?62" and
  // length 6.
  return replyOf(ReplyKind::PrivateReport, i + 1, bytes.substr(2, i - 2), bytes[i]);
}

// ESC P 1 $ r ... ESC \ or ESC P 0 $ r ... ESC \, or a beginning of it; anything else after
// ESC P is Alt+Shift+P.
Reply statusString(std::string_view bytes) {
  const std::string_view body = bytes.substr(2);
  // Compares just what has arrived: ESC P alone fits both openings and so comes out as Partial.
  const std::size_t compared = std::min<std::size_t>(body.size(), 3);
  if (body.substr(0, compared) != std::string_view("1$r").substr(0, compared) &&
      body.substr(0, compared) != std::string_view("0$r").substr(0, compared))
    return {};
  const std::size_t terminator = bytes.find(StringTerminator, 2);
  if (terminator == std::string_view::npos && bytes.size() < MaxReplyLength)
    return replyOf(ReplyKind::Partial);
  // Length 2 covers ESC P only; the caller drops the remainder with longStringRest().
  if (terminator == std::string_view::npos || terminator + StringTerminator.size() > MaxReplyLength)
    return replyOf(ReplyKind::LongString, 2);
  Reply reply = replyOf(ReplyKind::StatusString, terminator + StringTerminator.size());
  reply.body = bytes.substr(2, terminator - 2);
  return reply;
}

}  // namespace

Reply recogniseReply(std::string_view bytes) {
  if (bytes.empty() || bytes[0] != Esc) return {};
  if (bytes.size() < 2) return replyOf(ReplyKind::Partial);
  if (bytes[1] == '[') {
    const Reply report = privateReport(bytes);
    // A Partial is returned as it is, so cursorReport() runs only once a third byte is there and
    // is no private marker.
    return report.kind == ReplyKind::None ? cursorReport(bytes) : report;
  }
  if (bytes[1] == 'P') return statusString(bytes);
  return {};
}

std::size_t longStringRest(std::string_view bytes, bool& ended) {
  const std::size_t terminator = bytes.find(StringTerminator);
  if (terminator != std::string_view::npos) {
    ended = true;
    return terminator + StringTerminator.size();
  }
  ended = false;
  // A final ESC may be the first half of the terminator, so it is not counted and has to be passed
  // in again with the next bytes. Four bytes ending in ESC give 3; a lone ESC gives 0.
  return !bytes.empty() && bytes.back() == Esc ? bytes.size() - 1 : bytes.size();
}

}  // namespace terminal
