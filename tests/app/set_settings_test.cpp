#include "app/set_settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/driver.h"
#include "app/exit_status.h"
#include "dialogue/text_field.h"
#include "recording_guard.h"
#include "screen/pc_keys.h"
#include "screen/pc_machine.h"
#include "support/byte_files.h"
#include "support/output_capture.h"
#include "support/scratch_directory.h"
#include "support/scripted_console.h"

namespace {

using support::Bytes;
using support::RecordOffset;

// An image whose bytes differ from position to position, with `record` at its place.
Bytes imageWithRecord(const Bytes& record) {
  return support::withRecord(support::patternedBytes(support::ImageSize, 7, 3), record);
}

namespace keys = pc::keys;

using app_test::RecordingGuard;

// Hot key ALT-A with byte 6 already a space, so that the dialog left at once with Escape
// changes no byte of it; passed-through bytes; an old password.
const Bytes StoredAltA = {0x41, 0x4C, 0x54, 0x2D, 0x41, 0x00, 0x20, 0x20, 0x1B,
                          0x00, 0xFF, 0x20, 0x1E, 0x04, 0x7F, 0x1E, 0x08, 0x10,
                          0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
// Hot key CTRL-A as the dialog writes it: its byte 6 is the 0.
const Bytes StoredCtrlA = {0x43, 0x54, 0x52, 0x4C, 0x2D, 0x41, 0x00, 0x20, 0x1B,
                           0x00, 0xFF, 0x20, 0x1E, 0x04, 0x7F, 0x1E, 0x04, 0x10,
                           0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};

// What a run left behind.
struct Outcome {
  // Stays -1 when runSet gives up because the arguments did not parse.
  int status = -1;
  std::optional<Bytes> target;
  std::optional<Bytes> backup;
  std::set<std::string> files;
  std::string out;
  std::string err;
  std::vector<std::string> guardEvents;
};

// Standard output and error, captured while a run goes.
struct CapturedOutput {
  support::OutputCapture out{STDOUT_FILENO};
  support::OutputCapture err{STDERR_FILENO};
};

// Needs the scratch directory to be current still, because the files are read by relative name.
// The target is read as ZOD.COM even when the run was given another name, so a test that uses
// another name cannot judge that file by outcome.target.
Outcome finish(int status, const RecordingGuard& guard, CapturedOutput& captured) {
  Outcome outcome;
  outcome.status = status;
  outcome.out = captured.out.finish();
  outcome.err = captured.err.finish();
  outcome.target = support::readFile("ZOD.COM");
  outcome.backup = support::readFile("ZOD.BAK");
  outcome.files = support::listing();
  outcome.guardEvents = guard.events;
  return outcome;
}

// The interactive run on a scripted console: Enter at the file name, the password typed,
// Enter, then the hot key (if any) and Escape in the dialog.
Outcome runInteractive(const Bytes& image, const std::string& typedPassword,
                       std::optional<KeyCode> hotKey, std::uint8_t shiftFlags) {
  const support::ScratchDirectory directory;
  support::writeFile("ZOD.COM", image);
  support::ScriptedConsole console;
  // Filled inside the block below and returned after it, so the result outlives the machine, the
  // guard and the captures.
  std::optional<Outcome> outcome;
  {
    pc::PcMachine machine(console, pc::DisplayKind::Colour);
    // The whole script is queued beforehand, since runInteractive goes from the file name to the
    // end of the dialog in one call and leaves no chance to add keys.
    console.queueKey(keys::Enter);
    console.queueText(typedPassword);
    console.queueKey(keys::Enter);
    // Without a hot key the Escape below is the first key the dialog gets, which leaves the stored
    // one in place.
    if (hotKey) console.queueKey(*hotKey, shiftFlags);
    console.queueKey(keys::Escape);
    RecordingGuard guard;
    CapturedOutput captured;
    const int status = app::runInteractive("ZOD.COM", guard);
    outcome = finish(status, guard, captured);
    // A key left over means that the run ended before the script did, so its result would not be
    // that of the keys intended.
    EXPECT_EQ(console.keysLeft(), 0u);
  }
  // The picture heap is state shared between runs. Clearing it after the machine is gone keeps the
  // next run from starting with pointers set during this one.
  dialogue::setPictureHeap({nullptr, nullptr});
  return *outcome;
}

// razereze --set with these arguments and standard input.
Outcome runSet(
    const Bytes& image, const std::vector<std::string>& arguments, const std::string& input,
    const std::function<void()>& prepare = [] {}) {
  const support::ScratchDirectory directory;
  // An empty image stands for no ZOD.COM at all, not for a file of length 0.
  if (!image.empty()) support::writeFile("ZOD.COM", image);
  // Comes after the image is written and inside the scratch directory, so that it can link,
  // protect or add to what is there.
  prepare();
  const app::ParsedCommandLine parsed = app::parseCommandLine(arguments);
  EXPECT_TRUE(parsed.commandLine) << (parsed.error ? parsed.error->message : "");
  // ASSERT macros need a function returning void, so the failure is recorded above and a default
  // Outcome is returned by hand.
  if (!parsed.commandLine) return {};
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  // Nobody reads the pipe yet, so the input has to fit its buffer or this write would block. The
  // write end is closed next, which lets the reader see the end of input after the last byte; with
  // an empty input it sees the end at once.
  EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fds[1]);
  RecordingGuard guard;
  CapturedOutput captured;
  // The read end is handed over as standard input, so descriptor 0 of the test process is left
  // alone.
  const int status = app::setSettings(*parsed.commandLine, fds[0], guard);
  Outcome outcome = finish(status, guard, captured);
  ::close(fds[0]);
  return outcome;
}

// Gives an empty result for an absent or too short image, so the iterators below stay in range and
// a test sees a wrong size rather than reading past the end.
Bytes recordOf(const std::optional<Bytes>& image) {
  if (!image || image->size() < RecordOffset + support::RecordSize) return {};
  return Bytes(image->begin() + RecordOffset, image->begin() + RecordOffset + support::RecordSize);
}

// One table drives both paths: the same settings typed in the dialogue and given to
// --set must leave the same bytes, the same backup and the same console line.
TEST(SetSettings, WritesWhatTheInteractiveRunWritesForTheSameKeys) {
  struct Case {
    const char* name;
    // The interactive run.
    std::string typedPassword;
    std::optional<KeyCode> hotKey;
    std::uint8_t shiftFlags;
    // --set.
    std::vector<std::string> arguments;
    std::string input;
    // Bytes 0-7, 15 and 16 of the record both must write.
    Bytes hotKeyBytes;
    // What each warns of on standard error: a password that stores other keys, an empty
    // field, a hot key chosen in the dialog that fires on a key alone.
    std::string typedErr = "";
    std::string setErr = "";
  };
  const std::string keptAsCode =
      "razereze: warning: 4 password characters are stored as other keys (! as F)\n";
  const std::string emptyField =
      "razereze: warning: the empty password field cleared the password the file had\n";
  const std::vector<Case> cases = {
      {"letters, Ctrl with A",
       "abcde",
       KeyCode{0x1E01},
       pc::CtrlFlag,
       {"--set", "--hotkey", "CTRL-A", "--password-stdin"},
       "abcde\n",
       {0x43, 0x54, 0x52, 0x4C, 0x2D, 0x41, 0x00, 0x20, 0x1E, 0x04}},
      {"upper case, Alt with 1, CR LF",
       "ABC",
       KeyCode{0x0200},
       pc::AltFlag,
       {"--set", "--password-stdin", "--hotkey", "alt-1"},
       "ABC\r\n",
       {0x41, 0x4C, 0x54, 0x2D, 0x31, 0x00, 0x20, 0x20, 0x02, 0x08}},
      {"symbols the table lacks, Q alone",
       "!+;~,./",
       KeyCode{0x1071},
       0,
       {"--set", "--hotkey", "Undef-q", "--password-stdin", "ZOD.COM"},
       "!+;~,./",
       {0x55, 0x4E, 0x44, 0x45, 0x46, 0x2D, 0x51, 0x00, 0x10, 0x00},
       keptAsCode +
           "razereze: warning: the hot key UNDEF-Q fires on a plain Q, without Ctrl or Alt\n",
       keptAsCode},
      {"eight characters with spaces inside, Alt with backslash",
       "a b  c d",
       KeyCode{0x2B00},
       pc::AltFlag,
       {"--set", "--hotkey", "ALT-\\", "--password-stdin"},
       "a b  c d\n",
       {0x41, 0x4C, 0x54, 0x2D, 0x5C, 0x00, 0x20, 0x20, 0x2B, 0x08}},
      {"Ctrl and Shift with the equals key",
       "x",
       KeyCode{0x0D00},
       pc::CtrlFlag | pc::LeftShiftFlag,
       {"--set", "--hotkey", "ctrl-=", "--password-stdin"},
       "x\n",
       {0x43, 0x54, 0x52, 0x4C, 0x2D, 0x3D, 0x00, 0x20, 0x0D, 0x04}},
      {"empty password, hot key left",
       "",
       std::nullopt,
       0,
       {"--set", "--no-password"},
       "",
       {0x41, 0x4C, 0x54, 0x2D, 0x41, 0x00, 0x20, 0x20, 0x1E, 0x08},
       emptyField},
      {"empty line on standard input",
       "",
       std::nullopt,
       0,
       {"--set", "--password-stdin"},
       "\n",
       {0x41, 0x4C, 0x54, 0x2D, 0x41, 0x00, 0x20, 0x20, 0x1E, 0x08},
       emptyField},
  };
  const Bytes image = imageWithRecord(StoredAltA);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome typed = runInteractive(image, c.typedPassword, c.hotKey, c.shiftFlags);
    const Outcome set = runSet(image, c.arguments, c.input);

    ASSERT_EQ(typed.status, app::ExitSuccess) << typed.out << typed.err;
    EXPECT_EQ(set.status, typed.status) << set.err;
    EXPECT_EQ(recordOf(set.target), recordOf(typed.target));
    EXPECT_EQ(set.target, typed.target);
    EXPECT_EQ(set.backup, image);
    EXPECT_EQ(set.files, typed.files);
    EXPECT_EQ(set.out, typed.out + "\n");
    EXPECT_EQ(typed.err, c.typedErr);
    EXPECT_EQ(set.err, c.setErr);
    EXPECT_EQ(set.guardEvents, typed.guardEvents);
    const Bytes record = recordOf(set.target);
    ASSERT_EQ(record.size(), support::RecordSize);
    Bytes hotKeyBytes(record.begin(), record.begin() + 8);
    hotKeyBytes.insert(hotKeyBytes.end(), {record[15], record[16]});
    EXPECT_EQ(hotKeyBytes, c.hotKeyBytes);
  }
}

