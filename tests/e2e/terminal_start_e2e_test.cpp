// razereze's start and end on emulated terminals that fall short of what TERM claims:
// repeats (REP) that work for some characters or none, no answer to the cursor-style
// request, an alternate screen that never takes effect. The bytes sent and the screens
// read back with libvterm.

#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/interactive_run.h"
#include "support/pseudo_terminal.h"

namespace e2e {
namespace {

const std::string F1 = "\x1bOP";
const std::string FileNameHelp = "Enter file name to be configured or ESC to Quit.";

class TerminalStart : public InteractiveRun {
 protected:
  TerminalStart() : InteractiveRun("terminal-start") {}

  // The bytes of the first frame: from the end of the probe to the first key wait.
  std::string firstFrame() {
    const std::string& output = s().output();
    const std::size_t probeEnd = output.find(ProbeEnd);
    if (probeEnd == std::string::npos) return {};
    return output.substr(probeEnd + ProbeEnd.size());
  }
};

const std::regex RepeatAfterNonAscii("[\x80-\xff]\x1b\\[[0-9]+b");

// TERM=xterm-256color claims REP everywhere. The first frame goes out with the questions,
// before any answer, so it repeats nothing and costs no more than a minimal curses
// program's first frame; from then on each terminal gets repeats only for what the probe
// saw it repeat, so that no frame collapses: a full redraw reads back whole, and the F1
// help line is erased again. Where repeats work a full redraw takes at most 800 bytes.
TEST_F(TerminalStart, FramesStayWholeWhateverTheTerminalRepeats) {
  struct Case {
    const char* name;
    TerminalFamily family;
    RepeatSupport repeats;
    bool anyRepeat;
    bool repeatAfterNonAscii;
    std::size_t maxRedrawBytes;
  };
  const Case cases[] = {
      {"repeats everything (libvterm, xterm, kitty)", TerminalFamily::Plain, RepeatSupport::All,
       true, true, 800},
      {"repeats ASCII only (tmux)", TerminalFamily::Tmux, RepeatSupport::AsciiOnly, true, false,
       1548},
      {"repeats nothing (urxvt, GNU screen)", TerminalFamily::Plain, RepeatSupport::None, false,
       false, 1548},
      {"answers nothing: repeats unproven", TerminalFamily::Silent, RepeatSupport::All, false,
       false, 1548},
  };
  constexpr std::size_t CursesFirstFrameBytes = 1548;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start({.terminal = {.family = c.family, .repeats = c.repeats}, .files = sampleTarget()});
    ASSERT_TRUE(namePromptShown());
    ASSERT_TRUE(s().waitForQuiet());
    const std::string frame = firstFrame();
    ASSERT_FALSE(frame.empty()) << "no probe before the first frame";
    RecordProperty(std::string("firstFrameBytes ") + c.name, static_cast<int>(frame.size()));
    EXPECT_LE(frame.size(), CursesFirstFrameBytes);
    EXPECT_FALSE(usesRepeats(frame)) << "a repeat before one was shown to work";

    // A size change: the whole screen is drawn anew, with what the answers showed.
    const std::size_t beforeRedraw = s().output().size();
    s().resize(26, 80);
    ASSERT_TRUE(s().waitForQuiet());
    const std::string redraw = s().output().substr(beforeRedraw);
    RecordProperty(std::string("redrawBytes ") + c.name, static_cast<int>(redraw.size()));
    EXPECT_GT(redraw.size(), 300u) << "the whole screen is drawn again";
    EXPECT_LE(redraw.size(), c.maxRedrawBytes);
    EXPECT_EQ(usesRepeats(redraw), c.anyRepeat);
    EXPECT_EQ(std::regex_search(redraw, RepeatAfterNonAscii), c.repeatAfterNonAscii);
    EXPECT_EQ(s().rowText(0), TopFrame) << s().screenDump();
    EXPECT_EQ(s().rowText(24), BottomFrame) << s().screenDump();
    EXPECT_EQ(s().textAt(4, 1, 3), "───") << s().screenDump();
    EXPECT_EQ(s().textAt(10, 0, 1), "║");
    EXPECT_EQ(s().textAt(10, 79, 1), "║");

    s().send(F1);
    ASSERT_TRUE(waitForScreen({24, FileNameHelp}));
    s().send("x");  // closes the help line
    ASSERT_TRUE(waitForScreen({24, "╚═══"}));
    ASSERT_TRUE(s().waitForQuiet());
    EXPECT_EQ(s().rowText(24), BottomFrame) << s().screenDump();
    EXPECT_FALSE(s().screenContains(FileNameHelp));

    s().send("\x1b");
    EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
    EXPECT_FALSE(s().alternateScreen());
    EXPECT_TRUE(s().rowContains(0, Marker)) << s().screenDump();
  }
}

// On a terminal that never answers, a key typed before the program asked anything is
// kept: Escape ends the run at the file-name prompt.
TEST_F(TerminalStart, SilentTerminalKeepsAKeyTypedDuringTheWait) {
  start({.terminal = {.family = TerminalFamily::Silent}, .files = sampleTarget()});
  s().send("\x1b");
  EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
  EXPECT_NE(s().output().find(ProbeEnd), std::string::npos);
  EXPECT_NE(s().output().find("File To Be Altered"), std::string::npos);
  EXPECT_TRUE(s().rowContains(0, Marker)) << s().screenDump();
}

// Every query of the first round goes out inside the alternate screen, ahead of the first
// frame in the same write; xterm's
// modifyOtherKeys only to a terminal that named itself xterm or tmux, kitty's flags only
// to one that answered kitty's query; and what was switched on is switched off again.
TEST_F(TerminalStart, KeyboardReportsOnlyWhereTheTerminalShowedThem) {
  struct Case {
    const char* name;
    TerminalFamily family;
    bool modifyOtherKeys;
    bool kittyFlags;
  };
  const Case cases[] = {
      {"unnamed terminal", TerminalFamily::Plain, false, false},
      {"xterm", TerminalFamily::XtermModifyOtherKeys, true, false},
      {"tmux", TerminalFamily::Tmux, true, false},
      {"kitty", TerminalFamily::Kitty, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start({.terminal = {.family = c.family}, .files = sampleTarget()});
    ASSERT_TRUE(namePromptShown());
    ASSERT_TRUE(s().waitForQuiet());  // the answers came, and what they show is switched on
    const std::string& output = s().output();
    const std::size_t enter = output.find("\x1b[?1049h");
    const std::size_t firstQuery = output.find("\x1b[6n");
    const std::size_t frame = output.find("╔");
    ASSERT_NE(enter, std::string::npos);
    EXPECT_LT(enter, firstQuery) << "asked before the alternate screen";
    EXPECT_LT(output.rfind(ProbeEnd, frame), frame) << "questions after the first frame";
    EXPECT_EQ(output.find("\x1b[>4;2m") != std::string::npos, c.modifyOtherKeys);
    EXPECT_EQ(output.find("\x1b[?4m") != std::string::npos,
              c.family == TerminalFamily::XtermModifyOtherKeys || c.family == TerminalFamily::Tmux);
    EXPECT_EQ(output.find("\x1b[>1u") != std::string::npos, c.kittyFlags);

    s().send("\x1b");
    EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
    const TerminalReplies modes = modesAfter(c.family, s().output());
    EXPECT_EQ(modes.kittyFlags(), 0);
    EXPECT_EQ(modes.modifyOtherKeysLevel(), 0);
    // Reset only where it was set: nothing else in the terminal is touched.
    EXPECT_EQ(s().output().find("\x1b[>4m") != std::string::npos, c.modifyOtherKeys);
    EXPECT_EQ(s().output().find("\x1b[<u") != std::string::npos, c.kittyFlags);
  }
}

// The cursor style the terminal reported at start is the one set when leaving; where it
// gives no answer, its default (DECSCUSR 0), rather than terminfo's "steady block". The
// bytes are what tells: libvterm itself brings the shape back with the user's screen.
TEST_F(TerminalStart, CursorStyleComesBackAsReported) {
  struct Case {
    const char* name;
    const char* before;  // what the shell set before razereze started
    bool answers;
    CursorShape editing;
    std::string leaving;    // the last cursor style sent before the user's screen is back
    Milliseconds delay{0};  // how late the answers come
  };
  const Case cases[] = {
      {"a steady underline, reported", "\\033[4 q", true, CursorShape::Bar, "\x1b[4 q"},
      {"a steady bar, reported", "\\033[6 q", true, CursorShape::Bar, "\x1b[6 q"},
      // Reported after the first frame: the frames from then on set it, the end gives it back.
      {"a steady underline, reported late", "\\033[4 q", true, CursorShape::Bar, "\x1b[4 q",
       Milliseconds{150}},
      // A style set could not be given back: the shell's own stays throughout.
      {"no answer: the style is left alone", "\\033[4 q", false, CursorShape::Underline,
       "\x1b[4 q"},
  };
  const std::regex cursorStyle("\x1b\\[[0-9] q");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start({.terminal = {.reportsCursorStyle = c.answers},
           .answers = {.late = c.delay},
           .files = sampleTarget(),
           .shell = {.printed = c.before}});
    ASSERT_TRUE(namePromptShown());
    ASSERT_TRUE(s().waitForQuiet(c.delay + Milliseconds{100}));
    s().send("a");  // a frame after the answers
    ASSERT_TRUE(waitForScreen({NameFieldRow, "aOD.COM"}));
    EXPECT_EQ(s().cursorShape(), c.editing) << "the editing cursor";
    s().send("\x1b");
    EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
    const std::string& output = s().output();
    const std::size_t leave = output.rfind("\x1b[?1049l");
    ASSERT_NE(leave, std::string::npos);
    std::string last;
    for (auto it = std::sregex_iterator(output.begin(), output.begin() + static_cast<long>(leave),
                                        cursorStyle);
         it != std::sregex_iterator(); ++it) {
      last = it->str();
    }
    EXPECT_EQ(last, c.leaving);
  }
}

// Where the alternate screen does not take effect (GNU screen with altscreen off), what
// the program drew is cleared before it leaves: the shell's prompt starts on a clean
// screen, not inside the file-name field.
TEST_F(TerminalStart, WithoutAnAlternateScreenTheScreenIsLeftClean) {
  start({.terminal = {.repeats = RepeatSupport::None, .alternateScreen = false},
         .files = sampleTarget()});
  ASSERT_TRUE(namePromptShown());
  EXPECT_FALSE(s().alternateScreen());
  s().send("\x1b");
  EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
  for (int row = 0; row < s().rows(); ++row) {
    EXPECT_EQ(s().rowText(row), std::string(80, ' ')) << "row " << row << "\n" << s().screenDump();
  }
  EXPECT_EQ(s().cursorRow(), 0);
  EXPECT_EQ(s().cursorColumn(), 0);
}

// With standard input or output on another terminal (`razereze >/dev/pts/N`), the screen
// and the keys are the controlling terminal's, as one terminal's: the other one is shown
// nothing and asked nothing, so none of its answers can reach its shell.
TEST_F(TerminalStart, AStreamOnAnotherTerminalLeavesItAlone) {
  support::PseudoTerminal other;
  ASSERT_TRUE(other.isOpen()) << other.error();
  other.makeMasterNonBlocking();
  const char* otherName = ttyname(other.slaveFd());
  ASSERT_NE(otherName, nullptr);
  for (const char* stream : {" >", " <"}) {
    SCOPED_TRACE(stream);
    start({.files = sampleTarget(), .shell = {.redirection = stream + std::string(otherName)}});
    ASSERT_TRUE(namePromptShown()) << s().screenDump();
    s().send("ab");
    ASSERT_TRUE(waitForScreen(nameField("abD.COM", 2)));
    s().send("\x1b");
    EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
    EXPECT_EQ(s().inputLeftBehind(std::chrono::milliseconds{300}), "");
    EXPECT_EQ(other.drain().find('\x1b'), std::string::npos) << "the other terminal was drawn on";
  }
}

}  // namespace
}  // namespace e2e
