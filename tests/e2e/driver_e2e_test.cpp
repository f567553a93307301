// The built razereze as a user meets it: started from a shell in a pseudo-terminal with
// libvterm as the screen, keys sent as a terminal sends them, and the screen, the files
// and the exit status checked afterwards.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/byte_files.h"
#include "support/child_process.h"
#include "support/interactive_run.h"
#include "support/pseudo_terminal.h"

extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;
using support::Bytes;
using support::ImageSize;
using support::readFile;
using support::RecordOffset;
using support::writeFile;

// The PC colours of the colour scheme on xterm-256color: the nearest of the 256-colour cube.
const Colour Black = Colour::indexed(16);
const Colour Blue = Colour::indexed(19);
const Colour Cyan = Colour::indexed(37);
const Colour LightGrey = Colour::indexed(248);
const Colour BrightWhite = Colour::indexed(231);

const std::string Escape = "\x1b";
const std::string AltQ = "\x1bq";  // as xterm with metaSendsEscape, tmux and kitty send it
const std::string F1 = "\x1bOP";

// An image with a stored record: CTRL-A, seven passed-through bytes, 0x1E, Ctrl, a password.
Bytes sampleImage(std::size_t size = ImageSize) { return support::sampleImage({.size = size}); }

// The image after the road of one run: ALT-Q and the password's bytes.
Bytes withRecordTail(const Bytes& bytes, const Bytes& password) {
  return support::withRecordFields(bytes, {.hotKeyName = support::hotKeyName("ALT-Q"),
                                           .hotKeyScan = 0x10,
                                           .hotKeyShift = 0x08,
                                           .passwordKeys = password});
}

class DriverOnTerminal : public InteractiveRun {
 protected:
  DriverOnTerminal() : InteractiveRun("e2e") {}

  // Nothing but the target is in the directory, and it holds `original` still.
  void expectOnlyTheTarget(const Bytes& original) {
    EXPECT_EQ(listing(), std::set<std::string>{"ZOD.COM"});
    EXPECT_EQ(readFile(file("ZOD.COM")), original);
  }

  // The console lines are the last bytes razereze writes, and on a terminal a line feed
  // ends the last of them, so that the shell's prompt starts on a line of its own; each
  // line feed as the terminal's output processing sends it.
  ::testing::AssertionResult outputEndsWithConsoleLines(const std::string& lines) {
    std::string expected;
    for (const char c : lines + "\n")
      expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::string& output = s().output();
    if (output.ends_with(expected)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the output ends with\n"
           << output.substr(output.size() - std::min(output.size(), expected.size() + 40));
  }

  // After the program ended: its screen is gone, the user's is back with the tty settings.
  // The keyboard flags are popped only where they were pushed: a pop without a push would
  // take a level from the program that runs in the terminal after us.
  void expectKeyboardFlagsPoppedOnlyWherePushed() {
    const std::string& output = s().output();
    const std::size_t pop = output.find("\x1b[<u");
    if (pop != std::string::npos) {
      EXPECT_NE(output.rfind("\x1b[>1u", pop), std::string::npos) << "popped, never pushed";
    }
  }

  void expectTerminalRestored() {
    EXPECT_FALSE(s().alternateScreen());
    EXPECT_TRUE(s().rowContains(0, Marker)) << s().screenDump();
    EXPECT_FALSE(s().screenContains("RAZEREZE ver. 1.1"));
    EXPECT_TRUE(s().cursorVisible());
    EXPECT_TRUE(terminalSettingsRestored());
  }
};

// --- The road of one run -----------------------------------------------------------------

TEST_F(DriverOnTerminal, RoadOfOneRunAtTwoSizes) {
  struct Size {
    int rows;
    int columns;
  };
  for (const Size size : {Size{25, 80}, Size{30, 100}}) {
    SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.rows));
    fs::remove(file("ZOD.BAK"));
    const Bytes original = sampleImage();
    writeFile(file("ZOD.COM"), original);
    start({.rows = size.rows, .columns = size.columns});

