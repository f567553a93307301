#include "screen/terminal/output/attribute_output.h"

#include <gtest/gtest.h>

#include <string>

namespace terminal {
namespace {

// An ANSI terminal's attribute strings, written out so that each row shows what it costs.
TerminalCapabilities ansiAttributes() {
  TerminalCapabilities caps;
  caps.exitAttributes = "\x1b[m";
  caps.bold = "\x1b[1m";
  caps.reverse = "\x1b[7m";
  caps.blink = "\x1b[5m";
  caps.setForeground = "\x1b[3%p1%dm";
  caps.setBackground = "\x1b[4%p1%dm";
  caps.enterLineDrawing = "\x1b(0";
  caps.exitLineDrawing = "\x1b(B";
  return caps;
}

TerminalStyle colours(int foreground, int background) {
  TerminalStyle style;
  style.foreground = foreground;
  style.background = background;
  return style;
}

TerminalStyle bold(TerminalStyle style) {
  style.bold = true;
  return style;
}

// From one style to the next: added attributes alone, a reset where one is taken away,
// both colours in one sequence.
TEST(AttributeOutputTest, SendsOnlyTheChange) {
  struct Case {
    const char* name;
    TerminalStyle from;
    TerminalStyle to;
    std::string bytes;
  };
  const Case cases[] = {
      {"the same", colours(7, 4), colours(7, 4), ""},
      {"both colours as one", TerminalStyle{}, colours(7, 4), "\x1b[37;44m"},
      {"one colour", colours(7, 4), colours(3, 4), "\x1b[33m"},
      {"bold added", colours(7, 4), bold(colours(7, 4)), "\x1b[1m"},
      {"bold taken away", bold(colours(7, 4)), colours(7, 4), "\x1b[m\x1b[37;44m"},
      {"back to the default colour", colours(7, 4), colours(-1, 4), "\x1b[m\x1b[44m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AttributeOutput attributes(ansiAttributes());
    std::string ignored;
    attributes.setStyle(c.from, ignored);
    std::string out;
    attributes.setStyle(c.to, out);
    EXPECT_EQ(out, c.bytes);
    ASSERT_TRUE(attributes.style().has_value());
    EXPECT_EQ(*attributes.style(), c.to);
  }
}

TEST(AttributeOutputTest, UnknownStateStartsFromAReset) {
  AttributeOutput attributes(ansiAttributes());
  EXPECT_FALSE(attributes.anyAttributeSet());
  std::string out;
  attributes.setStyle(bold(TerminalStyle{}), out);
  EXPECT_EQ(out, "\x1b[m\x1b[1m");
  EXPECT_TRUE(attributes.anyAttributeSet());
  attributes.forget();
  out.clear();
  attributes.setStyle(bold(TerminalStyle{}), out);
  EXPECT_EQ(out, "\x1b[m\x1b[1m");
}

TEST(AttributeOutputTest, DirectColourWithOrWithoutTheDescriptionsStrings) {
  TerminalStyle style = colours(0xAA5500, 0x0000AA);
  style.directColour = true;
  AttributeOutput plain(ansiAttributes());
  std::string out;
  plain.setStyle(style, out);
  EXPECT_EQ(out, "\x1b[m\x1b[38;2;170;85;0;48;2;0;0;170m");

  TerminalCapabilities caps = ansiAttributes();
  caps.setRgbBackground = "\x1b[48:2:%p1%d:%p2%d:%p3%dm";
  AttributeOutput described(caps);
  out.clear();
  described.setStyle(style, out);
  EXPECT_EQ(out, "\x1b[m\x1b[38;2;170;85;0;48:2:0:0:170m");
}

// Whether a reset leaves the line-drawing set is known only where sgr0 holds rmacs.
TEST(AttributeOutputTest, LineDrawingAcrossResets) {
  struct Case {
    const char* name;
    std::string exitAttributes;
    std::string afterReset;  // what leaving the set costs after a reset
  };
  const Case cases[] = {
      {"sgr0 holds rmacs", "\x1b(B\x1b[m", ""},
      {"sgr0 says nothing of the set", "\x1b[m", "\x1b(B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalCapabilities caps = ansiAttributes();
    caps.exitAttributes = c.exitAttributes;
    AttributeOutput attributes(caps);
    std::string out;
    attributes.setLineDrawing(true, out);
    attributes.setLineDrawing(true, out);
    EXPECT_EQ(out, "\x1b(0") << "entered once";
    out.clear();
    attributes.reset(out);
    EXPECT_EQ(out, c.exitAttributes);
    out.clear();
    attributes.setLineDrawing(false, out);
    EXPECT_EQ(out, c.afterReset);
    EXPECT_EQ(attributes.lineDrawing(), false);
  }
}

}  // namespace
}  // namespace terminal
