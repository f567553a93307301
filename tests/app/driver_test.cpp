#include "app/driver.h"
#include "app/exit_status.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/image/disk_image.h"
#include "config/image/image_files.h"
#include "dialogue/colour_scheme.h"
#include "dialogue/text_field.h"
#include "recording_guard.h"
#include "screen/cell_screen.h"
#include "screen/pc_keys.h"
#include "screen/pc_machine.h"
#include "support/byte_files.h"
#include "support/child_process.h"
#include "support/output_capture.h"
#include "support/scratch_directory.h"
#include "support/screen_snapshot.h"
#include "support/scripted_console.h"

namespace {

namespace fs = std::filesystem;
using support::Bytes;
using support::ImageSize;
using support::listing;
using support::readFile;
using support::RecordOffset;
using support::RecordSize;
using support::Region;
using support::writeFile;
namespace keys = pc::keys;

constexpr KeyCode AltQ = 0x1000;  // the Q key's scan code, no character with Alt

// An image whose bytes differ from position to position, with the stored CTRL-A record,
// its passed-through bytes and an old password at the record's place.
Bytes imageOf(std::size_t size, std::uint8_t seed = 0) {
  return support::sampleImage({.size = size, .step = 7, .seed = seed});
}

// The record the road of one run writes: ALT-Q, the passed-through bytes, scan code 0x10,
// Alt, and the scan codes of a, b, c, d, e.
Bytes expectedAfterRoad(const Bytes& before) {
  return support::withRecordFields(before,
                                   {.hotKeyName = support::hotKeyName("ALT-Q"),
                                    .passThrough = {0x1B, 0x00, 0xFF, 0x20, 0x1E, 0x04, 0x7F},
                                    .hotKeyScan = 0x10,
                                    .hotKeyShift = 0x08,
                                    .passwordKeys = Bytes{0x1E, 0x30, 0x2E, 0x20, 0x12}});
}

// Remembers the screen at every keyboard wait, where standard output and error stood when
// the full screen ended, and can make the display fail after some keys.
class DriverConsole : public support::ScriptedConsole {
 public:
  void present(const pc::CellScreen& screen) override {
    ScriptedConsole::present(screen);
    shown.push_back(screen);
  }
  pc::KeyStroke takeKey() override {
    const pc::KeyStroke stroke = ScriptedConsole::takeKey();
    if (failDisplayAfterKeys && keysTaken() == *failDisplayAfterKeys)
      setDisplayProblem("the terminal is too small");
    return stroke;
  }
  void endFullScreen() override {
    ScriptedConsole::endFullScreen();
    if (outputSoFar) outputAtEnd = static_cast<off_t>(outputSoFar());
  }
  // An ending that stops at once must still give the user the terminal back, and first:
  // a death test sees this line before the message.
  void restoreNow() override { std::fputs("[terminal restored]\n", stderr); }

  std::vector<pc::CellScreen> shown;
  std::optional<std::size_t> failDisplayAfterKeys;
  // Bytes written to standard output and error so far, while they are captured.
  std::function<std::size_t()> outputSoFar;
  off_t outputAtEnd = -1;
};

using app_test::RecordingGuard;

class DriverTest : public ::testing::Test {
 protected:
  explicit DriverTest(pc::DisplayKind display = pc::DisplayKind::Colour) {
    machine_.emplace(console, display);
    blank_ = machine_->screen();
  }
  ~DriverTest() override {
    machine_.reset();
    dialogue::setPictureHeap({nullptr, nullptr});
  }

  // Runs the driver with standard output and error captured. Standard output is a pipe
  // here, so `out` holds exactly the console lines, the last one without a line feed (on
  // a terminal one follows it: tests/e2e/driver_e2e_test.cpp).
  int run(std::string targetName = "ZOD.COM", config::EditTarget* files = nullptr) {
    support::OutputCapture capturedOut(STDOUT_FILENO);
    support::OutputCapture capturedErr(STDERR_FILENO);
    console.outputSoFar = [&] { return capturedOut.byteCount() + capturedErr.byteCount(); };
    const int status = files == nullptr ? app::runInteractive(std::move(targetName), guard)
                                        : app::runInteractive(std::move(targetName), *files, guard);
    console.outputSoFar = nullptr;
    out = capturedOut.finish();
    err = capturedErr.finish();
    return status;
  }