    // The main window, its header and separator, and the file-name prompt.
    ASSERT_TRUE(namePromptShown());
    EXPECT_TRUE(s().alternateScreen());
    EXPECT_EQ(s().textAt(row(0), column(0), 80), TopFrame);
    EXPECT_EQ(s().textAt(row(1), column(0), 60),
              "║   RAZEREZE ver. 1.1   Utility To Configure ZOD Release 1.3");
    EXPECT_EQ(s().textAt(row(2), column(4), 72),
              "Copyright (c) 2026 The RAZEREZE developers. Free software (MIT licence).");
    EXPECT_EQ(s().textAt(row(3), column(4), 40), "Made by the RAZEREZE team, December 2026");
    EXPECT_EQ(s().textAt(row(4), column(0), 80), SeparatorRow);
    EXPECT_EQ(s().textAt(row(6), column(26), 50),
              "File To Be Altered  ZOD.COM" + std::string(23, '_'));
    EXPECT_EQ(s().textAt(row(24), column(0), 80), BottomFrame);
    for (const auto& [where, r, c, foreground, background] :
         std::vector<std::tuple<const char*, int, int, Colour, Colour>>{
             {"frame", 0, 0, Cyan, Blue},
             {"header", 1, 4, Cyan, Blue},
             {"separator", 4, 40, Cyan, Blue},
             {"prompt", 6, 26, Cyan, Blue},
             {"field", 6, 46, Black, LightGrey},
             {"field end", 6, 75, Black, LightGrey},
             {"after the field", 6, 76, Cyan, Blue}}) {
      SCOPED_TRACE(where);
      EXPECT_EQ(s().cell(row(r), column(c)).foreground, foreground);
      EXPECT_EQ(s().cell(row(r), column(c)).background, background);
    }
    if (size.columns > 80) {
      EXPECT_EQ(s().cell(row(12), column(-1)).text, " ");
      EXPECT_EQ(s().cell(row(12), column(-1)).background, Colour{});
    }

    // Enter keeps the name; the password field stays blank while the cursor moves.
    s().send("\r");
    ASSERT_TRUE(passwordPromptShown());
    EXPECT_EQ(s().textAt(row(13), column(25), 24), "Enter Password          ");
    EXPECT_EQ(s().cell(row(13), column(41)).background, LightGrey);
    s().send("abcde");
    ASSERT_TRUE(waitForScreen(cursorAt(13, 46)));
    EXPECT_EQ(s().textAt(row(13), column(41), 8), std::string(8, ' '));

    // The dialog, then Alt+Q and Escape.
    s().send("\r");
    ASSERT_TRUE(dialogShown("CTRL-A"));
    EXPECT_EQ(s().textAt(row(14), column(14), 47),
              "Press ESC to leave a current Hot-Key unchanged.");
    EXPECT_EQ(s().cell(row(9), column(47)).foreground, BrightWhite);  // highlight
    s().send(AltQ);
    ASSERT_TRUE(waitForScreen({14, "You have selected  ALT-Q   Press ESC to EXIT"}));
    s().send(Escape);
    EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));

    expectTerminalRestored();
    EXPECT_TRUE(s().screenContains("Original file ZOD.COM has been renamed to ZOD.BAK"))
        << s().screenDump();
    EXPECT_TRUE(outputEndsWithConsoleLines("\nOriginal file ZOD.COM has been renamed to ZOD.BAK"));
    // The marker's line, the empty line the console line starts with, the console line;
    // the shell's prompt goes to the start of the next.
    EXPECT_TRUE(s().rowContains(2, "Original file ZOD.COM")) << s().screenDump();
    EXPECT_EQ(std::pair(s().cursorRow(), s().cursorColumn()), std::pair(3, 0));
    EXPECT_EQ(readFile(file("ZOD.COM")), withRecordTail(original, {0x1E, 0x30, 0x2E, 0x20, 0x12}));
    EXPECT_EQ(readFile(file("ZOD.BAK")), original);
    EXPECT_EQ(listing(), (std::set<std::string>{"ZOD.COM", "ZOD.BAK"}));
  }
}

TEST_F(DriverOnTerminal, NoTypedPasswordCharacterReachesTheTerminal) {
  const Bytes original = sampleImage();
  writeFile(file("ZOD.COM"), original);
  start();
  ASSERT_TRUE(namePromptShown());
  s().send("\r");
  ASSERT_TRUE(passwordPromptShown());
  // Characters that nothing else the program writes contains.
  const std::string typed = "{~}";
  const std::size_t before = s().output().size();
  for (std::size_t i = 0; i < typed.size(); ++i) {
    s().send(typed.substr(i, 1));
    ASSERT_TRUE(waitForScreen(cursorAt(13, 42 + static_cast<int>(i))));
  }
  s().send("\r");
  ASSERT_TRUE(dialogShown());
  s().send(AltQ);
  ASSERT_TRUE(waitForScreen({14, "You have selected  ALT-Q"}));
  s().send(Escape);
  EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));

  for (char character : typed) {
    SCOPED_TRACE(std::string("character ") + character);
    EXPECT_EQ(s().output().find(character, before), std::string::npos);
  }
  // Not in the table: each keeps its own code in the record.
  EXPECT_EQ(readFile(file("ZOD.COM")), withRecordTail(original, {0x7B, 0x7E, 0x7D}));
}