// A password that stores no password or other keys than were typed is stored all the
// same, and warned of below the outcome; nothing of it is repeated.
TEST(SetSettings, WarnsOfPasswordsThatDoNotMeanWhatWasTyped) {
  struct Case {
    const char* name;
    std::string input;
    Bytes image;
    int status;
    std::string err;
  };
  const Bytes image = imageWithRecord(StoredCtrlA);
  const std::string warning = "razereze: warning: ";
  const std::vector<Case> cases = {
      {"keys of the table", "aB1=/\n", image, app::ExitSuccess, ""},
      {"a space between keys", "ab cd\n", image, app::ExitSuccess, ""},
      {"eight spaces", "        \n", image, app::ExitSuccess,
       warning + "a password of spaces only stores no password\n"},
      {"one shifted symbol", "abc!\n", image, app::ExitSuccess,
       warning + "1 password character is stored as another key (! as F)\n"},
      {"a semicolon and a capital", "Ab;\n", image, app::ExitSuccess,
       warning + "1 password character is stored as another key (! as F)\n"},
      // Nothing stored, nothing to warn of.
      {"the file is refused", "        \n", Bytes(1000, 0), app::ExitFileFailure,
       "razereze: ZOD.COM is 1000 bytes long, not 1,083 as ZOD's program file is\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome set = runSet(c.image, {"--set", "--password-stdin"}, c.input);
    EXPECT_EQ(set.status, c.status);
    EXPECT_EQ(set.err, c.err);
  }
}

// The dialog's choice of a key with neither Ctrl nor Alt (what a terminal that sends Ctrl+1
// as a plain 1 leaves) is warned of once the screen is restored; a stored one left as it
// was, and a choice with Ctrl, Alt or both, are not.
TEST(SetSettings, TheRunWarnsOfAHotKeyChosenToFireAlone) {
  Bytes storedUndefQ = imageWithRecord(StoredAltA);
  const Bytes undefQ = {0x55, 0x4E, 0x44, 0x45, 0x46, 0x2D, 0x51, 0x00};
  std::copy(undefQ.begin(), undefQ.end(), storedUndefQ.begin() + RecordOffset);
  storedUndefQ[RecordOffset + 15] = 0x10;
  storedUndefQ[RecordOffset + 16] = 0;
  struct Case {
    const char* name;
    Bytes image;
    std::optional<KeyCode> hotKey;
    std::uint8_t shiftFlags;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"1 alone", imageWithRecord(StoredAltA), KeyCode{0x0231}, 0,
       "razereze: warning: the hot key UNDEF-1 fires on a plain 1, without Ctrl or Alt\n"},
      {"Ctrl with 1", imageWithRecord(StoredAltA), KeyCode{0x0200}, pc::CtrlFlag, ""},
      {"Ctrl and Alt with Q", imageWithRecord(StoredAltA), KeyCode{0x1000},
       pc::CtrlFlag | pc::AltFlag, ""},
      {"a stored UNDEF-Q left as it was", storedUndefQ, std::nullopt, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome typed = runInteractive(c.image, "abc", c.hotKey, c.shiftFlags);
    EXPECT_EQ(typed.status, app::ExitSuccess);
    EXPECT_EQ(typed.err, c.err);
  }
}

// What --set is not given stays exactly as stored, also where the dialog would have
// changed it (byte 6 of a stored CTRL-A).
TEST(SetSettings, KeepsTheFieldsItIsNotGiven) {
  const Bytes image = imageWithRecord(StoredCtrlA);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;
    Bytes record;
  };
  // The expected records start as copies of the stored one, so a byte not set here is expected
  // back as it was.
  Bytes newHotKey = StoredCtrlA;
  const Bytes altZ = {0x41, 0x4C, 0x54, 0x2D, 0x5A, 0x00, 0x20, 0x20};
  // Replaces bytes 0-7 only. The name is one character shorter than CTRL-A, so the 0 moves from
  // byte 6 to byte 5 and byte 6 becomes a space.
  std::copy(altZ.begin(), altZ.end(), newHotKey.begin());
  newHotKey[15] = 0x2C;
  newHotKey[16] = 0x08;
  Bytes newPassword = StoredCtrlA;
  // One scan code for each character of "pw", then zeros. All eight places from byte 17 on are
  // replaced, so nothing of a longer old password remains behind a shorter new one.
  const Bytes keysOfPw = {0x19, 0x11, 0, 0, 0, 0, 0, 0};
  std::copy(keysOfPw.begin(), keysOfPw.end(), newPassword.begin() + 17);
  // The first and last cases offer a password line without --password-stdin: it must be ignored,
  // and the old password bytes must stay.
  const std::vector<Case> cases = {
      {"hot key only: the password stays", {"--set", "--hotkey", "ALT-Z"}, "pw\n", newHotKey},
      {"password only: the hot key stays, its 0 in byte 6 too",
       {"--set", "--password-stdin"},
       "pw\n",
       newPassword},
      {"nothing given: the record as stored", {"--set"}, "pw\n", StoredCtrlA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome set = runSet(image, c.arguments, c.input);
    EXPECT_EQ(set.status, app::ExitSuccess) << set.err;
    EXPECT_EQ(set.target, imageWithRecord(c.record));
    EXPECT_EQ(set.backup, image);
  }
}

// Refused before any file is touched: status 64, one line saying why, nothing created,
// and nothing of the password in what is printed.
TEST(SetSettings, RefusesABadNameOrPasswordBeforeTouchingAFile) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;
    std::string err;
  };
  // Shared by the four hot-key refusals, which quote the name as it was typed, lower case
  // included. The password refusals do not quote what was given.
  const std::string forms =
      "use CTRL-x, ALT-x or UNDEF-x, x a letter, a digit or one of = ' ` - , . / [ \\ ] "
      "(not CTRL-[, which is Escape)\n";
  // The limits are met closely: "hunter2ab" has nine characters, one more than fit, and a tab is
  // 0x09, below the 0x20 where printable characters begin. Input without a line is an error,
  // whereas a lone newline is accepted as an empty password in the first test.
  const std::vector<Case> cases = {
      {"unknown prefix",
       {"--set", "--hotkey", "SHIFT-A"},
       "",
       "razereze: unknown hot-key name 'SHIFT-A': " + forms},
      {"a key the table lacks",
       {"--set", "--hotkey", "CTRL-;"},
       "",
       "razereze: unknown hot-key name 'CTRL-;': " + forms},
      {"Ctrl with [ is Escape",
       {"--set", "--hotkey", "ctrl-["},
       "",
       "razereze: unknown hot-key name 'ctrl-[': " + forms},
      {"two characters",
       {"--set", "--hotkey", "ALT-AB"},
       "",
       "razereze: unknown hot-key name 'ALT-AB': " + forms},
      {"password too long",
       {"--set", "--password-stdin"},
       "hunter2ab\n",
       "razereze: the password is longer than 8 characters\n"},
      {"password with a tab",
       {"--set", "--password-stdin"},
       "hun\tter\n",
       "razereze: the password holds a character that cannot be typed into the password field "
       "(only "
       "printable ASCII, 0x20 to 0x7E)\n"},
      {"no password line",
       {"--set", "--password-stdin"},
       "",
       "razereze: no password on standard input (--no-password sets an empty one)\n"},
  };
  const Bytes image = imageWithRecord(StoredCtrlA);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome set = runSet(image, c.arguments, c.input);
    EXPECT_EQ(set.status, app::ExitUsage);
    // Compared as a whole, so a piece of the password anywhere in the message would fail here.
    EXPECT_EQ(set.err, c.err);
    EXPECT_EQ(set.out, "");
    EXPECT_EQ(set.files, std::set<std::string>{"ZOD.COM"});
    EXPECT_EQ(set.target, image);
    // Not even "hold" may be logged: the refusal comes before the signals are held.
    EXPECT_TRUE(set.guardEvents.empty());
  }
}