  // The rest of the road once the name is confirmed: the password abcde ended by
  // `passwordEnd`, then ALT-Q and Escape in the hot-key dialog.
  void queuePasswordAndHotKey(KeyCode passwordEnd = keys::Enter) {
    console.queueText("abcde");
    console.queueKey(passwordEnd);
    console.queueKey(AltQ, pc::AltFlag);
    console.queueKey(keys::Escape);
  }

  [[nodiscard]] const pc::CellScreen& atWait(std::size_t key) const {
    static const pc::CellScreen none;
    if (key >= console.shown.size()) {
      ADD_FAILURE() << "the run did not wait for keystroke " << key;
      return none;
    }
    return console.shown[key];
  }

  // The screen is as it was before the run, and nothing was printed while it was not.
  void expectRestoredBeforeOutput() {
    EXPECT_EQ(console.count(support::ScriptedConsole::Event::EndFullScreen), 1);
    EXPECT_EQ(console.outputAtEnd, 0) << "printed before the screen was restored";
    EXPECT_EQ(support::screenText(machine_->screen()), support::screenText(blank_));
    EXPECT_EQ(machine_->screen().cursor(), blank_.cursor());
  }

  DriverConsole console;
  RecordingGuard guard;
  std::string out;
  std::string err;

 private:
  support::ScratchDirectory directory_{"driver"};
  std::optional<pc::PcMachine> machine_;
  pc::CellScreen blank_;
};

class MonochromeDriverTest : public DriverTest {
 protected:
  MonochromeDriverTest() : DriverTest(pc::DisplayKind::Monochrome) {}
};

std::string row(const pc::CellScreen& screen, int screenRow, int column = 0) {
  const auto rows = support::screenText(screen, Region{screenRow, column, 1, 80 - column});
  return rows.empty() ? "" : rows.front();
}

std::string repeated(const std::string& glyph, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += glyph;
  return text;
}

// --- The road of one run -----------------------------------------------------------------

TEST_F(DriverTest, RoadOfOneRunWritesTheRecordAndKeepsTheBackup) {
  const Bytes original = imageOf(ImageSize);
  writeFile("ZOD.COM", original);
  console.queueKey(keys::Enter);
  queuePasswordAndHotKey();

  EXPECT_EQ(run(), app::ExitSuccess);

  EXPECT_EQ(readFile("ZOD.COM"), expectedAfterRoad(original));
  EXPECT_EQ(readFile("ZOD.BAK"), original);
  EXPECT_EQ(listing(), (std::set<std::string>{"ZOD.COM", "ZOD.BAK"}));
  EXPECT_EQ(out, "\nOriginal file ZOD.COM has been renamed to ZOD.BAK");
  EXPECT_EQ(err, "");
  expectRestoredBeforeOutput();
  EXPECT_EQ(console.keysLeft(), 0u);
  // The copy is made while signals wait and is watched from then until it has replaced
  // the target; signals wait again while the target is replaced.
  EXPECT_EQ(guard.events, (std::vector<std::string>{"hold", "copy made", "release", "hold",
                                                    "copy gone", "held until exit"}));
  EXPECT_FALSE(guard.copyMadeUnheld);
  EXPECT_EQ(guard.copyAtFirstHold, false);
  EXPECT_FALSE(guard.backupAtHold);
  EXPECT_FALSE(guard.copyAtRelease);
}

// The same road on GAMES\ZOD.COM inside a floppy image: the prompts show the DOS path, the
// backup stays in GAMES, and the guard watches the copy of the image.
TEST_F(DriverTest, RoadOfOneRunInsideADiskImage) {
  if (std::system("command -v mcopy >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "mtools is not installed (Debian package mtools)";
  const Bytes original = imageOf(ImageSize);
  writeFile("zod", original);
  // The test's own fixed commands, on files of its scratch directory.
  ASSERT_EQ(std::system("mformat -C -f 1440 -i floppy.img :: && mmd -i floppy.img ::GAMES && "
                        "mcopy -i floppy.img zod ::GAMES/ZOD.COM && rm zod"),
            0);
  auto image = config::image::DiskImage::open("floppy.img", std::nullopt);
  ASSERT_TRUE(image.ok());
  config::image::ImageFiles files(*image.value());
  console.queueText("games\\zod.com");
  console.queueKey(keys::Enter);
  console.queueKey(keys::Enter);
  queuePasswordAndHotKey();

  EXPECT_EQ(run("ZOD.COM", &files), app::ExitSuccess);
  EXPECT_EQ(row(atWait(0), 6, 1).substr(0, 52),
            "  File Not Found. Enter New File Name or ESC ZOD.COM");
  EXPECT_EQ(row(atWait(15), 6, 1).substr(0, 58),
            "  File Not Found. Enter NFile To Be Altered  games\\zod.com");
  ASSERT_EQ(std::system("mcopy -n -i floppy.img ::GAMES/ZOD.COM new && "
                        "mcopy -n -i floppy.img ::GAMES/ZOD.BAK old"),
            0);
  EXPECT_EQ(readFile("new"), expectedAfterRoad(original));
  EXPECT_EQ(readFile("old"), original);
  EXPECT_EQ(listing(), (std::set<std::string>{"floppy.img", "new", "old"}));
  EXPECT_EQ(out, "\nOriginal file games\\zod.com has been renamed to ZOD.BAK");
  EXPECT_EQ(err, "");
  expectRestoredBeforeOutput();
  EXPECT_EQ(guard.events, (std::vector<std::string>{"hold", "copy made", "release", "hold",
                                                    "copy gone", "held until exit"}));
}

TEST_F(DriverTest, MainScreenShowsHeaderSeparatorAndPrompts) {
  writeFile("ZOD.COM", imageOf(ImageSize));
  console.queueKey(keys::Enter);
  console.queueText("abc");
  console.queueKey(keys::Enter);
  console.queueKey(keys::Escape);
  ASSERT_EQ(run(), app::ExitSuccess);

  const pc::CellScreen& namePrompt = atWait(0);
  const std::string edge = "║";
  EXPECT_EQ(row(namePrompt, 0), "╔" + repeated("═", 78) + "╗");
  EXPECT_EQ(row(namePrompt, 1, 1), "   RAZEREZE ver. 1.1   Utility To Configure ZOD Release 1.3" +
                                       std::string(19, ' ') + edge);
  EXPECT_EQ(row(namePrompt, 2, 4),
            "Copyright (c) 2026 The RAZEREZE developers. Free software (MIT licence).   " + edge);
  EXPECT_EQ(row(namePrompt, 3, 4),
            "Made by the RAZEREZE team, December 2026" + std::string(35, ' ') + edge);
  EXPECT_EQ(row(namePrompt, 4), edge + repeated("─", 78) + edge);
  EXPECT_EQ(row(namePrompt, 6, 26),
            "File To Be Altered  ZOD.COM" + repeated("_", 23) + std::string(3, ' ') + edge);
  EXPECT_EQ(row(namePrompt, 24), "╚" + repeated("═", 78) + "╝");
  EXPECT_EQ(support::cursorText(namePrompt), "row 6, column 46");

  const support::AttributeLegend legend = {{dialogue::ColourDisplayScheme.mainAttr, 'M'},
                                           {dialogue::ColourDisplayScheme.fieldAttr, 'F'}};
  EXPECT_EQ(support::screenAttributes(namePrompt, Region{6, 44, 1, 33}, legend).front(),
            "MM" + std::string(30, 'F') + "M");

  // The password field: its prompt, a blank field and only the cursor moving along it.
  const pc::CellScreen& passwordEmpty = atWait(1);
  EXPECT_EQ(row(passwordEmpty, 13, 25).substr(0, 24), "Enter Password          ");
  EXPECT_EQ(support::screenAttributes(passwordEmpty, Region{13, 39, 1, 10}, legend).front(),
            "MM" + std::string(8, 'F'));
  EXPECT_EQ(support::cursorText(passwordEmpty), "row 13, column 41");
  const pc::CellScreen& passwordTyped = atWait(4);
  EXPECT_EQ(support::screenText(passwordTyped, Region{13, 41, 1, 8}),
            support::screenText(passwordEmpty, Region{13, 41, 1, 8}));
  EXPECT_EQ(support::cursorText(passwordTyped), "row 13, column 44");

  // The dialog over the main window.
  const pc::CellScreen& dialog = atWait(5);
  EXPECT_EQ(row(dialog, 9, 14).substr(0, 39), "          The current Hot Key is CTRL-A");
  EXPECT_EQ(row(dialog, 14, 14).substr(0, 47), "Press ESC to leave a current Hot-Key unchanged.");
}

TEST_F(MonochromeDriverTest, MonochromeDisplayUsesTheMonochromeScheme) {
  writeFile("ZOD.COM", imageOf(ImageSize));
  console.queueKey(keys::Escape);
  ASSERT_EQ(run(), app::ExitSuccess);

  const support::AttributeLegend legend = {{0x70, 'M'}, {0x07, 'F'}};
  const pc::CellScreen& screen = atWait(0);
  EXPECT_EQ(support::screenAttributes(screen, Region{0, 0, 1, 3}, legend).front(), "MMM");
  EXPECT_EQ(support::screenAttributes(screen, Region{4, 1, 1, 2}, legend).front(), "MM");
  EXPECT_EQ(support::screenAttributes(screen, Region{6, 44, 1, 33}, legend).front(),
            "MM" + std::string(30, 'F') + "M");
}

TEST_F(DriverTest, CursorKeysEndTheFieldsAsEnterDoes) {
  const Bytes original = imageOf(ImageSize);
  writeFile("ZOD.COM", original);
  console.queueKey(keys::Tab);
  queuePasswordAndHotKey(keys::Down);

  EXPECT_EQ(run(), app::ExitSuccess);
  EXPECT_EQ(readFile("ZOD.COM"), expectedAfterRoad(original));
}

// --- The other endings ---------------------------------------------------------------------

TEST_F(DriverTest, MainWindowThatCannotOpenEndsWithStatusOneAndTheReason) {
  writeFile("ZOD.COM", imageOf(ImageSize));
  console.setDisplayProblem("the terminal is 60 x 20; 80 x 25 are needed");

  EXPECT_EQ(run(), app::ExitNoScreen);
  EXPECT_EQ(err,
            "razereze: cannot open the main window: the terminal is 60 x 20; 80 x 25 "
            "are needed\n");
  EXPECT_EQ(out, "");
  EXPECT_EQ(console.keysTaken(), 0u);
  EXPECT_EQ(listing(), std::set<std::string>{"ZOD.COM"});
  expectRestoredBeforeOutput();
}

TEST_F(DriverTest, EscapeAtTheNotFoundPromptLeavesNoFile) {
  console.queueKey(keys::Enter);  // the same name again: still not found
  console.queueKey(keys::Escape);

  EXPECT_EQ(run(), app::ExitSuccess);
  EXPECT_EQ(console.keysTaken(), 2u);
  EXPECT_EQ(row(atWait(1), 6, 1), "  File Not Found. Enter New File Name or ESC ZOD.COM" +
                                      repeated("_", 23) + std::string(3, ' ') + "║");
  EXPECT_EQ(support::cursorText(atWait(1)), "row 6, column 46");
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  EXPECT_TRUE(listing().empty());
  EXPECT_TRUE(guard.events.empty());
  expectRestoredBeforeOutput();
}

TEST_F(DriverTest, RetryAtTheNotFoundPromptOpensTheTypedName) {
  const Bytes original = imageOf(ImageSize);
  writeFile("MYZOD.COM", original);
  console.queueText("MYZOD.COM");  // over "ZOD.COM": the typed name is longer
  console.queueKey(keys::Enter);
  console.queueKey(keys::Enter);
  queuePasswordAndHotKey();

  EXPECT_EQ(run(), app::ExitSuccess);
  // The file-to-be-altered prompt covers the not-found prompt from column 25 on.
  EXPECT_EQ(row(atWait(10), 6, 1).substr(0, 54),
            "  File Not Found. Enter NFile To Be Altered  MYZOD.COM");
  EXPECT_EQ(readFile("MYZOD.COM"), expectedAfterRoad(original));
  EXPECT_EQ(readFile("ZOD.BAK"), original);
  EXPECT_EQ(out, "\nOriginal file MYZOD.COM has been renamed to ZOD.BAK");
}

TEST_F(DriverTest, TargetOfTheWrongLengthIsRefusedWithItsRealSize) {
  for (const std::size_t size : {std::size_t{0}, ImageSize - 1, ImageSize + 1}) {
    SCOPED_TRACE(size);
    const Bytes original = imageOf(size);
    writeFile("ZOD.COM", original);

    EXPECT_EQ(run(), app::ExitFileFailure);
    EXPECT_EQ(out,
              "\nThis is not a proper version of ZOD.COM or file not found"
              "\n    Real size of ZOD.COM " +
                  std::to_string(size));
    EXPECT_EQ(err, "razereze: ZOD.COM is " + std::to_string(size) +
                       (size == 1 ? " byte" : " bytes") +
                       " long, not 1,083 as ZOD's program file is\n");
    EXPECT_EQ(console.keysTaken(), 0u);
    EXPECT_EQ(listing(), std::set<std::string>{"ZOD.COM"});
    EXPECT_EQ(readFile("ZOD.COM"), original);
    EXPECT_EQ(console.outputAtEnd, 0);
  }
}

TEST_F(DriverTest, EscapeAtAPromptDeletesTheWorkingCopyAndChangesNothing) {
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
  };
  const std::vector<Case> cases = {
      {"file to be altered", {'X', keys::Escape}},
      {"password", {keys::Enter, 'a', 'b', keys::Escape}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes original = imageOf(ImageSize);
    writeFile("ZOD.COM", original);
    for (KeyCode key : c.keys) console.queueKey(key);
    guard.events.clear();

    EXPECT_EQ(run(), app::ExitSuccess);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_EQ(listing(), std::set<std::string>{"ZOD.COM"});
    EXPECT_EQ(readFile("ZOD.COM"), original);
    EXPECT_EQ(guard.events,
              (std::vector<std::string>{"hold", "copy made", "release", "copy gone"}));
  }
  EXPECT_EQ(console.keysLeft(), 0u);
}

TEST_F(DriverTest, HotKeyDialogThatCannotOpenEndsAtOnceKeepingTheCopy) {
  const Bytes original = imageOf(ImageSize);
  writeFile("ZOD.COM", original);
  console.queueKey(keys::Enter);
  console.queueText("abcde");
  console.queueKey(keys::Enter);
  console.failDisplayAfterKeys = 7;  // after the password's Enter

  EXPECT_EXIT(
      (void)app::runInteractive("ZOD.COM", guard), ::testing::ExitedWithCode(1),
      "^\\[terminal restored\\]\nrazereze: cannot open the hot-key dialog: the terminal is too "
      "small\n$");
  // The target is untouched and the copy is the complete copy the run made of it.
  EXPECT_EQ(readFile("ZOD.COM"), original);
  EXPECT_EQ(readFile("$$ZOD.TMP"), original);
  EXPECT_FALSE(fs::exists("ZOD.BAK"));
}

TEST_F(DriverTest, TargetThatCannotTakeTheBackupNameIsUntouched) {
  const Bytes original = imageOf(ImageSize);
  writeFile("ZOD.COM", original);
  fs::create_directory("ZOD.BAK");
  writeFile("ZOD.BAK/keep", {1, 2, 3});
  console.queueKey(keys::Enter);
  console.queueKey(keys::Enter);
  console.queueKey(keys::Escape);

  EXPECT_EQ(run(), app::ExitFileFailure);
  EXPECT_EQ(out, "\nCould not create ZOD.COM file.");
  EXPECT_EQ(err,
            "razereze: ZOD.COM could not be kept as ZOD.BAK: the older ZOD.BAK cannot be deleted "
            "(Is a directory)\n");
  EXPECT_EQ(listing(), (std::set<std::string>{"ZOD.COM", "ZOD.BAK", "ZOD.BAK/keep"}));
  EXPECT_EQ(readFile("ZOD.COM"), original);
  EXPECT_EQ(readFile("ZOD.BAK/keep"), (Bytes{1, 2, 3}));
  EXPECT_FALSE(guard.copyAtRelease);
  expectRestoredBeforeOutput();
}

// Failures of the files end with status 2 and the line that names the file and the reason,
// printed once the screen is restored; nothing is changed.
TEST_F(DriverTest, FailuresOfTheFilesEndWithStatusTwo) {
  int heldLock = -1;
  struct Case {
    const char* name;
    const char* target;
    std::function<void()> prepare;
    const char* lineStart;
  };
  const std::vector<Case> cases = {
      {"the working copy cannot be made", "ZOD.COM",
       [] {
         fs::create_directory("$$ZOD.TMP");
         writeFile("$$ZOD.TMP/keep", {1});
       },
       "\nCould not create $$ZOD.TMP: "},
      {"the target is the backup", "ZOD.BAK", [] {}, "\nRefusing ZOD.BAK: "},
      {"the target is the working copy", "$$ZOD.TMP", [] {}, "\nRefusing $$ZOD.TMP: "},
      // The full-screen run does not wait behind its screen for another run.
      {"another run is working in this directory", "ZOD.COM",
       [&heldLock] {
         heldLock = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
         ASSERT_EQ(::flock(heldLock, LOCK_EX | LOCK_NB), 0);
       },
       "\nCannot edit ZOD.COM: another razereze run is working in this directory"},
      {"another run is editing the target", "ZOD.COM",
       [&heldLock] {
         heldLock = ::open("ZOD.COM", O_RDONLY | O_CLOEXEC);
         ASSERT_EQ(::flock(heldLock, LOCK_EX | LOCK_NB), 0);
       },
       "\nCannot edit ZOD.COM: another razereze run is editing it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("$$ZOD.TMP");
    fs::remove_all("ZOD.BAK");
    const Bytes original = imageOf(ImageSize);
    writeFile(c.target, original);
    c.prepare();
    const std::set<std::string> before = listing();

    EXPECT_EQ(run(c.target), app::ExitFileFailure);
    EXPECT_EQ(out.rfind(c.lineStart, 0), 0u) << out;
    EXPECT_EQ(out.find('\n', 1), std::string::npos) << "one line: " << out;
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(readFile(c.target), original);
    EXPECT_EQ(console.outputAtEnd, 0);
    if (heldLock >= 0) ::close(heldLock);
    heldLock = -1;
  }
}

// A file system that keeps no locks: the run goes on, and says so on standard error once
// the screen is restored. In a child, whose flock() calls a seccomp filter makes fail.
TEST_F(DriverTest, FileSystemWithoutLocksIsNamedOnceTheScreenIsRestored) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the system call number of the filter is that of x86-64";
#else
  const Bytes original = imageOf(ImageSize);
  writeFile("ZOD.COM", original);
  console.queueKey(keys::Enter);
  queuePasswordAndHotKey();
  const std::string summary = support::inChild([&] {
    if (!support::failSystemCall(SYS_flock, ENOLCK)) return std::string("SKIP");
    const int status = run();
    return std::to_string(status) + "|" + out + "|" + err + "|" +
           std::to_string(console.outputAtEnd);
  });
  if (summary == "SKIP") GTEST_SKIP() << "no seccomp filter";
  EXPECT_EQ(summary, std::string("0|\nOriginal file ZOD.COM has been renamed to ZOD.BAK|") +
                         "razereze: cannot lock the current directory (" + std::strerror(ENOLCK) +
                         "); going on without keeping other razereze runs out\n|0");
  EXPECT_EQ(readFile("ZOD.COM"), expectedAfterRoad(original));
#endif
}

// --- Mends -----------------------------------------------------------------------------------

// A name changed at the file-to-be-altered prompt is opened and copied in place of the
// first file, so that the file replaced is the one that was read.
TEST_F(DriverTest, ChangedNameOpensAndCopiesThatFile) {
  const Bytes zod = imageOf(ImageSize, 0);
  Bytes other = imageOf(ImageSize, 99);
  other[RecordOffset + 8] = 0x55;  // its own passed-through bytes travel with it
  writeFile("ZOD.COM", zod);
  writeFile("OTHER.COM", other);
  console.queueText("OTHER.COM");
  console.queueKey(keys::Enter);
  queuePasswordAndHotKey();

  EXPECT_EQ(run(), app::ExitSuccess);
  Bytes expected = expectedAfterRoad(other);
  expected[RecordOffset + 8] = 0x55;
  EXPECT_EQ(readFile("OTHER.COM"), expected);
  EXPECT_EQ(readFile("ZOD.BAK"), other);
  EXPECT_EQ(readFile("ZOD.COM"), zod);
  EXPECT_EQ(out, "\nOriginal file OTHER.COM has been renamed to ZOD.BAK");
  EXPECT_EQ(guard.events, (std::vector<std::string>{"hold", "copy made", "release", "copy gone",
                                                    "hold", "copy made", "release", "hold",
                                                    "copy gone", "held until exit"}));
  EXPECT_FALSE(guard.copyMadeUnheld);
}

TEST_F(DriverTest, ChangedNameThatCannotBeOpenedAsksAgainOrIsRefused) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::vector<KeyCode> keys;
    int status;
    std::string out;
    bool endsAtNotFound;
  };
  const std::vector<Case> cases = {
      {"missing: the not-found prompt, then Escape",
       [] {},
       {'N', 'O', 'N', 'E', 'X', 'I', 'S', 'T', keys::Enter, keys::Escape},
       app::ExitSuccess,
       "",
       true},
      {"wrong length",
       [] { writeFile("SHORT.COM", imageOf(100)); },
       {'S', 'H', 'O', 'R', 'T', '.', 'C', 'O', 'M', keys::Enter},
       app::ExitFileFailure,
       "\nThis is not a proper version of ZOD.COM or file not found\n    Real size of ZOD.COM "
       "100",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes zod = imageOf(ImageSize);
    writeFile("ZOD.COM", zod);
    c.prepare();
    const std::set<std::string> before = listing();
    for (KeyCode key : c.keys) console.queueKey(key);

    EXPECT_EQ(run(), c.status);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(readFile("ZOD.COM"), zod);
    EXPECT_EQ(row(console.shown.back(), 6, 2).rfind("File Not Found", 1) == 1, c.endsAtNotFound);
  }
  EXPECT_EQ(console.keysLeft(), 0u);
}

// A name that needed the not-found prompt is confirmed at the file-to-be-altered prompt
// again before the password is asked for.
TEST_F(DriverTest, ChangedNameFoundOnlyAfterARetryIsConfirmedAgain) {
  const Bytes other = imageOf(ImageSize, 5);
  writeFile("ZOD.COM", imageOf(ImageSize));
  writeFile("OTHER.COM", other);
  console.queueText("MISSING.COM");
  console.queueKey(keys::Enter);  // not found
  console.queueText("OTHER.COM  ");
  console.queueKey(keys::Enter);  // found
  console.queueKey(keys::Enter);  // confirmed
  console.queueKey(keys::Enter);  // empty password
  console.queueKey(keys::Escape);

  EXPECT_EQ(run(), app::ExitSuccess);
  EXPECT_EQ(out, "\nOriginal file OTHER.COM has been renamed to ZOD.BAK");
  EXPECT_EQ(readFile("ZOD.BAK"), other);
  const auto written = readFile("OTHER.COM");
  ASSERT_TRUE(written);
  EXPECT_EQ(Bytes(written->begin() + 131, written->begin() + 139), Bytes(8, 0));
}

// Trailing spaces are the field's padding; a space inside a name belongs to it.
TEST_F(DriverTest, SpaceInsideANameIsPartOfIt) {
  struct Case {
    const char* name;
    std::string argument;
    std::string typed;  // at the not-found prompt
  };
  const std::vector<Case> cases = {
      {"from the command line", "MY ZOD.COM", ""},
      {"typed at the not-found prompt", "Z", "MY ZOD.COM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove("ZOD.BAK");
    const Bytes original = imageOf(ImageSize);
    writeFile("MY ZOD.COM", original);
    writeFile("MY", imageOf(ImageSize, 1));  // what a name cut at the space would reach
    if (!c.typed.empty()) {
      console.queueText(c.typed);
      console.queueKey(keys::Enter);
    }
    console.queueKeys({keys::Enter, keys::Enter, keys::Escape});

    EXPECT_EQ(run(c.argument), app::ExitSuccess);
    EXPECT_EQ(out, "\nOriginal file MY ZOD.COM has been renamed to ZOD.BAK");
    EXPECT_EQ(readFile("ZOD.BAK"), original);
    EXPECT_EQ(readFile("MY"), imageOf(ImageSize, 1));
  }
}

// The 30-cell field shows a name's first 30 characters; left unchanged, the whole name is
// kept, underscores (which the field cannot tell from empty cells) included.
TEST_F(DriverTest, NameLeftUnchangedIsKeptWhole) {
  for (const std::string& name :
       {std::string(40, 'L') + ".COM", std::string("MY_ZOD.COM"), std::string(29, 'N') + "_X",
        std::string(251, 'W') + ".COM"}) {  // the longest name a directory entry takes
    SCOPED_TRACE(name);
    fs::remove("ZOD.BAK");
    const Bytes original = imageOf(ImageSize);
    writeFile(name, original);
    console.queueKeys({keys::Enter, keys::Enter, keys::Escape});

    EXPECT_EQ(run(name), app::ExitSuccess);
    EXPECT_EQ(out, "\nOriginal file " + name + " has been renamed to ZOD.BAK");
    EXPECT_EQ(readFile("ZOD.BAK"), original);
    EXPECT_TRUE(fs::exists(name));
  }
}

TEST_F(DriverTest, LongNameChangedInTheFieldIsTheTypedName) {
  const std::string longName = std::string(40, 'L') + ".COM";
  const Bytes original = imageOf(ImageSize);
  writeFile(longName, original);
  console.queueKey('X');          // the field now holds "X" and 29 L: another file
  console.queueKey(keys::Enter);  // not found
  console.queueKey(keys::Escape);

  EXPECT_EQ(run(longName), app::ExitSuccess);
  EXPECT_EQ(row(console.shown.back(), 6, 46), "X" + std::string(29, 'L') + "   ║");
  EXPECT_EQ(listing(), std::set<std::string>{longName});
  EXPECT_EQ(readFile(longName), original);
}

// A prompt whose field cannot be edited (result 0, here: no memory for its picture) gave
// the user nothing to answer; the run ends as Escape would instead of asking again
// without waiting, or going on with a password nobody typed.
std::size_t picturesAllowed = 0;
void* countedAllocate(std::size_t bytes) {
  if (picturesAllowed == 0) return nullptr;
  --picturesAllowed;
  return std::malloc(bytes);
}

TEST_F(DriverTest, FieldThatCannotBeEditedEndsTheRunAsEscape) {
  struct Case {
    const char* name;
    bool targetExists;
    std::size_t picturesAllowed;
    std::vector<KeyCode> keys;
  };
  const std::vector<Case> cases = {
      {"not-found prompt", false, 0, {}},
      {"file-to-be-altered prompt", true, 0, {}},
      {"password prompt", true, 1, {keys::Enter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove("ZOD.COM");
    const Bytes original = imageOf(ImageSize);
    if (c.targetExists) writeFile("ZOD.COM", original);
    const std::set<std::string> before = listing();
    for (KeyCode key : c.keys) console.queueKey(key);
    const std::size_t keysBefore = console.keysTaken();
    picturesAllowed = c.picturesAllowed;
    dialogue::setPictureHeap({countedAllocate, std::free});

    EXPECT_EQ(run(), app::ExitSuccess);
    dialogue::setPictureHeap({nullptr, nullptr});
    EXPECT_EQ(console.keysTaken() - keysBefore, c.keys.size());
    EXPECT_EQ(listing(), before);
    if (c.targetExists) {
      EXPECT_EQ(readFile("ZOD.COM"), original);
    }
    EXPECT_EQ(out, "");
  }
}

}  // namespace