// The sample image that ./run offers a newcomer takes a whole run like the real file.
TEST_F(DriverOnTerminal, SampleImageTakesAWholeRun) {
  const std::string command =
      std::string("'") + SAMPLE_IMAGE_SCRIPT + "' '" + file("ZOD.COM").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::optional<Bytes> sample = readFile(file("ZOD.COM"));
  ASSERT_TRUE(sample);
  ASSERT_EQ(sample->size(), ImageSize);
  const std::string notice = "RAZEREZE SAMPLE IMAGE - NOT A PROGRAM";
  EXPECT_EQ(std::string(sample->begin(), sample->begin() + static_cast<long>(notice.size())),
            notice);

  start();
  ASSERT_TRUE(namePromptShown());
  s().send("\r");
  ASSERT_TRUE(passwordPromptShown());
  s().send("zod");
  ASSERT_TRUE(waitForScreen(cursorAt(13, 44)));
  s().send("\r");
  ASSERT_TRUE(dialogShown("CTRL-A"));
  s().send(AltQ);
  ASSERT_TRUE(waitForScreen({14, "You have selected  ALT-Q"}));
  s().send(Escape);
  EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));

  EXPECT_TRUE(s().screenContains("Original file ZOD.COM has been renamed to ZOD.BAK"));
  EXPECT_EQ(readFile(file("ZOD.BAK")), sample);
  // Only the record changed: ALT-Q, the bytes kept, 0x10 and Alt, the keys z, o, d.
  Bytes expected = *sample;
  const Bytes record = {0x41, 0x4C, 0x54, 0x2D, 0x51, 0x00, 0x20, 0x20, 0x00,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x08, 0x2C,
                        0x18, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00};
  std::copy(record.begin(), record.end(), expected.begin() + RecordOffset);
  EXPECT_EQ(readFile(file("ZOD.COM")), expected);
}

// --- Prompts and endings -----------------------------------------------------------------

TEST_F(DriverOnTerminal, NotFoundPromptRetriesUntilTheFileIsThere) {
  start();
  ASSERT_TRUE(waitForScreen({6, " File Not Found. Enter New File Name or ESC ZOD.COM___"}));
  ASSERT_TRUE(waitForScreen(cursorAt(6, 46)));
  s().send("\r");  // still missing: asked again
  ASSERT_TRUE(s().waitForQuiet());
  EXPECT_TRUE(s().running());
  EXPECT_TRUE(s().rowContains(row(6), "File Not Found"));

  const Bytes original = sampleImage();
  writeFile(file("ZOD.COM"), original);
  s().send("\r");
  // The file-to-be-altered prompt covers the not-found prompt from column 26 on.
  ASSERT_TRUE(waitForScreen({6, " File Not Found. Enter NFile To Be Altered  ZOD.COM"}));
  s().send(Escape);
  EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
  expectTerminalRestored();
  expectOnlyTheTarget(original);
}