// The endings of the files are the run's: its console lines and status 2, the target
// untouched, no copy left.
TEST(SetSettings, FailsAsTheRunFails) {
  struct Case {
    const char* name;
    Bytes image;
    std::function<void()> prepare;
    std::string out;
    std::string err;
    std::set<std::string> files;
  };
  const Bytes image = imageWithRecord(StoredCtrlA);
  const std::vector<Case> cases = {
      {"missing", {}, [] {}, "", "razereze: cannot open ZOD.COM: No such file or directory\n", {}},
      {"wrong length",
       Bytes(1082, 0),
       [] {},
       "\nThis is not a proper version of ZOD.COM or file not found\n    Real size of ZOD.COM "
       "1082\n",
       "razereze: ZOD.COM is 1082 bytes long, not 1,083 as ZOD's program file is\n",
       {"ZOD.COM"}},
      {"the target cannot take the backup name",
       image,
       [] {
         std::filesystem::create_directory("ZOD.BAK");
         support::writeFile("ZOD.BAK/keep", {1});
       },
       "\nCould not create ZOD.COM file.\n",
       "razereze: ZOD.COM could not be kept as ZOD.BAK: the older ZOD.BAK cannot be deleted (Is "
       "a directory)\n",
       {"ZOD.COM", "ZOD.BAK", "ZOD.BAK/keep"}},
      // Creating the copy or deleting the old backup would reach the target itself.
      {"the backup is the target under another name",
       image,
       [] { std::filesystem::create_hard_link("ZOD.COM", "ZOD.BAK"); },
       "\nRefusing ZOD.COM: it is the same file as ZOD.BAK in the current directory, which this "
       "program "
       "overwrites\n",
       "",
       {"ZOD.COM", "ZOD.BAK"}},
      // Refused also where permission bits do not stop the user (root).
      {"read-only",
       image,
       [] { std::filesystem::permissions("ZOD.COM", std::filesystem::perms::owner_read); },
       "",
       "razereze: cannot open ZOD.COM: it is read-only\n",
       {"ZOD.COM"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome set = runSet(c.image, {"--set", "--no-password"}, "", c.prepare);
    EXPECT_EQ(set.status, app::ExitFileFailure);
    EXPECT_EQ(set.out, c.out);
    EXPECT_EQ(set.err, c.err);
    EXPECT_EQ(set.files, c.files);
    if (!c.image.empty()) {
      EXPECT_EQ(set.target, c.image);
    }
  }
}

// Another run in the same directory is waited for, a few seconds, then --set gives up
// with status 2 and a line, before anything is created or deleted.
TEST(SetSettings, WaitsForAnotherRunThenGivesUp) {
  const Bytes image = imageWithRecord(StoredCtrlA);
  for (const bool releasedSoon : {true, false}) {
    SCOPED_TRACE(releasedSoon ? "released soon" : "held");
    // Lives outside the lambda because the descriptor must stay open, and the lock with it, after
    // prepare has returned.
    int other = -1;
    std::thread releaser;
    const Outcome set = runSet(image, {"--set", "--hotkey", "ALT-Q"}, "", [&] {
      // Known bytes in an old backup show whether it was touched: they must survive when the lock
      // is held and give way to the image when it is released.
      support::writeFile("ZOD.BAK", {1, 2});
      // A flock lock belongs to the open file description, so this separate open conflicts with
      // the program's own even though both are in one process.
      other = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
      if (releasedSoon)
        releaser = std::thread([&other] {
          // Long enough for --set to run into the lock, yet far below its waiting time of a few
          // seconds.
          std::this_thread::sleep_for(std::chrono::milliseconds{200});
          ::close(other);
        });
    });
    // A thread still joinable when destroyed ends the process. After the join, other has been
    // closed by the thread, hence the condition on the close below.
    if (releaser.joinable()) releaser.join();
    if (!releasedSoon) ::close(other);
    if (releasedSoon) {
      EXPECT_EQ(set.status, app::ExitSuccess);
      EXPECT_EQ(set.out, "\nOriginal file ZOD.COM has been renamed to ZOD.BAK\n");
      EXPECT_EQ(set.backup, image);
    } else {
      EXPECT_EQ(set.status, app::ExitFileFailure);
      EXPECT_EQ(set.out,
                "\nCannot edit ZOD.COM: another razereze run is working in this directory\n");
      EXPECT_EQ(set.target, image);
      EXPECT_EQ(set.backup, (Bytes{1, 2}));
      EXPECT_EQ(set.files, (std::set<std::string>{"ZOD.COM", "ZOD.BAK"}));
      // Signals may be held before the wait or not at all, but if they are held they must be
      // released again. Neither form allows a working copy.
      EXPECT_TRUE(set.guardEvents.empty() ||
                  set.guardEvents == (std::vector<std::string>{"hold", "release"}));
    }
  }
}

// A name's control characters reach the terminal escaped, in the lines on both streams.
TEST(SetSettings, HostileNamesAreShownEscaped) {
  const Bytes image = imageWithRecord(StoredCtrlA);
  // ESC ]2; up to the BEL is the terminal sequence that sets a window title. The three control
  // bytes 0x1B, 0x07 and 0x0A must come out as \x1B, \x07 and \x0A.
  const std::string name = "Z\x1b]2;title\x07\n.COM";
  // The image is stored as ZOD.COM, so nothing exists under this name.
  const Outcome missing = runSet(image, {"--set", "--no-password", name}, "");
  EXPECT_EQ(missing.err,
            "razereze: cannot open Z\\x1B]2;title\\x07\\x0A.COM: No such file or directory\n");
  // Here the image is empty and prepare writes the file under the odd name, so that the success
  // line has to print it.
  const Outcome replaced =
      runSet({}, {"--set", "--no-password", name}, "", [&] { support::writeFile(name, image); });
  EXPECT_EQ(replaced.status, app::ExitSuccess);
  EXPECT_EQ(replaced.out,
            "\nOriginal file Z\\x1B]2;title\\x07\\x0A.COM has been renamed to ZOD.BAK\n");
  const Outcome badKey = runSet(image, {"--set", "--hotkey", "ALT-\x1b[2J"}, "");
  EXPECT_EQ(badKey.status, app::ExitUsage);
  // Searching backwards from position 0 can match only at the start, so this checks the beginning
  // and leaves the list of allowed forms after it open.
  EXPECT_EQ(badKey.err.rfind("razereze: unknown hot-key name 'ALT-\\x1B[2J': ", 0), 0u)
      << badKey.err;
}

}  // namespace

namespace {

// The bytes a run without hard links leaves in $$ZOD.RPL while FILE is in ZOD.BAK.
void leaveIntentRecord() {
  const std::string record = std::string("razereze replacement\nZOD.COM") + '\0';
  support::writeFile("$$ZOD.RPL", Bytes(record.begin(), record.end()));
}

}  // namespace

// What a killed run's replacement left is put back before the edit, said in one line on
// standard error; the edit then goes through as on untouched files.
TEST(SetSettings, PutsBackWhatAnInterruptedRunLeftAndSaysSo) {
  struct Case {
    const char* name;
    std::function<void(const Bytes&)> leave;
    std::string err;
  };
  const Bytes image = imageWithRecord(StoredCtrlA);
  const std::vector<Case> cases = {
      {"the backup a second name of the target",
       [](const Bytes&) {
         ASSERT_EQ(::link("ZOD.COM", "ZOD.BAK"), 0);
         support::writeFile("$$ZOD.TMP", imageWithRecord(StoredCtrlA));
       },
       "razereze: ZOD.BAK is a second name of ZOD.COM, as an interrupted run leaves it; it is "
       "removed, ZOD.COM is as it was\n"},
      {"the target moved to the backup",
       [](const Bytes& original) {
         ASSERT_EQ(::rename("ZOD.COM", "ZOD.BAK"), 0);
         support::writeFile("$$ZOD.TMP", original);
         leaveIntentRecord();
       },
       "razereze: ZOD.COM is in ZOD.BAK, where an interrupted run moved it; it is back under its "
       "name, as it was\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome set = runSet(image, {"--set", "--no-password"}, "", [&] { c.leave(image); });
    EXPECT_EQ(set.status, app::ExitSuccess) << set.out;
    EXPECT_EQ(set.err, c.err);
    EXPECT_EQ(set.out, "\nOriginal file ZOD.COM has been renamed to ZOD.BAK\n");
    EXPECT_EQ(set.backup, image);
    EXPECT_EQ(set.files, (std::set<std::string>{"ZOD.BAK", "ZOD.COM"}));
  }
}
