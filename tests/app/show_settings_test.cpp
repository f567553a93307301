#include "app/show_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/exit_status.h"
#include "support/byte_files.h"
#include "support/output_capture.h"
#include "support/scratch_directory.h"

namespace {

using support::Bytes;
using support::ImageSize;

// An image whose bytes differ from position to position, with `record` at its place.
Bytes imageWithRecord(const Bytes& record) {
  return support::withRecord(support::patternedBytes(support::ImageSize, 7, 3), record);
}

struct Shown {
  int status;
  std::string out;
  std::string err;
};

Shown show(const std::string& name) {
  support::OutputCapture out(STDOUT_FILENO);
  support::OutputCapture err(STDERR_FILENO);
  app::CommandLine commandLine;
  commandLine.action = app::Action::Show;
  commandLine.files = {name};
  const int status = app::showSettings(commandLine);
  Shown shown{status, out.finish(), ""};
  shown.err = err.finish();
  return shown;
}

// A record with the given name bytes, scan code and mask, seven passed-through bytes and
// password keys that must never show: none of their values is a scan code or mask above.
Bytes record(const Bytes& name, std::uint8_t scan, std::uint8_t shift, const Bytes& password) {
  Bytes bytes = name;
  // The name must have exactly eight bytes, which is not checked here. These seven then fill bytes
  // 8-14, the scan code lands in byte 15, the mask in byte 16 and an eight-byte password in bytes
  // 17-24.
  bytes.insert(bytes.end(), {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77});
  bytes.push_back(scan);
  bytes.push_back(shift);
  bytes.insert(bytes.end(), password.begin(), password.end());
  return bytes;
}

// Four bytes are not 0, which gives "4 of 8 positions"; the repeated 0x1F counts twice.
const Bytes SomePassword = {0x19, 0x1E, 0x1F, 0x1F, 0x00, 0x00, 0x00, 0x00};

TEST(ShowSettings, PrintsEachShapeOfStoredName) {
  struct Case {
    const char* name;
    Bytes record;
    std::string expected;  // the lines after "File:"
  };
  const std::vector<Case> cases = {
      {"CTRL-A, as the dialog writes it",
       record({0x43, 0x54, 0x52, 0x4C, 0x2D, 0x41, 0x00, 0x20}, 0x1E, 4, SomePassword),
       "Stored name: \"CTRL-A\"\nScan code:   0x1E\nShift mask:  4 (Ctrl)\nStands for:  CTRL-A\n"
       "Password:    set, 4 of 8 positions hold a key\n"},
      {"ALT-A", record({0x41, 0x4C, 0x54, 0x2D, 0x41, 0x00, 0x20, 0x20}, 0x1E, 8, SomePassword),
       "Stored name: \"ALT-A\"\nScan code:   0x1E\nShift mask:  8 (Alt)\nStands for:  ALT-A\n"
       "Password:    set, 4 of 8 positions hold a key\n"},
      {"UNDEF-A, the 0 in the last byte",
       record({0x55, 0x4E, 0x44, 0x45, 0x46, 0x2D, 0x41, 0x00}, 0x1E, 0, SomePassword),
       "Stored name: \"UNDEF-A\"\nScan code:   0x1E\nShift mask:  0 (neither Ctrl nor Alt)\n"
       "Stands for:  UNDEF-A\nPassword:    set, 4 of 8 positions hold a key\n"},
      {"no 0 byte: CTRL-A after Escape in the dialog",
       record({0x43, 0x54, 0x52, 0x4C, 0x2D, 0x41, 0x20, 0x20}, 0x1E, 4, Bytes(8, 0)),
       "Stored name: \"CTRL-A  \" (padded with spaces to all 8 bytes, as ZOD expects)\n"
       "Scan code:   0x1E\nShift mask:  4 (Ctrl)\n"
       "Stands for:  CTRL-A\nPassword:    not set (all 8 positions empty)\n"},
      {"no 0 byte and no padding",
       record({0x55, 0x4E, 0x44, 0x45, 0x46, 0x2D, 0x41, 0x42}, 0x1E, 0, Bytes(8, 0)),
       "Stored name: \"UNDEF-AB\" (all 8 bytes, with no 0 byte, as ZOD reads it)\n"
       "Scan code:   0x1E\nShift mask:  0 (neither Ctrl nor Alt)\n"
       "Stands for:  UNDEF-A\nPassword:    not set (all 8 positions empty)\n"},
      {"unprintable bytes, quote and backslash escaped",
       record({0x01, 0xFF, 0x22, 0x5C, 0x41, 0x00, 0x7F, 0x00}, 0x10, 12, Bytes(8, 0x2B)),
       "Stored name: \"\\x01\\xFF\\\"\\\\A\"\nScan code:   0x10\nShift mask:  12 (Ctrl and Alt)\n"
       "Stands for:  UNDEF-Q\nPassword:    set, 8 of 8 positions hold a key\n"},
      {"empty name, a scan code no key of the table has",
       record({0x00, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41}, 0x39, 0x30,
              {0, 0, 0, 0, 0, 0, 0, 0x80}),
       "Stored name: \"\"\nScan code:   0x39\nShift mask:  48 (not a mask the dialog stores)\n"
       "Stands for:  no key (the scan code is not a key of the table)\n"
       "Password:    set, 1 of 8 positions hold a key\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const support::ScratchDirectory directory;
    support::writeFile("ZOD.COM", imageWithRecord(c.record));
    const Shown shown = show("ZOD.COM");
    EXPECT_EQ(shown.status, app::ExitSuccess);
    EXPECT_EQ(shown.out, "File:        ZOD.COM\n" + c.expected);
    EXPECT_EQ(shown.err, "");
  }
}

// The record a replacement without hard links keeps while names move.
void writeIntentRecord(const std::string& target) {
  std::string bytes = "razereze replacement\n" + target;
  bytes += '\0';
  support::writeFile("$$ZOD.RPL", Bytes(bytes.begin(), bytes.end()));
}

// The run's checks: the same console lines for a wrong length, status 2 for a file that
// cannot be read; the name is found as the run finds it.
TEST(ShowSettings, RefusesWhatTheRunRefuses) {
  struct Case {
    const char* name;
    std::string argument;
    std::function<void()> prepare;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"missing", "ZOD.COM", [] {}, "",
       "razereze: cannot open ZOD.COM: No such file or directory\n"},
      {"empty", "ZOD.COM", [] { support::writeFile("ZOD.COM", {}); },
       "\nThis is not a proper version of ZOD.COM or file not found\n    Real size of ZOD.COM 0\n",
       "razereze: ZOD.COM is 0 bytes long, not 1,083 as ZOD's program file is\n"},
      {"one byte short", "ZOD.COM", [] { support::writeFile("ZOD.COM", Bytes(ImageSize - 1, 0)); },
       "\nThis is not a proper version of ZOD.COM or file not found\n    Real size of ZOD.COM "
       "1082\n",
       "razereze: ZOD.COM is 1082 bytes long, not 1,083 as ZOD's program file is\n"},
      {"one byte long", "ZOD.COM", [] { support::writeFile("ZOD.COM", Bytes(ImageSize + 1, 0)); },
       "\nThis is not a proper version of ZOD.COM or file not found\n    Real size of ZOD.COM "
       "1084\n",
       "razereze: ZOD.COM is 1084 bytes long, not 1,083 as ZOD's program file is\n"},
      // The two fixed lines name ZOD.COM whatever the file; the line on standard error
      // names the file given.
      {"another name", "SHORT.COM", [] { support::writeFile("SHORT.COM", Bytes(1000, 0)); },
       "\nThis is not a proper version of ZOD.COM or file not found\n    Real size of ZOD.COM "
       "1000\n",
       "razereze: SHORT.COM is 1000 bytes long, not 1,083 as ZOD's program file is\n"},
      // Sparse, so it takes no space; its length is taken without reading it.
      {"over 4 GiB", "ZOD.COM",
       [] {
         support::writeFile("ZOD.COM", {});
         std::filesystem::resize_file("ZOD.COM", 5368709120ULL);
       },
       "\nThis is not a proper version of ZOD.COM or file not found\n    Real size of ZOD.COM "
       "5368709120\n",
       "razereze: ZOD.COM is 5368709120 bytes long, not 1,083 as ZOD's program file is\n"},
      // An interrupted replacement without hard links left the file in ZOD.BAK; --show
      // changes nothing, but says where it is.
      {"moved to ZOD.BAK by an interrupted run", "ZOD.COM",
       [] {
         support::writeFile("ZOD.BAK", Bytes(ImageSize, 0));
         writeIntentRecord("ZOD.COM");
       },
       "",
       "razereze: cannot open ZOD.COM: No such file or directory\nrazereze: ZOD.COM is in ZOD.BAK, "
       "where an interrupted run moved it; the next edit puts it back\n"},
      {"a record that names another file", "ZOD.COM",
       [] {
         support::writeFile("ZOD.BAK", Bytes(ImageSize, 0));
         writeIntentRecord("OTHER.COM");
       },
       "", "razereze: cannot open ZOD.COM: No such file or directory\n"},
      {"a directory", "ZOD.COM", [] { std::filesystem::create_directory("ZOD.COM"); }, "",
       "razereze: cannot open ZOD.COM: not a regular file\n"},
      {"a FIFO, which must not block", "ZOD.COM", [] { ASSERT_EQ(::mkfifo("ZOD.COM", 0600), 0); },
       "", "razereze: cannot open ZOD.COM: not a regular file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const support::ScratchDirectory directory;
    c.prepare();
    const Shown shown = show(c.argument);
    EXPECT_EQ(shown.status, app::ExitFileFailure);
    EXPECT_EQ(shown.out, c.out);
    EXPECT_EQ(shown.err, c.err);
  }
}

// Case is folded as the run folds it; spaces are part of a name given on the command line.
TEST(ShowSettings, FindsTheNameAsTheRunDoes) {
  const support::ScratchDirectory directory;
  support::writeFile(
      "ZOD.COM", imageWithRecord(record({0x41, 0x4C, 0x54, 0x2D, 0x41, 0x00, 0x20, 0x20}, 0x1E, 8,
                                        SomePassword)));
  // The file is stored in upper case, and the output shows that name rather than the one asked
  // for.
  const Shown folded = show("zod.com");
  EXPECT_EQ(folded.status, app::ExitSuccess);
  EXPECT_EQ(folded.out.substr(0, folded.out.find('\n')), "File:        ZOD.COM");
  // The bytes 0xC2 0x9B are UTF-8 for U+009B, a single control character with the meaning of ESC
  // [. Escaping ESC alone would let it through, so both bytes are expected as \xC2 and \x9B.
  const std::string hostile = "Z\x1b[2J\xc2\x9b.COM";
  support::writeFile(hostile, *support::readFile("ZOD.COM"));
  const Shown escaped = show(hostile);
  EXPECT_EQ(escaped.out.substr(0, escaped.out.find('\n')), "File:        Z\\x1B[2J\\xC2\\x9B.COM");
  // If trailing spaces were trimmed, this would find ZOD.COM and succeed.
  const Shown spaced = show("ZOD.COM   ");
  EXPECT_EQ(spaced.status, app::ExitFileFailure);
  EXPECT_EQ(spaced.err,
            "razereze: cannot open ZOD.COM   : " + std::string(std::strerror(ENOENT)) + "\n");
}

// Reading only: no working copy, and a stale one, a backup and the target stay exactly as
// they were, also when the target is read-only (a disk image mounted read-only).
TEST(ShowSettings, CreatesAndChangesNoFile) {
  const support::ScratchDirectory directory;
  const Bytes image = imageWithRecord(
      record({0x41, 0x4C, 0x54, 0x2D, 0x41, 0x00, 0x20, 0x20}, 0x1E, 8, SomePassword));
  support::writeFile("ZOD.COM", image);
  // The three files differ in content, so one written over another would be noticed.
  support::writeFile("$$ZOD.TMP", {1, 2, 3});
  support::writeFile("ZOD.BAK", {4, 5});
  ASSERT_EQ(::chmod("ZOD.COM", 0444), 0);
  // Taken after chmod, so that the read-only mode is part of what must stay.
  struct stat before {};
  ASSERT_EQ(::stat("ZOD.COM", &before), 0);

  const Shown shown = show("ZOD.COM");

  EXPECT_EQ(shown.status, app::ExitSuccess);
  EXPECT_EQ(support::listing(), (std::set<std::string>{"ZOD.COM", "$$ZOD.TMP", "ZOD.BAK"}));
  EXPECT_EQ(support::readFile("ZOD.COM"), image);
  EXPECT_EQ(support::readFile("$$ZOD.TMP"), (Bytes{1, 2, 3}));
  EXPECT_EQ(support::readFile("ZOD.BAK"), (Bytes{4, 5}));
  struct stat after {};
  ASSERT_EQ(::stat("ZOD.COM", &after), 0);
  // Nanoseconds are compared as well, since a rewrite within the same second would leave tv_sec
  // equal. The access time is left out because reading may change it.
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mode, before.st_mode);
}

}  // namespace