TEST_F(DriverOnTerminal, EscapeAtEachPromptChangesNothing) {
  struct Case {
    const char* name;
    bool targetExists;
    std::vector<std::string> keys;  // before the Escape
  };
  const Case cases[] = {
      {"not-found prompt", false, {}},
      {"file-to-be-altered prompt", true, {"OTHER"}},
      {"password prompt", true, {"\r", "secret"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file("ZOD.COM"));
    const Bytes original = sampleImage();
    if (c.targetExists) writeFile(file("ZOD.COM"), original);
    start();
    ASSERT_TRUE(waitForScreen({6, c.targetExists ? "File To Be Altered" : "File Not Found"}));
    s().sendKeys(c.keys);
    ASSERT_TRUE(s().waitForQuiet());
    s().send(Escape);
    EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
    expectTerminalRestored();
    EXPECT_EQ(s().screenDump().find("ZOD"), std::string::npos) << s().screenDump();
    // No console line, so nothing to end: the cursor is where the marker's line left it.
    EXPECT_EQ(std::pair(s().cursorRow(), s().cursorColumn()), std::pair(1, 0));
    EXPECT_EQ(listing(),
              c.targetExists ? std::set<std::string>{"ZOD.COM"} : std::set<std::string>{});
    if (c.targetExists) {
      EXPECT_EQ(readFile(file("ZOD.COM")), original);
    }
  }
}

// The not-found prompt says only "File Not Found", whatever kept a name from opening. Left
// with Escape, the run says why the last name that is there could not be opened, in the
// line --set prints for it, once the screen is restored; the status stays Escape's.
TEST_F(DriverOnTerminal, WhyANameThatIsThereDidNotOpenIsSaidAfterEscape) {
  const bool isRoot = ::geteuid() == 0;
  const std::string nobodysProgram =
      isRoot ? support::programTheChildCanRun(RAZEREZE_BINARY) : std::string("SKIP: not root");
  struct Case {
    const char* name;
    // Directories to make; files to write with the sample image and their modes.
    std::vector<std::string> directories;
    std::vector<std::pair<std::string, fs::perms>> files;
    std::string argument;
    std::vector<std::string> typed;  // each over the name before it, then Enter
    std::string line;                // on the restored screen; empty: nothing
    std::string refused;             // the name the line is about
    bool asNobody = false;
  };
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const fs::perms rootsOwn = readOnly | fs::perms::owner_write;
  const std::vector<Case> cases = {
      {"a directory",
       {"ZOD.COM"},
       {},
       "",
       {},
       "razereze: cannot open ZOD.COM: not a regular file",
       "ZOD.COM"},
      {"a file marked read-only",
       {},
       {{"ZOD.COM", readOnly}},
       "",
       {},
       "razereze: cannot open ZOD.COM: it is read-only",
       "ZOD.COM"},
      {"a file this user may not write",
       {},
       {{"ZOD.COM", rootsOwn}},
       "",
       {},
       "razereze: cannot open ZOD.COM: Permission denied (it must be readable and writable)",
       "ZOD.COM",
       true},
      {"the last of two names that are there",
       {"DIR.COM"},
       {{"RDO.COM", readOnly}},
       "DIR.COM",
       {"RDO.COM"},
       "razereze: cannot open RDO.COM: it is read-only",
       "RDO.COM"},
      {"a name that is there, then one that is not",
       {"DIR.COM"},
       {},
       "DIR.COM",
       {"NOT.COM"},
       "razereze: cannot open DIR.COM: not a regular file",
       "DIR.COM"},
      {"only names that are not there", {}, {}, "NOT.COM", {"NON.COM"}, "", ""},
  };
  std::string skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.asNobody && nobodysProgram.starts_with("SKIP: ")) {
      skipped += std::string(c.name) + ": " + nobodysProgram.substr(6) + "; ";
      continue;
    }
    for (const auto& entry : fs::directory_iterator(directory())) fs::remove_all(entry.path());
    for (const std::string& name : c.directories) fs::create_directory(file(name));
    for (const auto& [name, mode] : c.files) {
      writeFile(file(name), sampleImage());
      fs::permissions(file(name), mode);
    }
    if (c.asNobody) {
      fs::permissions(directory(), fs::perms::all);
      const std::string reached = support::inChild([this] {
        if (auto skip = support::dropPrivileges()) return *skip;
        return ::access(directory().c_str(), W_OK | X_OK) == 0
                   ? std::string("reached")
                   : "SKIP: nobody cannot enter " + directory().string();
      });
      if (reached.starts_with("SKIP: ")) {
        skipped += std::string(c.name) + ": " + reached.substr(6) + "; ";
        continue;
      }
    }
    const std::set<std::string> before = listing();
    const std::vector<std::string> arguments =
        c.argument.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.argument};
    const auto started = [&](std::vector<std::string> words) {
      // Wide enough for the longest line on one row.
      InteractiveStart how{.arguments = std::move(words), .columns = 100};
      if (c.asNobody) {
        how.through = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        how.program = nobodysProgram;
      }
      return start(how).started();
    };
    ASSERT_TRUE(started(arguments));
    for (const std::string& name : c.typed) {
      ASSERT_TRUE(waitForScreen({6, " File Not Found. Enter New File Name or ESC "}));
      s().send(name + "\r");
      ASSERT_TRUE(s().waitForQuiet());
    }
    ASSERT_TRUE(waitForScreen({6, " File Not Found. Enter New File Name or ESC "}));
    s().send(Escape);
    EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
    expectTerminalRestored();
    EXPECT_EQ(std::pair(s().cursorRow(), s().cursorColumn()), std::pair(c.line.empty() ? 1 : 2, 0));
    EXPECT_EQ(s().textAt(1, 0, static_cast<int>(c.line.size()) + 1), c.line + " ")
        << s().screenDump();
    EXPECT_EQ(listing(), before);

    if (c.line.empty()) continue;
    // --set on the same name says the same.
    ASSERT_TRUE(started({"--set", "--no-password", c.refused}));
    EXPECT_EQ(s().waitForExit(), ExitStatus::exited(2));
    EXPECT_TRUE(s().rowContains(1, c.line)) << s().screenDump();
  }
  fs::permissions(directory(), fs::perms::owner_all);
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// The name given is tried as it is, blanks at its end included, so it is not found; the
// field shows those blanks as empty cells, and Enter on it untouched opens the name it
// shows instead of asking again for ever.
TEST_F(DriverOnTerminal, ANameGivenWithBlanksAtItsEndOpensWhatTheFieldShows) {
  const std::string longName = std::string(30, 'L') + ".COM";
  struct Case {
    std::string argument;
    std::string target;  // the one file there
    std::string shown;   // in the field
  };
  const std::vector<Case> cases = {
      {"ZOD.COM ", "ZOD.COM", "ZOD.COM"},
      {"ZOD.COM   ", "ZOD.COM", "ZOD.COM"},
      {longName + " ", longName, std::string(30, 'L')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.argument + "'");
    for (const auto& entry : fs::directory_iterator(directory())) fs::remove_all(entry.path());
    const Bytes original = sampleImage();
    writeFile(file(c.target), original);
    start({.arguments = {c.argument}});
    const std::string field = c.shown + std::string(30 - c.shown.size(), '_');
    ASSERT_TRUE(waitForScreen({6, " File Not Found. Enter New File Name or ESC " + field}));
    s().send("\r");
    ASSERT_TRUE(waitForScreen({6, " File Not Found. Enter NFile To Be Altered  " + field}));
    s().send(Escape);
    EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
    EXPECT_EQ(listing(), std::set<std::string>{c.target});
    EXPECT_EQ(readFile(file(c.target)), original);
  }
}

