/*
 * Runs recogniseReply over a table of byte strings and checks the kind, length, parameters and
 * body it gives, then checks longStringRest, which discards the remainder of an oversized status
 * string. The two join up: a LongString reply covers just the two bytes ESC P, so what follows is
 * left for longStringRest to consume.
 */
#include "screen/terminal/input/terminal_replies.h"

#include <gtest/gtest.h>

#include <string>

namespace terminal {
namespace {

// The one grammar the probe and the key decoder read replies by: what each kind looks
// like, where it ends, and what is no reply (a key) or not yet one.
TEST(TerminalRepliesTest, RecognisesEachReplyAndWhereItEnds) {
  const std::string longBody(70, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    ReplyKind kind;
    // Bytes the reply takes from the start, so the "ab" after ESC [12;40R is not counted in its 8;
    // Partial and None take 0.
    std::size_t length;
    // Text between ESC [ and the final letter, with a leading ? or > kept.
    std::string parameters;
    std::string body;
  };
  // A few digits after ESC [ are Partial, but seventy are None, so an endless run stops counting
  // as an unfinished report.
  const Case cases[] = {
      {"cursor report", "\x1b[12;40Rab", ReplyKind::CursorReport, 8, "12;40", ""},
      {"kitty's flags", "\x1b[?1ux", ReplyKind::PrivateReport, 5, "?1", ""},
      {"secondary attributes", "\x1b[>41;390;0c", ReplyKind::PrivateReport, 12, ">41;390;0", ""},
      {"cursor style",
       "\x1b"
       "P1$r2 q\x1b\\z",
       ReplyKind::StatusString, 10, "", "1$r2 q"},
      {"not known", "\x1bP0$r\x1b\\", ReplyKind::StatusString, 7, "", "0$r"},
      {"a status string beyond any answer", "\x1bP1$r" + longBody + "\x1b\\", ReplyKind::LongString,
       2, "", ""},
      {"a lone Escape", "\x1b", ReplyKind::Partial, 0, "", ""},
      {"a report cut short", "\x1b[12;4", ReplyKind::Partial, 0, "", ""},
      {"a status string cut short", "\x1bP1$r2", ReplyKind::Partial, 0, "", ""},
      {"a private report cut short", "\x1b[?", ReplyKind::Partial, 0, "", ""},
      {"an arrow key", "\x1b[A", ReplyKind::None, 0, "", ""},
      {"F5 with a modifier", "\x1b[15;5~", ReplyKind::None, 0, "", ""},
      {"Alt+Shift+P", "\x1bPq", ReplyKind::None, 0, "", ""},
      {"a character", "a", ReplyKind::None, 0, "", ""},
      {"digits up to the limit", "\x1b[" + std::string(70, '1'), ReplyKind::None, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = recogniseReply(c.bytes);
    EXPECT_EQ(reply.kind, c.kind);
    EXPECT_EQ(reply.length, c.length);
    EXPECT_EQ(std::string(reply.parameters), c.parameters);
    EXPECT_EQ(std::string(reply.body), c.body);
  }
}

TEST(TerminalRepliesTest, ALongStringsRestIsDroppedUpToItsTerminatorInAnySplit) {
  // Starts true so that the first check proves the call itself clears it.
  bool ended = true;
  EXPECT_EQ(longStringRest("xxxx", ended), 4u);
  EXPECT_FALSE(ended);
  EXPECT_EQ(longStringRest("xx\x1b", ended), 2u);  // the ESC may begin the terminator
  EXPECT_FALSE(ended);
  // The ESC left uncounted above is passed in again; with the backslash it makes 2 bytes dropped,
  // and "ab" stays.
  EXPECT_EQ(longStringRest("\x1b\\ab", ended), 2u);
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace terminal
