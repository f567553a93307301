#pragma once

#include <cstddef>
#include <string_view>

// The replies a terminal gives to the program's questions, recognised at the front of its
// input wherever they arrive: within the start-up probe's wait, or late, among the keys.
// One grammar for both, so that what the probe takes as an answer the key decoder never
// reads as keys, and the other way round.
namespace terminal {

// No reply the program asks for is longer: a status string whose terminator is not within
// this many bytes is a LongString, and so is dropped rather than read.
inline constexpr std::size_t MaxReplyLength = 64;
inline constexpr std::string_view StringTerminator = "\x1b\\";

enum class ReplyKind {
  None,           // the bytes begin no reply (a key, or the rest of one)
  Partial,        // the beginning of one: more bytes are needed to tell
  CursorReport,   // ESC [ row ; column R
  PrivateReport,  // ESC [ < = > or ? ... final: kitty's flags, device attributes, xterm's
                  // modifyOtherKeys level
  StatusString,   // ESC P 1 $ r ... ESC \ or ESC P 0 $ r ... ESC \ (0: not known)
  LongString,     // a status string longer than MaxReplyLength
};

struct Reply {
  ReplyKind kind = ReplyKind::None;
  // The bytes it takes; for a LongString only its ESC P (the rest: longStringRest).
  std::size_t length = 0;
  std::string_view parameters;  // CursorReport, PrivateReport: between ESC [ and the final
  char final = 0;               // PrivateReport's final byte
  std::string_view body;        // StatusString: between ESC P and the terminator
};

[[nodiscard]] Reply recogniseReply(std::string_view bytes);

// How much of a LongString's rest to drop from the front of `bytes`: up to and with its
// terminator (then `ended` is set), or everything but a last ESC, which may begin it.
[[nodiscard]] std::size_t longStringRest(std::string_view bytes, bool& ended);

}  // namespace terminal