TEST_F(DriverOnTerminal, WrongLengthIsReportedOnTheRestoredScreen) {
  writeFile(file("ZOD.COM"), sampleImage(ImageSize - 1));
  start();
  EXPECT_EQ(s().waitForExit(), ExitStatus::exited(2));
  expectTerminalRestored();
  // The line on standard error that names the file comes first, before the two fixed
  // lines, which begin with a line feed of their own.
  EXPECT_TRUE(s().rowContains(1, "razereze: ZOD.COM is 1082 bytes long, not 1,083"))
      << s().screenDump();
  EXPECT_TRUE(s().rowContains(3, "This is not a proper version of ZOD.COM or file not found"))
      << s().screenDump();
  EXPECT_TRUE(s().rowContains(4, "    Real size of ZOD.COM 1082")) << s().screenDump();
  EXPECT_TRUE(
      outputEndsWithConsoleLines("\nThis is not a proper version of ZOD.COM or file not found"
                                 "\n    Real size of ZOD.COM 1082"));
  EXPECT_EQ(listing(), std::set<std::string>{"ZOD.COM"});
}

TEST_F(DriverOnTerminal, F1ShowsTheFieldsHelpUntilAKeyIsPressed) {
  writeFile(file("ZOD.COM"), sampleImage());
  start();
  struct Case {
    const char* field;
    const char* help;
    int cursorRow, cursorColumn;
  };
  const Case cases[] = {
      {"file name", "Enter file name to be configured or ESC to Quit.", 6, 46},
      {"password", "Enter Password (Maximum 8 Characters)", 13, 41},
  };
  ASSERT_TRUE(namePromptShown());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    s().send(F1);
    ASSERT_TRUE(waitForScreen({24, c.help}));
    const std::string help = c.help;
    EXPECT_EQ(s().textAt(row(24), column(0), static_cast<int>(help.size())), help);
    EXPECT_EQ(s().cell(row(24), column(0)).foreground, Black);
    EXPECT_EQ(s().cell(row(24), column(0)).background, LightGrey);
    s().send("x");  // taken by the help line, not by the field
    ASSERT_TRUE(waitForScreen({24, "╚═══"}));
    ASSERT_TRUE(waitForScreen(cursorAt(c.cursorRow, c.cursorColumn)));
    EXPECT_FALSE(s().screenContains(c.help));
    if (c.cursorRow == 6) {
      EXPECT_TRUE(s().rowContains(row(6), "ZOD.COM_____"));
      s().send("\r");
      ASSERT_TRUE(passwordPromptShown());
    }
  }
  s().send(Escape);
  EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
}

// Where the colours come from: the PC's palette at the depth the terminal says it takes,
// or the terminal's own 16 colours.
TEST_F(DriverOnTerminal, ColoursOfEachPaletteAndDepth) {
  struct Case {
    const char* name;
    InteractiveStart how;
    Colour mainForeground;
    Colour mainBackground;
    Colour highlight;
  };
  const Case cases[] = {
      {"256 colours", {}, Cyan, Blue, BrightWhite},
      {"COLORTERM=truecolor",
       {{}, {{"COLORTERM", "truecolor"}}},
       Colour::rgb(0x00, 0xAA, 0xAA),
       Colour::rgb(0x00, 0x00, 0xAA),
       Colour::rgb(0xFF, 0xFF, 0xFF)},
      {"terminfo's RGB flag",
       {{}, {{"TERM", "xterm-direct"}}},
       Colour::rgb(0x00, 0xAA, 0xAA),
       Colour::rgb(0x00, 0x00, 0xAA),
       Colour::rgb(0xFF, 0xFF, 0xFF)},
      {"COLORTERM left over inside GNU screen",
       {{}, {{"COLORTERM", "truecolor"}, {"STY", "1.pts-1.x"}}},
       Cyan,
       Blue,
       BrightWhite},
      {"8 colours: the terminal's",
       {{}, {{"TERM", "xterm"}}},
       Colour::indexed(6),
       Colour::indexed(4),
       Colour::indexed(7)},
      {"--palette=terminal",
       {{"--palette=terminal"}, {{"COLORTERM", "truecolor"}}},
       Colour::indexed(6),
       Colour::indexed(4),
       Colour::indexed(15)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(file("ZOD.COM"), sampleImage());
    start(c.how);
    ASSERT_TRUE(namePromptShown());
    EXPECT_EQ(s().cell(row(1), column(4)).foreground, c.mainForeground);
    EXPECT_EQ(s().cell(row(1), column(4)).background, c.mainBackground);
    s().send("\r");
    ASSERT_TRUE(passwordPromptShown());
    s().send("\r");
    ASSERT_TRUE(dialogShown("CTRL-A"));
    EXPECT_EQ(s().cell(row(9), column(47)).foreground, c.highlight);
    s().send(Escape);
    EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
  }
}

TEST_F(DriverOnTerminal, MonochromeShowsNormalReverseAndBold) {
  struct Case {
    const char* name;
    InteractiveStart how;
    bool monochrome;
  };
  const Case cases[] = {
      {"--mono", {{"--mono"}, {}}, true},
      {"NO_COLOR", {{}, {{"NO_COLOR", "1"}}}, true},
      {"terminal without colours", {{}, {{"TERM", "vt100"}}}, true},
      {"--color over NO_COLOR", {{"--color"}, {{"NO_COLOR", "1"}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(file("ZOD.COM"), sampleImage());
    start(c.how);
    ASSERT_TRUE(namePromptShown());
    const Cell frame = s().cell(row(0), column(0));
    const Cell header = s().cell(row(1), column(4));
    const Cell field = s().cell(row(6), column(46));
    if (c.monochrome) {
      // 0x70 for the main window: reverse video; 0x07 for the field: normal.
      EXPECT_TRUE(frame.reverse);
      EXPECT_TRUE(header.reverse);
      EXPECT_FALSE(field.reverse);
      for (const Cell& cell : {frame, header, field}) {
        EXPECT_EQ(cell.foreground, Colour{});
        EXPECT_EQ(cell.background, Colour{});
      }
    } else {
      EXPECT_EQ(header.background, Blue);
      EXPECT_EQ(field.background, LightGrey);
    }
    s().send("\r");
    ASSERT_TRUE(passwordPromptShown());
    s().send("\r");
    ASSERT_TRUE(dialogShown("CTRL-A"));
    if (c.monochrome) {
      // The dialog 0x70 (reverse) and its highlighted name 0x78: reverse and bold.
      EXPECT_TRUE(s().cell(row(9), column(20)).reverse);
      EXPECT_FALSE(s().cell(row(9), column(20)).bold);
      EXPECT_TRUE(s().cell(row(9), column(47)).reverse);
      EXPECT_TRUE(s().cell(row(9), column(47)).bold);
    }
    s().send(Escape);
    EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
  }
}

TEST_F(DriverOnTerminal, TerminalThatCannotShowTheScreenEndsWithStatusOneAndTheReason) {
  struct Case {
    const char* name;
    InteractiveStart how;
    const char* reason;  // what the line on standard error names
  };
  const Case cases[] = {
      {"unknown terminal type", {{}, {{"TERM", "no-such-terminal"}}}, "\"no-such-terminal\""},
  };
  const Bytes original = sampleImage();
  writeFile(file("ZOD.COM"), original);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.how);
    EXPECT_EQ(s().waitForExit(), ExitStatus::exited(1));
    expectTerminalRestored();
    const std::string& output = s().output();
    const std::size_t line = output.find("razereze: cannot open the main window: ");
    ASSERT_NE(line, std::string::npos) << s().screenDump();
    EXPECT_NE(output.find(c.reason, line), std::string::npos) << output.substr(line);
    expectKeyboardFlagsPoppedOnlyWherePushed();
    expectOnlyTheTarget(original);
  }
}

// xterm and its kin open at 80 x 24: the run starts all the same, behind the notice, as
// after a shrink. Escape leaves as at the prompt (status 0, nothing made); a size that fits
// shows the screen and the run goes on.
TEST_F(DriverOnTerminal, TerminalTooSmallAtTheStartWaitsBehindTheNotice) {
  struct Case {
    const char* name;
    InteractiveStart how;
    const char* notice;
    std::string escape;
    bool growFirst;
  };
  const Case cases[] = {
      {"80 x 24, Escape", {.rows = 24, .columns = 80}, "80 x 24 here", Escape, false},
      {"70 x 20, kitty's keyboard protocol, Escape",
       {.rows = 20, .columns = 70, .terminal = {.family = TerminalFamily::Kitty}},
       "70 x 20 here",
       "\x1b[27u",
       false},
      {"80 x 24, then made bigger", {.rows = 24, .columns = 80}, "80 x 24 here", Escape, true},
  };
  const Bytes original = sampleImage();
  writeFile(file("ZOD.COM"), original);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.how);
    ASSERT_TRUE(s().waitForText(std::string("terminal too small: 80 x 25 needed, ") + c.notice));
    EXPECT_TRUE(s().running());
    if (c.growFirst) {
      s().resize(25, 80);
      ASSERT_TRUE(waitForScreen({6, "File To Be Altered  ZOD.COM"}));
      EXPECT_FALSE(s().screenContains("terminal too small"));
    }
    s().send(c.escape);
    EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
    expectTerminalRestored();
    EXPECT_EQ(s().output().find("cannot open the main window"), std::string::npos);
    expectKeyboardFlagsPoppedOnlyWherePushed();
    expectOnlyTheTarget(original);
  }
}

TEST_F(DriverOnTerminal, SignalDuringTheRunDeletesTheWorkingCopy) {
  struct Case {
    const char* name;
    int signal;
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}, {"SIGQUIT", SIGQUIT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes original = sampleImage();
    writeFile(file("ZOD.COM"), original);
    start();
    ASSERT_TRUE(namePromptShown());
    s().send("\r");
    ASSERT_TRUE(passwordPromptShown());
    ASSERT_TRUE(fs::exists(file("$$ZOD.TMP")));
    s().sendSignal(c.signal);
    EXPECT_EQ(s().waitForExit(), ExitStatus::exited(128 + c.signal));
    expectTerminalRestored();
    expectOnlyTheTarget(original);
  }
}

TEST_F(DriverOnTerminal, DoubleDashLetsANameBeginWithADash) {
  writeFile(file("-Z.COM"), sampleImage());
  start({.arguments = {"--", "-Z.COM"}});
  ASSERT_TRUE(namePromptShown("-Z.COM"));
  s().send(Escape);
  EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
}

// With standard input or output redirected, the screen and the keys are the controlling
// terminal's, as with dialog(1) and less(1): the run draws on it and takes its keys, never
// standard input's bytes. The console lines go to standard output, exactly those lines
// where it is no terminal, and nothing of the screen goes there.
TEST_F(DriverOnTerminal, RedirectedStreamsLeaveTheScreenAndKeysOnTheTerminal) {
  struct Case {
    const char* name;
    const char* prelude;      // shell commands that set up the redirection's other end
    const char* redirection;  // of the program's standard streams
    const char* outputFile;   // what standard output writes into; "" for the terminal
  };
  // A fifo's reader renames its copy once the program has closed the pipe, so that a
  // complete copy is waited for (the hang-up at the program's end must not stop it); its
  // writer offers bytes that would be keys if read.
  const Case cases[] = {
      {"output into a file", "", " >out.txt", "out.txt"},
      {"output into a pipe",
       "mkfifo pipe && { (trap '' HUP; cat pipe >out.part && mv out.part out.txt) & }", " >pipe",
       "out.txt"},
      {"output into /dev/null", "", " >/dev/null", "/dev/null"},
      {"input from /dev/null", "", " </dev/null", ""},
      {"input from a pipe", "mkfifo pipe && { printf 'xy\\r\\033' >pipe & }", " <pipe", ""},
      {"both redirected", "", " </dev/null >out.txt 2>err.txt", "out.txt"},
  };
  const std::string renamed = "\nOriginal file ZOD.COM has been renamed to ZOD.BAK";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& left : listing()) fs::remove(file(left));
    const Bytes original = sampleImage();
    writeFile(file("ZOD.COM"), original);
    start({.shell = {.prelude = c.prelude, .redirection = c.redirection}});
    ASSERT_TRUE(namePromptShown());
    s().send("\r");
    ASSERT_TRUE(passwordPromptShown());
    s().send("ab\r");
    ASSERT_TRUE(dialogShown("CTRL-A"));
    s().send(AltQ);
    ASSERT_TRUE(waitForScreen({14, "You have selected  ALT-Q   Press ESC to EXIT"}));
    s().send(Escape);
    EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
    expectTerminalRestored();
    EXPECT_EQ(s().inputLeftBehind(std::chrono::milliseconds{300}), "");
    EXPECT_EQ(readFile(file("ZOD.COM")), withRecordTail(original, {0x1E, 0x30}));
    EXPECT_EQ(readFile(file("ZOD.BAK")), original);
    EXPECT_FALSE(fs::exists(file("$$ZOD.TMP")));
    if (*c.outputFile == 0) {
      EXPECT_TRUE(outputEndsWithConsoleLines(renamed));
      continue;
    }
    EXPECT_EQ(s().output().find("Original file"), std::string::npos) << "shown on the terminal";
    if (std::string(c.outputFile) == "/dev/null") continue;
    const fs::path output = file(c.outputFile);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds{10};
    while (!fs::exists(output) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds{10});
    const Bytes bytes = readFile(output).value_or(Bytes{});
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), renamed);
  }
}

// Only a single name is the target: with two the run works on ZOD.COM.
TEST_F(DriverOnTerminal, TwoFileNamesLeaveZodCom) {
  const Bytes zod = sampleImage();
  const Bytes other = sampleImage();
  writeFile(file("ZOD.COM"), zod);
  writeFile(file("A.COM"), other);
  writeFile(file("B.COM"), other);
  start({.arguments = {"A.COM", "B.COM"}});
  ASSERT_TRUE(namePromptShown("ZOD.COM"));
  s().send("\r");
  ASSERT_TRUE(passwordPromptShown());
  s().send("\r");
  ASSERT_TRUE(dialogShown());
  s().send(Escape);
  EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
  // The password field was left empty: the sample's password is gone, and a line below
  // the outcome says so.
  EXPECT_TRUE(outputEndsWithConsoleLines(
      "\nOriginal file ZOD.COM has been renamed to ZOD.BAK\nrazereze: warning: the empty password "
      "field cleared the password the file had"));
  EXPECT_EQ(readFile(file("ZOD.BAK")), zod);
  EXPECT_EQ(readFile(file("A.COM")), other);
  EXPECT_EQ(readFile(file("B.COM")), other);
}

// --- Without a terminal ------------------------------------------------------------------

struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};

// Where a run without a controlling terminal has its standard input and output: a path,
// or for output the pipe the run's Finished::out is read from.
struct Streams {
  const char* input = "/dev/null";
  const char* output = nullptr;
};

// Runs razereze in `directory` with the streams given and standard error to a pipe.
Finished runWithoutTerminal(const std::vector<std::string>& arguments, const fs::path& directory,
                            const Streams streams = {}) {
  int outPipe[2], errPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A terminal among them must not become the run's controlling terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, streams.input, O_RDWR | O_NOCTTY, 0);
  if (streams.output != nullptr)
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, streams.output, O_RDWR | O_NOCTTY, 0);
  else
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  posix_spawn_file_actions_addclose(&actions, errPipe[0]);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  std::vector<std::string> argv = {RAZEREZE_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  // Without a controlling terminal, so that /dev/tty cannot stand in for the missing one.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, RAZEREZE_BINARY, &actions, &attributes, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  Finished finished;
  const auto drain = [](int fd, std::string& into) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
      into.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
  };
  drain(outPipe[0], finished.out);
  drain(errPipe[0], finished.err);
  int status = 0;
  if (spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    finished.status = WEXITSTATUS(status);
  return finished;
}

TEST_F(DriverOnTerminal, OptionsAndUsageErrorsNeedNoTerminal) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string outStart;
    std::string err;
  };
  const Case cases[] = {
      {{"--help"},
       0,
       "Usage: razereze [--mono | --color] [--palette=pc|terminal] [--no-scan-codes]\n",
       ""},
      {{"--version"}, 0, "razereze 1.1", ""},
      {{"--bogus"}, 64, "", "razereze: unknown option '--bogus'; try 'razereze --help'\n"},
      {{"-x", "ZOD.COM"}, 64, "", "razereze: unknown option '-x'; try 'razereze --help'\n"},
      {{"--mono", "--color"},
       64,
       "",
       "razereze: --mono and --color conflict; try 'razereze --help'\n"},
      // The run itself needs a terminal and touches no file without one.
      {{}, 1, "", "razereze: standard input and output must be a terminal\n"},
      {{"ZOD.COM"}, 1, "", "razereze: standard input and output must be a terminal\n"},
  };
  const Bytes original = sampleImage();
  writeFile(file("ZOD.COM"), original);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "no arguments" : c.arguments.front());
    const Finished finished = runWithoutTerminal(c.arguments, file(""));
    EXPECT_EQ(finished.status, c.status);
    EXPECT_EQ(finished.out.rfind(c.outStart, 0), 0u) << finished.out;
    EXPECT_EQ(finished.err, c.err);
    expectOnlyTheTarget(original);
  }
}

// Without a controlling terminal, standard input and output on two different terminals
// cannot be one screen with its keys: refused before any file is touched, and neither
// terminal is drawn on or asked anything.
TEST_F(DriverOnTerminal, TwoTerminalsWithoutAControllingOneAreRefused) {
  support::PseudoTerminal keys;
  support::PseudoTerminal screen;
  ASSERT_TRUE(keys.isOpen() && screen.isOpen()) << keys.error() << screen.error();
  keys.makeMasterNonBlocking();
  screen.makeMasterNonBlocking();
  const std::string keysName = ttyname(keys.slaveFd());
  const std::string screenName = ttyname(screen.slaveFd());
  const Bytes original = sampleImage();
  writeFile(file("ZOD.COM"), original);
  const Finished finished = runWithoutTerminal(
      {"ZOD.COM"}, file(""), {.input = keysName.c_str(), .output = screenName.c_str()});
  EXPECT_EQ(finished.status, 1);
  EXPECT_EQ(finished.err,
            "razereze: standard input and output are different terminals and there is no "
            "controlling terminal\n");
  EXPECT_EQ(keys.drain(), "");
  EXPECT_EQ(screen.drain(), "");
  expectOnlyTheTarget(original);
}

}  // namespace
}  // namespace e2e
