#include "config/target_files.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "config/console_lines.h"
#include "config/record_bytes.h"
#include "support/byte_files.h"
#include "support/child_process.h"
#include "support/output_capture.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using config::ReplaceOutcome;
using config::TargetFiles;
using support::Bytes;
using support::captureStdout;
using support::dropPrivileges;
using support::entryExists;
using support::failSystemCall;
using support::failSystemCallWithFlags;
using support::inChild;
using support::listing;
using support::readFile;
using support::writeFile;

// An image whose bytes differ from position to position (so that a shifted or short
// copy shows) and that holds the bytes a text-mode copy would mangle: 0x1A and CR LF.
Bytes sampleImage(std::size_t size, std::uint8_t seed = 0) {
  return support::withTextModeBytes(support::patternedBytes(size, 7, seed));
}

mode_t permissionBits(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::size_t openDescriptorCount() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// A failure as the console shows it (see ConsoleShowsAFailureAsOneLineBelowTheScreen),
// or nothing. Built here rather than captured, as some children cannot read a capture.
std::string consoleLine(const std::optional<config::Failure>& failure) {
  return failure ? "\n" + failure->message : "";
}

bool succeeded(const std::optional<config::Failure>& failure) { return !failure; }

// What the edit says of an interrupted run's replacement, joined: its notices but the one
// that says the file system keeps no locks.
std::string recoveryLines(config::EditTarget& files) {
  std::string lines;
  for (const auto& notice : files.takeNotices())
    if (notice.message.rfind("cannot lock ", 0) != 0) lines += notice.message;
  return lines;
}

bool opens(TargetFiles& files, const std::string& name) {
  return succeeded(files.openTarget(name));
}

config::ConfigRecord editedRecord(config::ConfigRecord record) {
  record.hotKeyName = {'A', 'L', 'T', '-', 'Q', 0, ' ', ' '};
  record.hotKeyScan = 0x10;
  record.hotKeyShift = 8;
  record.passwordKeys = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0, 0, 0};
  return record;
}

// The image as a run that stores `record` leaves it.
Bytes withRecord(const Bytes& image, const config::ConfigRecord& record) {
  const config::RecordBytes bytes = config::toBytes(record);
  return support::withRecord(image, Bytes(bytes.begin(), bytes.end()));
}

// The record stored in `image`: its fields lie in the file in the order of ConfigRecord's.
config::ConfigRecord recordOf(const Bytes& image) {
  config::ConfigRecord record;
  std::memcpy(static_cast<void*>(&record), image.data() + config::ConfigRecordOffset,
              config::ConfigRecordSize);
  return record;
}

// Each test in a fresh current directory, removed afterwards with the read-only
// directories tests leave behind.
class TargetFilesTest : public ::testing::Test {
 protected:
  // One whole run on `name` up to the replacement; `beforeReplacement` runs just before it.
  struct Run {
    std::string openedName;
    std::string output;
    ReplaceOutcome outcome = ReplaceOutcome::Refused;
    config::ConfigRecord record;
    std::string notices;  // what takeNotices gave after the replacement, one per line
  };
  Run runEdit(
      const std::string& name, const std::function<void()>& beforeReplacement = [] {}) {
    Run run;
    TargetFiles files;
    const auto opened = files.openTarget(name);
    EXPECT_TRUE(succeeded(opened)) << name << consoleLine(opened);
    run.openedName = files.name();
    const auto copied = files.makeWorkingCopy();
    EXPECT_TRUE(copied.ok()) << consoleLine(copied.failure());
    EXPECT_EQ(copied->byteCount, config::TargetImageSize);
    config::ConfigRecord record;
    const auto read = files.readConfigRecord(record);
    EXPECT_TRUE(succeeded(read)) << consoleLine(read);
    run.record = editedRecord(record);
    const auto written = files.writeConfigRecord(run.record);
    EXPECT_TRUE(succeeded(written)) << consoleLine(written);
    beforeReplacement();
    run.output = captureStdout([&] { run.outcome = files.replaceTarget(); });
    for (const auto& notice : files.takeNotices()) run.notices += notice.message + "\n";
    return run;
  }

  const support::ScratchDirectory scratch_{"config"};
  const std::string directory_ = scratch_.path().string();
};

// The reason is that of the call that failed, taken from that very call: a fault of the
// open itself is named, where asking again afterwards would find nothing wrong.
TEST_F(TargetFilesTest, OpenTargetSaysWhyItOpenedNothing) {
  writeFile("ZOD.COM", sampleImage(1083));
  writeFile("RO.COM", sampleImage(1083));
  ASSERT_EQ(::chmod("RO.COM", 0444), 0);
  ASSERT_EQ(::mkdir("adir", 0755), 0);
  struct Case {
    const char* name;
    std::string path;
    long failingCall;  // 0: none
    int error;
    std::string reason;
  };
  const Case cases[] = {
      {"missing", "NOPE.COM", 0, 0, std::strerror(ENOENT)},
      {"no name", "", 0, 0, "not a valid file name"},
      {"trailing spaces are part of the name", "ZOD.COM  ", 0, 0, std::strerror(ENOENT)},
      {"directory", "adir", 0, 0, "not a regular file"},
      {"no write bit", "RO.COM", 0, 0, "it is read-only"},
      {"the open fails", "ZOD.COM", SYS_openat, EIO, std::strerror(EIO)},
      {"the open is not permitted", "ZOD.COM", SYS_openat, EACCES,
       std::string(std::strerror(EACCES)) + " (it must be readable and writable)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reason = inChild([&] {
      if (c.failingCall != 0 && !failSystemCall(c.failingCall, c.error))
        return std::string("SKIP: no seccomp filter");
      TargetFiles files;
      const auto opened = files.openTarget(c.path);
      return opened ? opened->message : std::string("opened");
    });
    if (reason.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << reason.substr(6);
    EXPECT_EQ(reason, c.reason);
  }
}

TEST_F(TargetFilesTest, WrongLengthIsReportedInFullWithoutACopy) {
  const std::uint64_t lengths[] = {0, 1, 1082, 1084, 2147483649ULL, 5368709120ULL};
  for (const auto length : lengths) {
    SCOPED_TRACE(length);
    {
      // Sparse: the large lengths take no space, and a copy of them would be noticed.
      std::ofstream create("ZOD.COM", std::ios::binary | std::ios::trunc);
    }
    ASSERT_EQ(::truncate("ZOD.COM", static_cast<off_t>(length)), 0);
    TargetFiles files;
    ASSERT_TRUE(opens(files, "ZOD.COM"));
    const auto copied = files.makeWorkingCopy();
    ASSERT_TRUE(copied.ok()) << consoleLine(copied.failure());
    EXPECT_EQ(copied->byteCount, length);
    EXPECT_FALSE(entryExists("$$ZOD.TMP"));
    EXPECT_TRUE(succeeded(files.discardWorkingCopy()));
    EXPECT_EQ(captureStdout([&] { config::printWrongSize(copied->byteCount); }),
              "\nThis is not a proper version of ZOD.COM or file not found"
              "\n    Real size of ZOD.COM " +
                  std::to_string(length));
    EXPECT_EQ(fs::file_size("ZOD.COM"), length);
  }
}

TEST_F(TargetFilesTest, CopyIsByteExactAndOwnerOnly) {
  const Bytes image = sampleImage(1083, 0x1A);
  writeFile("ZOD.COM", image);
  TargetFiles files;
  ASSERT_TRUE(opens(files, "ZOD.COM"));
  const auto copied = files.makeWorkingCopy();
  ASSERT_TRUE(copied.ok()) << consoleLine(copied.failure());
  EXPECT_EQ(copied->byteCount, 1083u);
  EXPECT_EQ(readFile("$$ZOD.TMP"), image);
  EXPECT_EQ(permissionBits("$$ZOD.TMP") & 077, 0u);

  config::ConfigRecord record;
  record.passwordTerminator = 0x55;
  ASSERT_TRUE(succeeded(files.readConfigRecord(record)));
  EXPECT_EQ(withRecord(image, record), image);
  EXPECT_EQ(record.passwordTerminator, 0x55) << "the terminator is not part of the file";

  ASSERT_TRUE(succeeded(files.discardWorkingCopy()));
  EXPECT_FALSE(entryExists("$$ZOD.TMP"));
  EXPECT_EQ(readFile("ZOD.COM"), image);
}

TEST_F(TargetFilesTest, ReplacementKeepsTheBackupInTheCurrentDirectory) {
  struct Case {
    const char* name;
    const char* target;  // as created on disk
    const char* asked;   // as given to openTarget
    bool hasOlderBackup;
  };
  const Case cases[] = {
      {"no backup yet", "ZOD.COM", "ZOD.COM", false},
      {"older backup replaced", "ZOD.COM", "ZOD.COM", true},
      {"other name", "OTHER.COM", "OTHER.COM", false},
      {"subdirectory", "sub/ZOD.COM", "sub/ZOD.COM", true},
      {"lower case on disk", "zod.com", "ZOD.COM", false},
  };
  std::uint8_t seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("sub");
    for (const char* stale : {"ZOD.BAK", "ZOD.COM", "zod.com", "OTHER.COM"}) fs::remove(stale);
    ASSERT_EQ(::mkdir("sub", 0755), 0);
    const Bytes image = sampleImage(1083, seed++);
    writeFile(c.target, image);
    ASSERT_EQ(::chmod(c.target, 0754), 0);
    if (c.hasOlderBackup) writeFile("ZOD.BAK", {'o', 'l', 'd'});
    const auto descriptors = openDescriptorCount();

    const Run run = runEdit(c.asked);

    EXPECT_EQ(run.openedName, c.target);
    EXPECT_EQ(run.outcome, ReplaceOutcome::Replaced);
    EXPECT_EQ(run.output,
              std::string("\nOriginal file ") + c.target + " has been renamed to ZOD.BAK");
    EXPECT_EQ(readFile("ZOD.BAK"), image);
    const auto edited = readFile(c.target);
    ASSERT_TRUE(edited);
    EXPECT_EQ(*edited, withRecord(image, run.record));
    for (std::size_t i = 122; i <= 128; ++i) EXPECT_EQ((*edited)[i], image[i]) << "offset " << i;
    EXPECT_EQ(permissionBits(c.target), 0754u);
    EXPECT_FALSE(entryExists("$$ZOD.TMP"));
    EXPECT_FALSE(entryExists("sub/ZOD.BAK"));
    EXPECT_EQ(openDescriptorCount(), descriptors);
  }
}

// The copy is the runner's; the owner, the group or both of the file it replaces must
// come over to it.
TEST_F(TargetFilesTest, ReplacementKeepsTheOwnerOfTheFileItReplaces) {
  // Only root can give a file to another user; that is when the owner would be lost.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own a file as another user";
  const uid_t nobody = 65534;
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
  };
  const Case cases[] = {
      {"another user and group", nobody, nobody},
      {"the runner, another group", ::geteuid(), nobody},
      {"another user, the runner's group", nobody, ::getegid()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* old : {"ZOD.BAK", "$$ZOD.TMP"}) fs::remove(old);
    const Bytes image = sampleImage(1083, 9);
    writeFile("ZOD.COM", image);
    ASSERT_EQ(::chown("ZOD.COM", c.owner, c.group), 0);
    ASSERT_EQ(::chmod("ZOD.COM", 02775), 0);

    const Run run = runEdit("ZOD.COM");

    ASSERT_EQ(run.outcome, ReplaceOutcome::Replaced);
    struct stat edited {};
    ASSERT_EQ(::stat("ZOD.COM", &edited), 0);
    EXPECT_EQ(edited.st_uid, c.owner);
    EXPECT_EQ(edited.st_gid, c.group);
    EXPECT_EQ(edited.st_mode & 07777, 02775u) << "set-id bits survive the change of owner";
  }
}

// The console line is the fixed one; a notice says why.
TEST_F(TargetFilesTest, BackupRefusedLeavesTheTargetAndRemovesTheCopy) {
  enum class OlderBackup { None, BusyDirectory, ReadOnly };
  struct Case {
    const char* name;
    OlderBackup older;
    const char* replaceName;  // the target, deleted before the replacement unless it is ZOD.COM
    std::string notice;
  };
  const Case cases[] = {
      {"ZOD.BAK cannot be deleted", OlderBackup::BusyDirectory, "ZOD.COM",
       "ZOD.COM could not be kept as ZOD.BAK: the older ZOD.BAK cannot be deleted (" +
           std::string(std::strerror(EISDIR)) + ")\n"},
      {"ZOD.BAK marked read-only", OlderBackup::ReadOnly, "ZOD.COM",
       "ZOD.COM could not be kept as ZOD.BAK: the older ZOD.BAK has no write permission, and "
       "is kept\n"},
      {"the target is gone by then", OlderBackup::None, "MISSING.COM",
       "MISSING.COM could not be kept as ZOD.BAK: " + std::string(std::strerror(ENOENT)) + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("ZOD.BAK");
    const Bytes image = sampleImage(1083, 9);
    writeFile("ZOD.COM", image);
    if (c.older == OlderBackup::BusyDirectory) {
      ASSERT_EQ(::mkdir("ZOD.BAK", 0755), 0);
      writeFile("ZOD.BAK/inside", {1});
    }
    if (c.older == OlderBackup::ReadOnly) {
      writeFile("ZOD.BAK", {'o', 'l', 'd'});
      ASSERT_EQ(::chmod("ZOD.BAK", 0444), 0);
    }
    const std::string target = c.replaceName;
    if (target != "ZOD.COM") writeFile(target, sampleImage(1083, 10));
    const Run run = runEdit(target, [&target] {
      if (target != "ZOD.COM") {
        ASSERT_EQ(::unlink(target.c_str()), 0);
      }
    });
    EXPECT_EQ(run.outcome, ReplaceOutcome::BackupRefused);
    EXPECT_EQ(run.output, std::string("\nCould not create ") + c.replaceName + " file.");
    EXPECT_EQ(run.notices, c.notice);
    EXPECT_EQ(readFile("ZOD.COM"), image);
    EXPECT_FALSE(entryExists("$$ZOD.TMP"));
    EXPECT_FALSE(entryExists("MISSING.COM"));
    EXPECT_EQ(entryExists("ZOD.BAK/inside"), c.older == OlderBackup::BusyDirectory);
  }
}

// The replacement goes under the name opened, which the copy found to be neither the
// copy nor the backup; a backup name that has become the target since (another program
// linked it) is refused as at the copy, before the backup would be deleted.
TEST_F(TargetFilesTest, BackupNameThatBecameTheTargetSinceTheCopyIsRefused) {
  for (const bool isSymbolic : {false, true}) {
    SCOPED_TRACE(isSymbolic ? "symbolic link" : "hard link");
    for (const char* old : {"ZOD.BAK", "$$ZOD.TMP"}) fs::remove(old);
    const Bytes image = sampleImage(1083, 4);
    writeFile("ZOD.COM", image);
    writeFile("ZOD.BAK", sampleImage(1083, 5));
    const Run run = runEdit("ZOD.COM", [isSymbolic] {
      ASSERT_EQ(::unlink("ZOD.BAK"), 0);
      ASSERT_EQ(isSymbolic ? ::symlink("ZOD.COM", "ZOD.BAK") : ::link("ZOD.COM", "ZOD.BAK"), 0);
    });
    EXPECT_EQ(run.outcome, ReplaceOutcome::Refused);
    EXPECT_EQ(run.output.rfind("\nRefusing ", 0), 0u) << run.output;
    EXPECT_EQ(readFile("ZOD.COM"), image);
    EXPECT_EQ(readFile("ZOD.BAK"), image);
    EXPECT_FALSE(entryExists("$$ZOD.TMP"));
  }
}

// The target made a second name of the working copy after the record was written: the
// copy must not be renamed onto itself, and the older backup stays.
TEST_F(TargetFilesTest, WorkingCopyThatBecameTheTargetSinceTheCopyIsRefused) {
  for (const bool isSymbolic : {false, true}) {
    SCOPED_TRACE(isSymbolic ? "symbolic link" : "hard link");
    for (const char* old : {"ZOD.BAK", "$$ZOD.TMP"}) fs::remove(old);
    writeFile("ZOD.COM", sampleImage(1083, 4));
    const Bytes older = sampleImage(1083, 5);
    writeFile("ZOD.BAK", older);
    const Run run = runEdit("ZOD.COM", [isSymbolic] {
      ASSERT_EQ(::unlink("ZOD.COM"), 0);
      ASSERT_EQ(isSymbolic ? ::symlink("$$ZOD.TMP", "ZOD.COM") : ::link("$$ZOD.TMP", "ZOD.COM"), 0);
    });
    EXPECT_EQ(run.outcome, ReplaceOutcome::Refused);
    EXPECT_EQ(run.output.rfind("\nRefusing ", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("same file as $$ZOD.TMP"), std::string::npos) << run.output;
    EXPECT_EQ(readFile("ZOD.BAK"), older);
  }
}

// Another program that writes the target in place while the run is at its prompts (the
// same inode) is not overruled: the run refuses, and the target keeps that program's
// bytes, the older backup its own.
TEST_F(TargetFilesTest, TargetWrittenInPlaceSinceTheCopyIsRefused) {
  const Bytes written = sampleImage(1083, 48);
  const auto writeInPlace = [](const Bytes& bytes) {
    const int fd = ::open("ZOD.COM", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  };
  // Its modification time as it was before the write: only the change time tells.
  const auto keepModificationTime = [](const std::function<void()>& change) {
    struct stat before {};
    ASSERT_EQ(::stat("ZOD.COM", &before), 0);
    change();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, "ZOD.COM", times, 0), 0);
  };
  struct Case {
    const char* name;
    std::function<void()> change;
    Bytes expected;  // what the target holds afterwards
  };
  const Bytes grown = [&written] {
    Bytes bytes = written;
    bytes.push_back(1);
    return bytes;
  }();
  const Case cases[] = {
      {"bytes rewritten", [&] { writeInPlace(written); }, written},
      {"bytes rewritten, the modification time put back",
       [&] { keepModificationTime([&] { writeInPlace(written); }); }, written},
      {"a byte appended", [&] { writeInPlace(grown); }, grown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* old : {"ZOD.BAK", "$$ZOD.TMP"}) fs::remove(old);
    writeFile("ZOD.COM", sampleImage(1083, 47));
    const Bytes older = sampleImage(1083, 5);
    writeFile("ZOD.BAK", older);
    const Run run = runEdit("ZOD.COM", c.change);
    EXPECT_EQ(run.outcome, ReplaceOutcome::Refused);
    EXPECT_EQ(run.output,
              "\nCannot replace ZOD.COM: another program changed it after it was copied; "
              "nothing was changed");
    EXPECT_EQ(readFile("ZOD.COM"), c.expected);
    EXPECT_EQ(readFile("ZOD.BAK"), older);
    EXPECT_FALSE(entryExists("$$ZOD.TMP"));
  }
}

TEST_F(TargetFilesTest, StaleWorkingCopyIsReplacedNeverWrittenThrough) {
  struct Case {
    const char* name;
    std::function<void()> makeStale;
  };
  const Case cases[] = {
      {"symbolic link to another file", [] { ASSERT_EQ(::symlink("victim.txt", "$$ZOD.TMP"), 0); }},
      {"dangling symbolic link",
       [] { ASSERT_EQ(::symlink("created-through-link", "$$ZOD.TMP"), 0); }},
      {"world-writable leftover",
       [] {
         writeFile("$$ZOD.TMP", {'j', 'u', 'n', 'k'});
         ASSERT_EQ(::chmod("$$ZOD.TMP", 0666), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* old : {"$$ZOD.TMP", "ZOD.BAK", "created-through-link"}) fs::remove(old);
    const Bytes victim = {'k', 'e', 'e', 'p'};
    writeFile("victim.txt", victim);
    const Bytes image = sampleImage(1083, 6);
    writeFile("ZOD.COM", image);
    c.makeStale();

    TargetFiles files;
    ASSERT_TRUE(opens(files, "ZOD.COM"));
    const auto copied = files.makeWorkingCopy();
    ASSERT_TRUE(copied.ok()) << consoleLine(copied.failure());
    struct stat st {};
    ASSERT_EQ(::lstat("$$ZOD.TMP", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(readFile("$$ZOD.TMP"), image);
    EXPECT_TRUE(succeeded(files.discardWorkingCopy()));

    EXPECT_EQ(readFile("victim.txt"), victim);
    EXPECT_FALSE(entryExists("created-through-link"));
    EXPECT_FALSE(entryExists("$$ZOD.TMP"));
  }
}

TEST_F(TargetFilesTest, StepsOutOfOrderChangeNothing) {
  const Bytes image = sampleImage(1083, 7);
  writeFile("ZOD.COM", image);
  TargetFiles files;
  config::ConfigRecord record;
  EXPECT_FALSE(files.makeWorkingCopy().ok());
  EXPECT_FALSE(succeeded(files.readConfigRecord(record)));
  EXPECT_FALSE(succeeded(files.writeConfigRecord(record)));
  ReplaceOutcome outcome{};
  const auto output = captureStdout([&] { outcome = files.replaceTarget(); });
  EXPECT_EQ(outcome, ReplaceOutcome::Refused);
  EXPECT_EQ(output.rfind('\n', 0), 0u);

  // Opened and copied, but the record was never written: the copy must not replace it.
  ASSERT_TRUE(opens(files, "ZOD.COM"));
  ASSERT_TRUE(files.makeWorkingCopy().ok());
  (void)captureStdout([&] { outcome = files.replaceTarget(); });
  EXPECT_EQ(outcome, ReplaceOutcome::Refused);
  EXPECT_EQ(readFile("ZOD.COM"), image);
  EXPECT_FALSE(entryExists("ZOD.BAK"));
  EXPECT_FALSE(entryExists("$$ZOD.TMP"));
}

// Another file put under the copy's name after the record was written (or the copy
// deleted) never takes the target's place, and nothing is deleted or renamed.
TEST_F(TargetFilesTest, SwappedWorkingCopyIsNeverPutInPlace) {
  for (const bool isDeleted : {false, true}) {
    SCOPED_TRACE(isDeleted ? "copy deleted" : "copy swapped");
    for (const char* old : {"ZOD.BAK", "$$ZOD.TMP"}) fs::remove(old);
    const Bytes image = sampleImage(1083, 16);
    const Bytes older = {'o', 'l', 'd'};
    const Bytes stranger = sampleImage(1083, 17);
    writeFile("ZOD.COM", image);
    writeFile("ZOD.BAK", older);
    TargetFiles files;
    config::ConfigRecord record;
    ASSERT_TRUE(opens(files, "ZOD.COM"));
    ASSERT_TRUE(files.makeWorkingCopy().ok());
    ASSERT_TRUE(succeeded(files.readConfigRecord(record)));
    ASSERT_TRUE(succeeded(files.writeConfigRecord(editedRecord(record))));
    ASSERT_EQ(::unlink("$$ZOD.TMP"), 0);
    if (!isDeleted) writeFile("$$ZOD.TMP", stranger);

    ReplaceOutcome outcome{};
    const std::string output = captureStdout([&] { outcome = files.replaceTarget(); });
    EXPECT_EQ(outcome, ReplaceOutcome::Refused);
    EXPECT_EQ(output, "\n$$ZOD.TMP is no longer the edited copy; nothing was changed");
    EXPECT_EQ(readFile("ZOD.COM"), image);
    EXPECT_EQ(readFile("ZOD.BAK"), older);
    EXPECT_EQ(readFile("$$ZOD.TMP"), isDeleted ? std::nullopt : std::optional<Bytes>(stranger));
  }
}

TEST_F(TargetFilesTest, RunCanStartOverOnAnotherFileAfterDiscarding) {
  const Bytes first = sampleImage(1083, 10);
  const Bytes second = sampleImage(1083, 11);
  writeFile("FIRST.COM", first);
  writeFile("SECOND.COM", second);
  TargetFiles files;
  ASSERT_TRUE(opens(files, "FIRST.COM"));
  ASSERT_TRUE(files.makeWorkingCopy().ok());
  config::ConfigRecord record;
  ASSERT_TRUE(succeeded(files.readConfigRecord(record)));
  ASSERT_TRUE(succeeded(files.discardWorkingCopy()));

  ASSERT_TRUE(opens(files, "SECOND.COM"));
  ASSERT_TRUE(files.makeWorkingCopy().ok());
  ASSERT_TRUE(succeeded(files.readConfigRecord(record)));
  EXPECT_EQ(withRecord(second, record), second);
  const auto edited = editedRecord(record);
  ASSERT_TRUE(succeeded(files.writeConfigRecord(edited)));
  ReplaceOutcome outcome{};
  (void)captureStdout([&] { outcome = files.replaceTarget(); });
  EXPECT_EQ(outcome, ReplaceOutcome::Replaced);
  EXPECT_EQ(readFile("SECOND.COM"), withRecord(second, edited));
  EXPECT_EQ(readFile("ZOD.BAK"), second);
  EXPECT_EQ(readFile("FIRST.COM"), first);
}

// The tests below run in a child: as nobody (permission bits do not stop root), with a
// lowered file size limit, or in a mount namespace of their own.

// Once as this process's user, for whom root's open() ignores the missing write bits,
// and once as nobody, whom they stop.
TEST_F(TargetFilesTest, ReadOnlyTargetCountsAsNotOpenable) {
  ASSERT_EQ(::chmod(directory_.c_str(), 0755), 0);
  writeFile("RO.COM", sampleImage(1083));
  writeFile("RW.COM", sampleImage(1083));
  ASSERT_EQ(::chmod("RO.COM", 0444), 0);
  ASSERT_TRUE(support::giveToChild("RO.COM")) << "RO.COM";
  ASSERT_TRUE(support::giveToChild("RW.COM")) << "RW.COM";
  const auto tryBoth = [] {
    TargetFiles files;
    const bool readOnlyOpened = opens(files, "RO.COM");
    const bool writableOpened = opens(files, "RW.COM");
    return std::string(readOnlyOpened ? "ro opened" : "ro refused") +
           (writableOpened ? ", rw opened" : ", rw refused");
  };
  EXPECT_EQ(tryBoth(), "ro refused, rw opened");
  const std::string result = inChild([&] {
    if (auto skip = dropPrivileges()) return *skip;
    return tryBoth();
  });
  if (result.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << result.substr(6);
  EXPECT_EQ(result, "ro refused, rw opened");
}

TEST_F(TargetFilesTest, ReadOnlyCurrentDirectoryFailsBeforeAnythingChanges) {
  const Bytes image = sampleImage(1083);
  writeFile("ZOD.COM", image);
  ASSERT_TRUE(support::giveToChild("ZOD.COM")) << "ZOD.COM";
  ASSERT_EQ(::chmod(directory_.c_str(), 0555), 0);
  const auto before = listing();
  const std::string result = inChild([] {
    if (auto skip = dropPrivileges()) return *skip;
    TargetFiles files;
    if (!opens(files, "ZOD.COM")) return std::string("not opened");
    return consoleLine(files.makeWorkingCopy().failure());
  });
  if (result.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << result.substr(6);
  EXPECT_EQ(result, std::string("\nCould not create $$ZOD.TMP: ") + std::strerror(EACCES));
  EXPECT_EQ(listing(), before);
  EXPECT_EQ(readFile("ZOD.COM"), image);
}

// The copy could not take the name in a directory this user cannot write: that is found
// out before the older backup goes, and nothing changes. (As nobody: root writes anywhere.)
TEST_F(TargetFilesTest, UnwritableTargetDirectoryIsRefusedBeforeTheBackupGoes) {
  ASSERT_EQ(::mkdir("sub", 0755), 0);
  const Bytes image = sampleImage(1083, 12);
  const Bytes older = {'o', 'l', 'd'};
  writeFile("sub/ZOD.COM", image);
  writeFile("ZOD.BAK", older);
  ASSERT_TRUE(support::giveToChild("sub/ZOD.COM")) << "sub/ZOD.COM";
  ASSERT_TRUE(support::giveToChild("ZOD.BAK")) << "ZOD.BAK";
  ASSERT_TRUE(support::giveToChild(directory_)) << directory_;
  // The target's directory refuses the new entry; the current one would take the backup.
  ASSERT_EQ(::chmod("sub", 0555), 0);
  const std::string result = inChild([] {
    if (auto skip = dropPrivileges()) return *skip;
    TargetFiles files;
    config::ConfigRecord record;
    if (!opens(files, "sub/ZOD.COM") || !files.makeWorkingCopy().ok() ||
        !succeeded(files.readConfigRecord(record)) ||
        !succeeded(files.writeConfigRecord(editedRecord(record))))
      return std::string("run failed early");
    ReplaceOutcome outcome{};
    std::string output = captureStdout([&] { outcome = files.replaceTarget(); });
    return (outcome == ReplaceOutcome::Refused ? "refused" : "other outcome") + output;
  });
  if (result.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << result.substr(6);
  EXPECT_EQ(
      result,
      std::string("refused\nCannot replace sub/ZOD.COM: its directory sub is not writable (") +
          std::strerror(EACCES) + "); nothing was changed");
  EXPECT_EQ(readFile("sub/ZOD.COM"), image);
  EXPECT_EQ(readFile("ZOD.BAK"), older);
  EXPECT_FALSE(entryExists("$$ZOD.TMP"));
}

// A sticky directory (a shared one, as /tmp) lets only a file's owner replace it: a user
// who owns neither the target nor the directory is refused before the older backup goes,
// where the final rename used to fail and leave a second name the user cannot remove.
TEST_F(TargetFilesTest, AnotherUsersTargetInAStickyDirectoryIsRefusedBeforeTheBackupGoes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make a target another user owns";
  const Bytes image = sampleImage(1083, 13);
  const Bytes older = {'o', 'l', 'd'};
  writeFile("ZOD.COM", image);
  writeFile("ZOD.BAK", older);
  ASSERT_EQ(::chmod("ZOD.COM", 0666), 0);  // root's, and anyone may write it
  ASSERT_TRUE(support::giveToChild("ZOD.BAK")) << "ZOD.BAK";
  ASSERT_EQ(::chmod(directory_.c_str(), 01777), 0);
  const std::string result = inChild([] {
    if (auto skip = dropPrivileges()) return *skip;
    TargetFiles files;
    config::ConfigRecord record;
    if (!opens(files, "ZOD.COM") || !files.makeWorkingCopy().ok() ||
        !succeeded(files.readConfigRecord(record)) ||
        !succeeded(files.writeConfigRecord(editedRecord(record))))
      return std::string("run failed early");
    ReplaceOutcome outcome{};
    std::string output = captureStdout([&] { outcome = files.replaceTarget(); });
    return (outcome == ReplaceOutcome::Refused ? "refused" : "other outcome") + output;
  });
  ASSERT_EQ(::chmod(directory_.c_str(), 0755), 0);
  if (result.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << result.substr(6);
  EXPECT_EQ(result,
            "refused\nCannot replace ZOD.COM: its directory . lets only the owner of a file "
            "replace it, and this user owns neither; nothing was changed");
  EXPECT_EQ(readFile("ZOD.COM"), image);
  EXPECT_EQ(readFile("ZOD.BAK"), older);
  EXPECT_FALSE(entryExists("$$ZOD.TMP"));
}

// A bind mount shows the same file system (the same st_dev) under another mount, which
// link() and rename() refuse to cross: that is found out before the older backup goes.
// (In a mount namespace of its own, as root.)
TEST_F(TargetFilesTest, TargetBehindABindMountIsRefusedBeforeTheBackupGoes) {
  struct Case {
    const char* name;
    const char* target;
    const char* source;  // bind-mounted onto `mountPoint`
    const char* mountPoint;
  };
  const Case cases[] = {
      {"its directory bind-mounted", "mnt/ZOD.COM", "inner", "mnt"},
      {"the file itself bind-mounted", "ZOD.COM", "REAL.COM", "ZOD.COM"},
  };
  const Bytes image = sampleImage(1083, 45);
  const Bytes older = sampleImage(1083, 46);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* old : {"inner", "mnt", "REAL.COM", "ZOD.COM", "ZOD.BAK"}) fs::remove_all(old);
    fs::create_directory("inner");
    fs::create_directory("mnt");
    writeFile("inner/ZOD.COM", image);
    writeFile("REAL.COM", image);
    writeFile("ZOD.COM", {});
    writeFile("ZOD.BAK", older);
    const std::string result = inChild([&] {
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount(c.source, c.mountPoint, nullptr, MS_BIND, nullptr) != 0)
        return std::string("SKIP: no mount namespace: ") + std::strerror(errno);
      TargetFiles files;
      if (!opens(files, c.target)) return std::string("not opened");
      if (!files.makeWorkingCopy().ok()) return std::string("not copied");
      config::ConfigRecord record;
      if (files.readConfigRecord(record) || files.writeConfigRecord(editedRecord(record)))
        return std::string("not written");
      ReplaceOutcome outcome{};
      const std::string output = captureStdout([&] { outcome = files.replaceTarget(); });
      const bool isUnchanged =
          readFile(c.target) == image && readFile("ZOD.BAK") == older && !entryExists("$$ZOD.TMP");
      return output + (outcome == ReplaceOutcome::Refused ? "" : " [not refused]") +
             (isUnchanged ? "" : " [changed]");
    });
    if (result.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << result.substr(6);
    EXPECT_EQ(result, std::string("\nCannot replace ") + c.target +
                          ": it is on another mount than the current directory, which holds "
                          "$$ZOD.TMP and ZOD.BAK; nothing was changed");
  }
}

namespace {

// An access ACL as the system keeps it in "system.posix_acl_access": the owner rw-, user
// 1234 r--, the group r--, the mask r--, others ---.
Bytes accessAcl() {
  Bytes bytes;
  const auto put = [&bytes](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  put(2, 4);  // version
  const std::uint32_t noId = 0xFFFFFFFF;
  for (const auto& [tag, permissions, id] : std::vector<std::tuple<int, int, std::uint32_t>>{
           {0x01, 6, noId}, {0x02, 4, 1234}, {0x04, 4, noId}, {0x10, 4, noId}, {0x20, 0, noId}}) {
    put(static_cast<std::uint32_t>(tag), 2);
    put(static_cast<std::uint32_t>(permissions), 2);
    put(id, 4);
  }
  return bytes;
}

std::optional<Bytes> attributeOf(const char* path, const char* name) {
  Bytes value(4096);
  const ssize_t size = ::getxattr(path, name, value.data(), value.size());
  if (size < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(size));
  return value;
}

}  // namespace

// The new file has the old one's extended attributes, its ACL among them (which also
// decides who else may read it).
TEST_F(TargetFilesTest, ReplacementKeepsTheExtendedAttributes) {
  struct Case {
    const char* name;
    const char* attribute;
    Bytes value;
  };
  const Case cases[] = {
      {"a user attribute", "user.origin", {'d', 'i', 's', 'k', ' ', '3'}},
      {"an empty user attribute", "user.checked", {}},
      {"an access ACL", "system.posix_acl_access", accessAcl()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* old : {"ZOD.COM", "ZOD.BAK"}) fs::remove(old);
    writeFile("ZOD.COM", sampleImage(1083, 49));
    ASSERT_EQ(::chmod("ZOD.COM", 0640), 0);
    if (::setxattr("ZOD.COM", c.attribute, c.value.data(), c.value.size(), 0) != 0)
      GTEST_SKIP() << c.attribute << " cannot be set here: " << std::strerror(errno);
    const Run run = runEdit("ZOD.COM");
    ASSERT_EQ(run.outcome, ReplaceOutcome::Replaced) << run.output;
    EXPECT_EQ(attributeOf("ZOD.COM", c.attribute), c.value);
    EXPECT_EQ(permissionBits("ZOD.COM"), 0640u);
  }
}

// A member of a shared file's group, who is not its owner, still edits it: the new file
// keeps the group (and so stays the group's to edit), and that it now belongs to this
// user is said in one line. (As nobody with one more group: root could keep the owner.)
TEST_F(TargetFilesTest, AGroupMemberKeepsTheGroupAndIsToldOfTheNewOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file another user's";
  constexpr uid_t Owner = 1234;
  constexpr gid_t SharedGroup = 4242;
  const Bytes image = sampleImage(1083, 50);
  writeFile("ZOD.COM", image);
  ASSERT_EQ(::chown("ZOD.COM", Owner, SharedGroup), 0);
  ASSERT_EQ(::chmod("ZOD.COM", 0664), 0);
  ASSERT_TRUE(support::giveToChild(directory_));
  const std::string result = inChild([] {
    const gid_t groups[] = {SharedGroup};
    if (::setgroups(1, groups) != 0 || ::setgid(support::NobodyId) != 0 ||
        ::setuid(support::NobodyId) != 0)
      return std::string("SKIP: cannot become nobody");
    TargetFiles files;
    config::ConfigRecord record;
    if (!opens(files, "ZOD.COM") || !files.makeWorkingCopy().ok() ||
        !succeeded(files.readConfigRecord(record)) ||
        !succeeded(files.writeConfigRecord(editedRecord(record))))
      return std::string("run failed early");
    ReplaceOutcome outcome{};
    (void)captureStdout([&] { outcome = files.replaceTarget(); });
    std::string notices = outcome == ReplaceOutcome::Replaced ? "" : "not replaced; ";
    for (const auto& notice : files.takeNotices()) notices += notice.message + "|";
    return notices;
  });
  if (result.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << result.substr(6);
  EXPECT_EQ(result,
            "the new ZOD.COM belongs to user 65534 and group 4242, not to user 1234 and "
            "group 4242 as the previous one did (" +
                std::string(std::strerror(EPERM)) + ")|");
  struct stat now {};
  ASSERT_EQ(::stat("ZOD.COM", &now), 0);
  EXPECT_EQ(now.st_gid, SharedGroup);
  EXPECT_EQ(now.st_mode & 07777, 0664u);
  EXPECT_EQ(readFile("ZOD.BAK"), image);
}

// A working copy that cannot be written must never be left behind, let alone replace
// the target. The copy fills a 4 KiB file system when this process may mount one;
// otherwise a file size limit makes the same write fail.
TEST_F(TargetFilesTest, FullDiskDuringTheCopyLeavesNoCopy) {
  const Bytes image = sampleImage(1083, 13);
  writeFile("ZOD.COM", image);
  ASSERT_EQ(::mkdir("small", 0755), 0);
  const std::string result = inChild([] {
    std::string how = "tmpfs: ";
    const bool mounted = ::unshare(CLONE_NEWNS) == 0 &&
                         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                         ::mount("tmpfs", "small", "tmpfs", 0, "size=4k") == 0;
    if (mounted) {
      const int filler = ::open("small/filler", O_WRONLY | O_CREAT, 0600);
      const char block[512] = {};
      while (::write(filler, block, sizeof block) > 0) {
      }
      ::close(filler);
    } else {
      how = "file size limit: ";
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{1000, 1000};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (::chdir("small") != 0) return std::string("no chdir");
    TargetFiles files;
    if (!opens(files, "../ZOD.COM")) return std::string("not opened");
    const auto copied = files.makeWorkingCopy();
    return how + consoleLine(copied.failure()) + (entryExists("$$ZOD.TMP") ? " [copy left]" : "");
  });
  const std::string expected =
      result.rfind("tmpfs", 0) == 0
          ? "tmpfs: \nCould not write $$ZOD.TMP: " + std::string(std::strerror(ENOSPC))
          : "file size limit: \nCould not write $$ZOD.TMP: " + std::string(std::strerror(EFBIG));
  EXPECT_EQ(result, expected);
  EXPECT_EQ(readFile("ZOD.COM"), image);
}

// Rewriting bytes in place needs no new blocks, so a full disk cannot be staged here;
// a file size limit below the record's offset makes the same write fail.
TEST_F(TargetFilesTest, FailedRecordWriteLeavesNoCopy) {
  const Bytes image = sampleImage(1083, 14);
  writeFile("ZOD.COM", image);
  const std::string result = inChild([] {
    TargetFiles files;
    config::ConfigRecord record;
    if (!opens(files, "ZOD.COM") || !files.makeWorkingCopy().ok() ||
        !succeeded(files.readConfigRecord(record)))
      return std::string("run failed early");
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto written = files.writeConfigRecord(editedRecord(record));
    ReplaceOutcome outcome{};
    const std::string output = captureStdout([&] { outcome = files.replaceTarget(); });
    return consoleLine(written) +
           (outcome == ReplaceOutcome::Refused ? " [refused]" : " [replaced]");
  });
  EXPECT_EQ(result,
            "\nCould not write $$ZOD.TMP: " + std::string(std::strerror(EFBIG)) + " [refused]");
  EXPECT_EQ(readFile("ZOD.COM"), image);
  EXPECT_FALSE(entryExists("$$ZOD.TMP"));
  EXPECT_FALSE(entryExists("ZOD.BAK"));
}

// Another program that writes into the working copy while the user is at the prompts
// would have its bytes put in the target's place with the record: the edit is refused,
// the copy deleted, the target untouched. A change inside the record is overwritten by it.
TEST_F(TargetFilesTest, ACopyChangedDuringThePromptsIsRefused) {
  struct Case {
    const char* name;
    std::function<void()> change;
    bool refused;
  };
  const auto writeAt = [](off_t offset, std::uint8_t byte) {
    const int fd = ::open("$$ZOD.TMP", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, &byte, 1, offset), 1);
    ::close(fd);
  };
  const Case cases[] = {
      {"a byte before the record", [&] { writeAt(0, 0xCC); }, true},
      {"the last byte", [&] { writeAt(1082, 0xCC); }, true},
      {"a byte past the end", [&] { writeAt(1083, 0xCC); }, true},
      {"cut short", [] { ASSERT_EQ(::truncate("$$ZOD.TMP", 1000), 0); }, true},
      {"inside the record", [&] { writeAt(120, 0xCC); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove("ZOD.BAK");
    const Bytes image = sampleImage(1083, 27);
    writeFile("ZOD.COM", image);
    TargetFiles files;
    ASSERT_TRUE(opens(files, "ZOD.COM"));
    ASSERT_TRUE(files.makeWorkingCopy().ok());
    config::ConfigRecord record;
    ASSERT_TRUE(succeeded(files.readConfigRecord(record)));
    c.change();
    const auto written = files.writeConfigRecord(editedRecord(record));
    if (!c.refused) {
      EXPECT_TRUE(succeeded(written)) << consoleLine(written);
      ReplaceOutcome outcome{};
      (void)captureStdout([&] { outcome = files.replaceTarget(); });
      EXPECT_EQ(outcome, ReplaceOutcome::Replaced);
      EXPECT_EQ(readFile("ZOD.BAK"), image);
      continue;
    }
    EXPECT_EQ(consoleLine(written),
              "\nCannot replace ZOD.COM: another program changed $$ZOD.TMP while it was being "
              "edited; nothing was changed");
    EXPECT_EQ(readFile("ZOD.COM"), image);
    EXPECT_FALSE(entryExists("$$ZOD.TMP"));
    EXPECT_FALSE(entryExists("ZOD.BAK"));
  }
}

// Faults a disk or a file system can produce, injected at one step of a run. Whatever
// fails, the target holds the original or the complete edited image, "ZOD.BAK" holds
// the original whenever the target does not, and no working copy is left behind.
TEST_F(TargetFilesTest, InjectedFaultsNeverCostTheTarget) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "system call numbers of the fault filter are those of x86-64";
#else
  enum class Step { Copy, Read, Write, Replace };
  struct Fault {
    long systemCall;
    int error;
    // Only renameat2's calls with one of these flags fail, when not 0.
    std::uint32_t renameFlags = 0;
  };
  enum class Backup { None, Original, Older };
  struct Case {
    const char* name;
    Step step;  // the faults apply from this step on
    std::vector<Fault> faults;
    std::string summary;
    bool targetIsEdited;
    Backup backup;
    bool isCopyLeft = false;
    bool hasOlderBackup = false;
    // $$ZOD.TMP holds the previous file rather than the edited one, and the record that
    // lets the next run make it the backup stays.
    bool isPreviousInCopy = false;
  };
  const std::string renamed = "\nOriginal file ZOD.COM has been renamed to ZOD.BAK";
  const Case cases[] = {
      {"no hard links (FAT)",
       Step::Replace,
       {{SYS_linkat, EPERM}},
       "replaced" + renamed,
       true,
       Backup::Original},
      {"no hard links, no exchange of names",
       Step::Replace,
       {{SYS_linkat, EPERM}, {SYS_renameat2, EINVAL, RENAME_EXCHANGE}},
       "replaced" + renamed,
       true,
       Backup::Original},
      {"no hard links, the exchange fails",
       Step::Replace,
       {{SYS_linkat, EPERM}, {SYS_renameat2, EIO, RENAME_EXCHANGE}},
       "backup refused\nCould not create ZOD.COM file.",
       false,
       Backup::None},
      {"exchanged, the previous file cannot take the backup's name",
       Step::Replace,
       {{SYS_linkat, EPERM}, {SYS_renameat2, EIO, RENAME_NOREPLACE}},
       std::string("backup unnamed\nZOD.COM holds the edited file, but the previous one could "
                   "not be renamed from $$ZOD.TMP to ZOD.BAK: ") +
           std::strerror(EIO),
       true,
       Backup::None,
       true,
       false,
       true},
      {"no hard links, no RENAME_NOREPLACE",
       Step::Replace,
       {{SYS_linkat, EPERM}, {SYS_renameat2, EINVAL}},
       "replaced" + renamed,
       true,
       Backup::Original},
      // The older backup survives its deletion and must not be overwritten by a rename;
      // the copy cannot be deleted either, and the console says so.
      {"older backup cannot be deleted",
       Step::Replace,
       {{SYS_linkat, EPERM}, {SYS_renameat2, EINVAL}, {SYS_unlink, EPERM}},
       std::string("backup refused\nCould not create ZOD.COM file.\nCould not delete $$ZOD.TMP: ") +
           std::strerror(EPERM),
       false,
       Backup::Older,
       true,
       true},
      {"backup on another drive",
       Step::Replace,
       {{SYS_linkat, EXDEV}, {SYS_renameat2, EXDEV}},
       "backup refused\nCould not create ZOD.COM file.",
       false,
       Backup::None},
      {"link refused outright",
       Step::Replace,
       {{SYS_linkat, EACCES}},
       "backup refused\nCould not create ZOD.COM file.",
       false,
       Backup::None},
      // The older backup is deleted before the target is asked to take its name.
      {"link refused, older backup already deleted",
       Step::Replace,
       {{SYS_linkat, EACCES}},
       "backup refused\nCould not create ZOD.COM file.",
       false,
       Backup::None,
       false,
       true},
      {"directory sync fails",
       Step::Replace,
       {{SYS_fsync, EIO}},
       "not synced" + renamed + "\nCould not flush directory . to disk: " + std::strerror(EIO),
       true,
       Backup::Original},
      // The backup link is taken back and the copy deleted: nothing has changed.
      {"final rename fails",
       Step::Replace,
       {{SYS_rename, EIO}},
       std::string("final rename failed\nCould not rename $$ZOD.TMP to ZOD.COM: ") +
           std::strerror(EIO) + "; ZOD.COM is unchanged",
       false,
       Backup::None},
      {"final rename fails, the backup link cannot be taken back",
       Step::Replace,
       {{SYS_rename, EIO}, {SYS_unlink, EPERM}},
       std::string("final rename failed\nCould not rename $$ZOD.TMP to ZOD.COM: ") +
           std::strerror(EIO) + "; the previous file is in ZOD.BAK, the edited one in $$ZOD.TMP",
       false,
       Backup::Original,
       true},
      {"final rename fails without hard links or an exchange",
       Step::Replace,
       {{SYS_linkat, EPERM}, {SYS_renameat2, EINVAL, RENAME_EXCHANGE}, {SYS_rename, EIO}},
       std::string("final rename failed\nCould not rename $$ZOD.TMP to ZOD.COM: ") +
           std::strerror(EIO) + "; ZOD.COM is unchanged",
       false,
       Backup::None},
      {"copy flush fails",
       Step::Write,
       {{SYS_fsync, EIO}},
       std::string("write: \nCould not write $$ZOD.TMP: ") + std::strerror(EIO),
       false,
       Backup::None},
      {"copy flush fails, copy cannot be deleted",
       Step::Write,
       {{SYS_fsync, EIO}, {SYS_unlink, EPERM}},
       std::string("write: \nCould not write $$ZOD.TMP: ") + std::strerror(EIO) +
           "; $$ZOD.TMP could not be deleted either: " + std::strerror(EPERM),
       false,
       Backup::None,
       true},
      {"copy close fails",
       Step::Write,
       {{SYS_close, EIO}},
       std::string("write: \nCould not write $$ZOD.TMP: ") + std::strerror(EIO),
       false,
       Backup::None},
      {"record read fails",
       Step::Read,
       {{SYS_pread64, EIO}},
       std::string("read: \nCould not read $$ZOD.TMP: ") + std::strerror(EIO),
       false,
       Backup::None},
      {"target read fails",
       Step::Copy,
       {{SYS_read, EIO}},
       std::string("copy: \nCould not read ZOD.COM: ") + std::strerror(EIO),
       false,
       Backup::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* old : {"ZOD.BAK", "$$ZOD.TMP", "$$ZOD.RPL"}) fs::remove(old);
    const Bytes image = sampleImage(1083, 15);
    writeFile("ZOD.COM", image);
    const Bytes older = {'o', 'l', 'd'};
    if (c.hasOlderBackup) writeFile("ZOD.BAK", older);
    const std::string summary = inChild([&] {
      auto inject = [&](Step step) {
        if (step == c.step)
          for (const auto& fault : c.faults)
            if (!(fault.renameFlags == 0 ? failSystemCall(fault.systemCall, fault.error)
                                         : failSystemCallWithFlags(fault.systemCall, 4,
                                                                   fault.renameFlags, fault.error)))
              return false;
        return true;
      };
      TargetFiles files;
      if (!opens(files, "ZOD.COM")) return std::string("not opened");
      if (!inject(Step::Copy)) return std::string("SKIP: no seccomp filter");
      const auto copied = files.makeWorkingCopy();
      if (!copied.ok()) return "copy: " + consoleLine(copied.failure());
      config::ConfigRecord record;
      if (!inject(Step::Read)) return std::string("SKIP: no seccomp filter");
      if (const auto read = files.readConfigRecord(record)) return "read: " + consoleLine(read);
      if (!inject(Step::Write)) return std::string("SKIP: no seccomp filter");
      if (const auto written = files.writeConfigRecord(editedRecord(record)))
        return "write: " + consoleLine(written);
      // Output goes to a file opened before the faults, which may include close().
      FILE* sink = std::tmpfile();
      std::fflush(stdout);
      ::dup2(::fileno(sink), STDOUT_FILENO);
      if (!inject(Step::Replace)) return std::string("SKIP: no seccomp filter");
      const auto outcome = files.replaceTarget();
      std::fflush(stdout);
      std::string text;
      std::rewind(sink);
      for (int ch; (ch = std::fgetc(sink)) != EOF;) text += static_cast<char>(ch);
      switch (outcome) {
        case ReplaceOutcome::Replaced:
          return "replaced" + text;
        case ReplaceOutcome::BackupRefused:
          return "backup refused" + text;
        case ReplaceOutcome::Refused:
          return "refused" + text;
        case ReplaceOutcome::FinalRenameFailed:
          return "final rename failed" + text;
        case ReplaceOutcome::NotSynced:
          return "not synced" + text;
        case ReplaceOutcome::BackupUnnamed:
          return "backup unnamed" + text;
        case ReplaceOutcome::Interrupted:
          return "interrupted" + text;
      }
      return std::string("unknown outcome");
    });
    if (summary.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << summary.substr(6);
    EXPECT_EQ(summary, c.summary);
    const Bytes editedImage = withRecord(image, editedRecord(recordOf(image)));
    EXPECT_EQ(readFile("ZOD.COM"), c.targetIsEdited ? editedImage : image);
    EXPECT_EQ(entryExists("ZOD.BAK"), c.backup != Backup::None);
    if (c.backup != Backup::None) {
      EXPECT_EQ(readFile("ZOD.BAK"), c.backup == Backup::Older ? older : image);
    }
    EXPECT_EQ(entryExists("$$ZOD.TMP"), c.isCopyLeft);
    if (c.isCopyLeft) {
      EXPECT_EQ(readFile("$$ZOD.TMP"), c.isPreviousInCopy ? image : editedImage);
    }
    // Where nothing can be deleted the record stays too; the next run drops it, as the
    // target still has its name.
    if (!c.isCopyLeft || c.isPreviousInCopy) {
      EXPECT_EQ(entryExists("$$ZOD.RPL"), c.isPreviousInCopy);
    }
  }
#endif
}

// --- Other runs, links and names -----------------------------------------------------------

// Another run's lock, held through a descriptor of its own (flock() locks belong to the
// open file, so this process can stand in for the other run).
class HeldLock {
 public:
  explicit HeldLock(const char* path) : fd_(::open(path, O_RDONLY | O_CLOEXEC)) {
    locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~HeldLock() { release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  [[nodiscard]] bool locked() const { return locked_; }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool locked_ = false;
};

// Whether a lock on `path` could be taken now (and is let go again at once).
bool isFree(const char* path) {
  const HeldLock probe(path);
  return probe.locked();
}

// A run that finds the current directory or the target locked by another waits for it,
// up to the time it was given, and then gives up before anything is created or deleted:
// a stale copy and an older backup stay as they are.
TEST_F(TargetFilesTest, LockedDirectoryOrTargetIsWaitedForThenRefused) {
  struct Case {
    const char* name;
    const char* locked;
    std::chrono::milliseconds wait;
    const char* line;
  };
  const Case cases[] = {
      {"directory, no wait", ".", std::chrono::milliseconds{0},
       "\nCannot edit ZOD.COM: another razereze run is working in this directory"},
      {"target, no wait", "ZOD.COM", std::chrono::milliseconds{0},
       "\nCannot edit ZOD.COM: another razereze run is editing it"},
      {"directory, waited", ".", std::chrono::milliseconds{300},
       "\nCannot edit ZOD.COM: another razereze run is working in this directory"},
      {"target, waited", "ZOD.COM", std::chrono::milliseconds{300},
       "\nCannot edit ZOD.COM: another razereze run is editing it"},
  };
  const Bytes image = sampleImage(1083, 20);
  writeFile("ZOD.COM", image);
  writeFile("$$ZOD.TMP", {'s', 't', 'a', 'l', 'e'});
  writeFile("ZOD.BAK", {'o', 'l', 'd'});
  const auto before = listing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HeldLock other(c.locked);
    ASSERT_TRUE(other.locked());
    TargetFiles files;
    ASSERT_TRUE(opens(files, "ZOD.COM"));
    const auto start = std::chrono::steady_clock::now();
    const auto copied = files.makeWorkingCopy(c.wait);
    EXPECT_GE(std::chrono::steady_clock::now() - start, c.wait);
    EXPECT_EQ(consoleLine(copied.failure()), c.line);
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(readFile("$$ZOD.TMP"), (Bytes{'s', 't', 'a', 'l', 'e'}));
    EXPECT_EQ(readFile("ZOD.BAK"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(readFile("ZOD.COM"), image);
  }
}

// The locks are held from the copy until the replacement or the discard has ended, and
// a run that waits goes on as soon as the other lets go.
TEST_F(TargetFilesTest, LocksAreHeldForTheWholeEditAndAWaitingRunGoesOnWhenTheyAreFree) {
  writeFile("ZOD.COM", sampleImage(1083, 21));
  for (const bool replaces : {true, false}) {
    SCOPED_TRACE(replaces ? "replaced" : "discarded");
    TargetFiles files;
    ASSERT_TRUE(opens(files, "ZOD.COM"));
    ASSERT_TRUE(files.makeWorkingCopy().ok());
    EXPECT_FALSE(isFree("."));
    EXPECT_FALSE(isFree("ZOD.COM"));
    config::ConfigRecord record;
    ASSERT_TRUE(succeeded(files.readConfigRecord(record)));
    if (replaces) {
      ASSERT_TRUE(succeeded(files.writeConfigRecord(editedRecord(record))));
      EXPECT_FALSE(isFree("."));
      ReplaceOutcome outcome{};
      (void)captureStdout([&] { outcome = files.replaceTarget(); });
      EXPECT_EQ(outcome, ReplaceOutcome::Replaced);
    } else {
      ASSERT_TRUE(succeeded(files.discardWorkingCopy()));
    }
    EXPECT_TRUE(isFree("."));
    EXPECT_TRUE(isFree("ZOD.BAK"));
    EXPECT_TRUE(isFree("ZOD.COM"));
  }

  auto other = std::make_unique<HeldLock>(".");
  ASSERT_TRUE(other->locked());
  std::thread releaser([&other] {
    std::this_thread::sleep_for(std::chrono::milliseconds{100});
    other->release();
  });
  TargetFiles files;
  ASSERT_TRUE(opens(files, "ZOD.COM"));
  const auto copied = files.makeWorkingCopy(std::chrono::seconds{10});
  releaser.join();
  EXPECT_TRUE(copied.ok()) << consoleLine(copied.failure());
  EXPECT_TRUE(succeeded(files.discardWorkingCopy()));
}

// The file opened may be replaced under its name before its lock is taken (by the run
// that held the lock): the file now at the name is the one copied.
TEST_F(TargetFilesTest, TargetReplacedBeforeItsLockIsOpenedAgain) {
  const Bytes first = sampleImage(1083, 22);
  const Bytes second = sampleImage(1083, 23);
  writeFile("ZOD.COM", first);
  TargetFiles files;
  ASSERT_TRUE(opens(files, "ZOD.COM"));
  writeFile("NEW.COM", second);
  ASSERT_EQ(::chmod("NEW.COM", 0640), 0);
  ASSERT_EQ(::rename("NEW.COM", "ZOD.COM"), 0);
  const auto copied = files.makeWorkingCopy();
  ASSERT_TRUE(copied.ok()) << consoleLine(copied.failure());
  EXPECT_EQ(readFile("$$ZOD.TMP"), second);
  struct stat copy {};
  ASSERT_EQ(::lstat("$$ZOD.TMP", &copy), 0);
  EXPECT_EQ(copied->copyDevice, copy.st_dev);
  EXPECT_EQ(copied->copyInode, copy.st_ino);
  config::ConfigRecord record;
  ASSERT_TRUE(succeeded(files.readConfigRecord(record)));
  const auto edited = editedRecord(record);
  ASSERT_TRUE(succeeded(files.writeConfigRecord(edited)));
  ReplaceOutcome outcome{};
  (void)captureStdout([&] { outcome = files.replaceTarget(); });
  EXPECT_EQ(outcome, ReplaceOutcome::Replaced);
  EXPECT_EQ(readFile("ZOD.COM"), withRecord(second, edited));
  EXPECT_EQ(readFile("ZOD.BAK"), second);
  EXPECT_EQ(permissionBits("ZOD.COM"), 0640u);
}

// A file system that keeps no locks is said so once and the run goes on; a lock that
// fails for another reason ends the run before anything is created.
TEST_F(TargetFilesTest, LockFailuresAreNamed) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "system call numbers of the fault filter are those of x86-64";
#else
  struct Case {
    const char* name;
    int error;
    std::string summary;
  };
  const Case cases[] = {
      {"no locks (ENOLCK)", ENOLCK,
       std::string("copied; cannot lock the current directory (") + std::strerror(ENOLCK) +
           "); going on without keeping other razereze runs out"},
      {"no locks (EOPNOTSUPP)", EOPNOTSUPP,
       std::string("copied; cannot lock the current directory (") + std::strerror(EOPNOTSUPP) +
           "); going on without keeping other razereze runs out"},
      {"lock fails", EIO,
       std::string("\nCannot edit ZOD.COM: the current directory cannot be locked: ") +
           std::strerror(EIO)},
  };
  const Bytes image = sampleImage(1083, 24);
  writeFile("ZOD.COM", image);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string summary = inChild([&] {
      TargetFiles files;
      if (!opens(files, "ZOD.COM")) return std::string("not opened");
      if (!failSystemCall(SYS_flock, c.error)) return std::string("SKIP: no seccomp filter");
      const auto copied = files.makeWorkingCopy();
      const bool isCopy = readFile("$$ZOD.TMP") == readFile("ZOD.COM");
      if (!succeeded(files.discardWorkingCopy())) return std::string("not discarded");
      std::string notice;
      for (const auto& said : files.takeNotices()) notice += said.message;
      return copied.ok() ? (isCopy ? "copied; " : "no copy; ") + notice
                         : consoleLine(copied.failure()) + notice;
    });
    if (summary.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << summary.substr(6);
    EXPECT_EQ(summary, c.summary);
    EXPECT_EQ(listing(), std::set<std::string>{"ZOD.COM"});
  }
#endif
}

// An older backup that is a symbolic link is the link itself: it is deleted whatever it
// leads to (a read-only file stays as it is, untouched), and the backup takes its name.
TEST_F(TargetFilesTest, OlderBackupThatIsASymbolicLinkGoesWithoutItsFile) {
  for (const bool isDangling : {false, true}) {
    SCOPED_TRACE(isDangling ? "dangling" : "to a read-only file");
    for (const char* old : {"ZOD.BAK", "$$ZOD.TMP", "victim.txt"}) fs::remove(old);
    const Bytes victim = {'k', 'e', 'e', 'p'};
    if (!isDangling) {
      writeFile("victim.txt", victim);
      ASSERT_EQ(::chmod("victim.txt", 0444), 0);
    }
    ASSERT_EQ(::symlink("victim.txt", "ZOD.BAK"), 0);
    const Bytes image = sampleImage(1083, 27);
    writeFile("ZOD.COM", image);

    const Run run = runEdit("ZOD.COM");

    EXPECT_EQ(run.outcome, ReplaceOutcome::Replaced) << run.output;
    struct stat backup {};
    ASSERT_EQ(::lstat("ZOD.BAK", &backup), 0);
    EXPECT_TRUE(S_ISREG(backup.st_mode));
    EXPECT_EQ(readFile("ZOD.BAK"), image);
    EXPECT_EQ(readFile("victim.txt"), isDangling ? std::nullopt : std::optional<Bytes>(victim));
    ::chmod("victim.txt", 0644);
  }
}

// Before the older backup is deleted: a replacement that cannot go through leaves the
// target and "ZOD.BAK" as they are and deletes the copy.
TEST_F(TargetFilesTest, ReplacementThatCannotGoThroughKeepsTheOlderBackup) {
  struct Case {
    const char* name;
    std::function<void()> afterCopy;  // what happens while the user is at the prompts
    ReplaceOutcome outcome;
    std::string output;
  };
  const Bytes image = sampleImage(1083, 25);
  const Bytes stranger = sampleImage(1083, 26);
  const Case cases[] = {
      {"ZOD.BAK marked read-only", [] { ASSERT_EQ(::chmod("ZOD.BAK", 0444), 0); },
       ReplaceOutcome::BackupRefused, "\nCould not create ZOD.COM file."},
      {"target deleted", [] { ASSERT_EQ(::unlink("ZOD.COM"), 0); }, ReplaceOutcome::BackupRefused,
       "\nCould not create ZOD.COM file."},
      {"target replaced by another program",
       [&stranger] {
         writeFile("NEW.COM", stranger);
         ASSERT_EQ(::rename("NEW.COM", "ZOD.COM"), 0);
       },
       ReplaceOutcome::Refused,
       "\nCannot replace ZOD.COM: another program replaced it after it was copied; nothing was "
       "changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove("ZOD.BAK");
    writeFile("ZOD.COM", image);
    const Bytes older = {'o', 'l', 'd'};
    writeFile("ZOD.BAK", older);
    TargetFiles files;
    ASSERT_TRUE(opens(files, "ZOD.COM"));
    ASSERT_TRUE(files.makeWorkingCopy().ok());
    config::ConfigRecord record;
    ASSERT_TRUE(succeeded(files.readConfigRecord(record)));
    ASSERT_TRUE(succeeded(files.writeConfigRecord(editedRecord(record))));
    const auto target = readFile("ZOD.COM");
    c.afterCopy();
    const auto targetBefore = readFile("ZOD.COM");
    ReplaceOutcome outcome{};
    const std::string output = captureStdout([&] { outcome = files.replaceTarget(); });
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(readFile("ZOD.BAK"), older);
    EXPECT_EQ(readFile("ZOD.COM"), targetBefore);
    EXPECT_FALSE(entryExists("$$ZOD.TMP"));
    ::chmod("ZOD.BAK", 0644);
  }
}

// A directory on another file system than the current one (tmpfs in /dev/shm, or one
// mounted for the test): the copy could not be renamed there.
TEST_F(TargetFilesTest, TargetOnAnotherFileSystemIsRefusedBeforeTheBackupGoes) {
  struct stat here {
  }, shm{};
  ASSERT_EQ(::stat(".", &here), 0);
  if (::stat("/dev/shm", &shm) != 0 || shm.st_dev == here.st_dev || ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "/dev/shm is not a writable directory on another file system than "
                 << directory_;
  const support::TemporaryDirectory elsewhere{"other-fs"};
  const std::string otherDirectory = "/dev/shm/" + elsewhere.path().filename().string();
  ASSERT_EQ(::mkdir(otherDirectory.c_str(), 0700), 0);
  struct RemoveAtEnd {
    std::string path;
    ~RemoveAtEnd() { fs::remove_all(path); }
  } removeAtEnd{otherDirectory};
  const std::string target = otherDirectory + "/ZOD.COM";
  const Bytes image = sampleImage(1083, 27);
  const Bytes older = {'o', 'l', 'd'};
  writeFile(target, image);
  writeFile("ZOD.BAK", older);
  // Reached directly, and through a link in the current directory.
  ASSERT_EQ(::symlink(target.c_str(), "LINK.COM"), 0);
  for (const std::string& name : {target, std::string("LINK.COM")}) {
    SCOPED_TRACE(name);
    TargetFiles files;
    ASSERT_TRUE(opens(files, name));
    ASSERT_TRUE(files.makeWorkingCopy().ok());
    config::ConfigRecord record;
    ASSERT_TRUE(succeeded(files.readConfigRecord(record)));
    ASSERT_TRUE(succeeded(files.writeConfigRecord(editedRecord(record))));
    ReplaceOutcome outcome{};
    const std::string output = captureStdout([&] { outcome = files.replaceTarget(); });
    EXPECT_EQ(outcome, ReplaceOutcome::Refused);
    EXPECT_EQ(
        output,
        "\nCannot replace " + name +
            ": it is on another file system than the current directory, which holds $$ZOD.TMP and "
            "ZOD.BAK; nothing was changed");
    EXPECT_EQ(readFile(target), image);
    EXPECT_EQ(readFile("ZOD.BAK"), older);
    EXPECT_FALSE(entryExists("$$ZOD.TMP"));
  }
}

// A symbolic link is edited through: the file it names is copied, backed up and
// replaced, the link stays the same link, and the lines keep the name as given.
TEST_F(TargetFilesTest, SymbolicLinkTargetIsEditedThrough) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it holds
    std::string asked;
    std::string file;  // the file that the links lead to
  };
  const Case cases[] = {
      {"relative link into another directory", {{"L.COM", "other/T.COM"}}, "L.COM", "other/T.COM"},
      {"link to a link", {{"L.COM", "other/T.COM"}, {"L2.COM", "L.COM"}}, "L2.COM", "other/T.COM"},
      {"link in a subdirectory, relative to it",
       {{"sub/L.COM", "../other/T.COM"}},
       "sub/L.COM",
       "other/T.COM"},
      {"absolute link", {{"A.COM", directory_ + "/other/T.COM"}}, "A.COM", "other/T.COM"},
      {"link in the current directory", {{"L.COM", "T.COM"}}, "L.COM", "T.COM"},
  };
  std::uint8_t seed = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* old : {"other", "sub", "L.COM", "L2.COM", "A.COM", "T.COM", "ZOD.BAK"})
      fs::remove_all(old);
    ASSERT_EQ(::mkdir("other", 0755), 0);
    ASSERT_EQ(::mkdir("sub", 0755), 0);
    const Bytes image = sampleImage(1083, seed++);
    writeFile(c.file, image);
    for (const auto& [link, holds] : c.links) ASSERT_EQ(::symlink(holds.c_str(), link.c_str()), 0);

    const Run run = runEdit(c.asked);

    EXPECT_EQ(run.outcome, ReplaceOutcome::Replaced);
    EXPECT_EQ(run.output, "\nOriginal file " + c.asked + " has been renamed to ZOD.BAK");
    EXPECT_EQ(readFile(c.file), withRecord(image, run.record));
    struct stat backup {};
    ASSERT_EQ(::lstat("ZOD.BAK", &backup), 0);
    EXPECT_TRUE(S_ISREG(backup.st_mode));
    EXPECT_EQ(readFile("ZOD.BAK"), image);
    for (const auto& [link, holds] : c.links) {
      std::error_code error;
      EXPECT_EQ(fs::read_symlink(link, error).string(), holds) << link;
    }
    EXPECT_FALSE(entryExists("$$ZOD.TMP"));
  }
}

TEST_F(TargetFilesTest, ConsoleShowsAFailureAsOneLineBelowTheScreen) {
  TargetFiles files;
  const auto failure = files.openTarget("MISSING.COM");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message.find('\n'), std::string::npos);
  EXPECT_EQ(captureStdout([&] { config::printFailure(*failure); }), consoleLine(failure));
}

// The lines go to the descriptor directly; what the stream of standard output still holds
// comes out before them, and the final line feed after them.
TEST_F(TargetFilesTest, ConsoleLinesKeepTheirPlaceAfterBufferedOutput) {
  const std::string output = captureStdout([] {
    std::fputs("held in the stream", stdout);
    config::printFailure({"first"});
    std::fputs(" then more", stdout);
    config::printFailure({"second"});
    config::endConsoleLines(config::FinalLineFeed::Always);
  });
  EXPECT_EQ(output, "held in the stream\nfirst then more\nsecond\n");
}

// Names with control characters reach the console escaped, in every line of a run.
TEST_F(TargetFilesTest, HostileNamesReachTheConsoleEscaped) {
  const std::string name = "A\x1b]0;owned\x07\n\x1b[2J.COM";
  const std::string shown = "A\\x1B]0;owned\\x07\\x0A\\x1B[2J.COM";
  writeFile(name, sampleImage(1083, 40));
  const Run replaced = runEdit(name);
  EXPECT_EQ(replaced.outcome, ReplaceOutcome::Replaced);
  EXPECT_EQ(replaced.output, "\nOriginal file " + shown + " has been renamed to ZOD.BAK");

  {
    const HeldLock other(name.c_str());
    TargetFiles files;
    ASSERT_TRUE(opens(files, name));
    EXPECT_EQ(consoleLine(files.makeWorkingCopy().failure()),
              "\nCannot edit " + shown + ": another razereze run is editing it");
  }

  const std::string missing = "M\x1b[31m.COM";
  writeFile(missing, sampleImage(1083, 41));
  const Run refused = runEdit(missing, [&missing] { ASSERT_EQ(::unlink(missing.c_str()), 0); });
  EXPECT_EQ(refused.outcome, ReplaceOutcome::BackupRefused);
  EXPECT_EQ(refused.output, "\nCould not create M\\x1B[31m.COM file.");
}

}  // namespace

namespace {

// The record a run without hard links leaves while names move; `copy`, when given, is the
// file whose identity it records as the edited copy's.
void writeIntentRecord(const std::string& target, const char* copy = nullptr) {
  std::string bytes = "razereze replacement\n" + target;
  bytes += '\0';
  if (copy != nullptr) {
    struct stat info {};
    ASSERT_EQ(::stat(copy, &info), 0);
    bytes += std::to_string(info.st_dev) + ' ' + std::to_string(info.st_ino) + '\n';
  }
  writeFile("$$ZOD.RPL", Bytes(bytes.begin(), bytes.end()));
}

}  // namespace

// The states a run killed inside its replacement leaves: the next run that edits puts the
// target back as it was, says so in one line, and goes on; ZOD.BAK then holds the target
// as it was before this run. A ZOD.BAK that is the target's own entry is never removed.
TEST_F(TargetFilesTest, WhatAnInterruptedReplacementLeftIsPutBack) {
  struct Case {
    const char* name;
    const char* target;                       // the run's FILE
    std::function<void(const Bytes&)> leave;  // given the target's bytes
    const char* interrupted;                  // the file the interrupted run edited
    std::string notice;                       // "" when nothing is to be said
  };
  const Case cases[] = {
      {"killed after the backup's link", "ZOD.COM",
       [](const Bytes& image) {
         writeFile("ZOD.COM", image);
         ASSERT_EQ(::link("ZOD.COM", "ZOD.BAK"), 0);
         writeFile("$$ZOD.TMP", sampleImage(1083, 41));
       },
       "ZOD.COM",
       "ZOD.BAK is a second name of ZOD.COM, as an interrupted run leaves it; it is removed, "
       "ZOD.COM is as it was"},
      {"the same, the target in a subdirectory", "sub/ZOD.COM",
       [](const Bytes& image) {
         writeFile("sub/ZOD.COM", image);
         ASSERT_EQ(::link("sub/ZOD.COM", "ZOD.BAK"), 0);
         writeFile("$$ZOD.TMP", sampleImage(1083, 41));
       },
       "sub/ZOD.COM",
       "ZOD.BAK is a second name of sub/ZOD.COM, as an interrupted run leaves it; it is "
       "removed, sub/ZOD.COM is as it was"},
      {"killed between the two renames", "ZOD.COM",
       [](const Bytes& image) {
         writeFile("ZOD.BAK", image);
         writeFile("$$ZOD.TMP", sampleImage(1083, 41));
         writeIntentRecord("ZOD.COM");
       },
       "ZOD.COM",
       "ZOD.COM is in ZOD.BAK, where an interrupted run moved it; it is back under its name, "
       "as it was"},
      {"the same, the target in a subdirectory", "sub/ZOD.COM",
       [](const Bytes& image) {
         writeFile("ZOD.BAK", image);
         writeIntentRecord("sub/ZOD.COM");
       },
       "sub/ZOD.COM",
       "sub/ZOD.COM is in ZOD.BAK, where an interrupted run moved it; it is back under its "
       "name, as it was"},
      // Another FILE's run must not delete the only copy of the interrupted one's.
      {"killed between the renames of another file", "OTHER.COM",
       [](const Bytes& image) {
         writeFile("OTHER.COM", image);
         writeFile("ZOD.BAK", sampleImage(1083, 42));
         writeIntentRecord("sub/ZOD.COM");
       },
       "sub/ZOD.COM",
       "sub/ZOD.COM is in ZOD.BAK, where an interrupted run moved it; it is back under its "
       "name, as it was"},
      {"killed after the record, before the names were exchanged", "ZOD.COM",
       [](const Bytes& image) {
         writeFile("ZOD.COM", image);
         writeFile("$$ZOD.TMP", sampleImage(1083, 41));
         writeIntentRecord("ZOD.COM", "$$ZOD.TMP");
       },
       "ZOD.COM", ""},
      // The edit is in place; the previous file becomes the backup the run was making.
      {"killed after the names were exchanged", "ZOD.COM",
       [](const Bytes& image) {
         writeFile("ZOD.COM", image);
         writeFile("$$ZOD.TMP", sampleImage(1083, 42));
         writeIntentRecord("ZOD.COM", "ZOD.COM");
       },
       "ZOD.COM",
       "ZOD.COM holds the edited file and $$ZOD.TMP the previous one, as an interrupted run "
       "left them; the previous one is now ZOD.BAK"},
      {"the same, the target in a subdirectory", "sub/ZOD.COM",
       [](const Bytes& image) {
         writeFile("sub/ZOD.COM", image);
         writeFile("$$ZOD.TMP", sampleImage(1083, 42));
         writeIntentRecord("sub/ZOD.COM", "sub/ZOD.COM");
       },
       "sub/ZOD.COM",
       "sub/ZOD.COM holds the edited file and $$ZOD.TMP the previous one, as an interrupted run "
       "left them; the previous one is now ZOD.BAK"},
      {"killed after the final rename", "ZOD.COM",
       [](const Bytes& image) {
         writeFile("ZOD.COM", image);
         writeFile("ZOD.BAK", sampleImage(1083, 42));
         writeIntentRecord("ZOD.COM");
       },
       "ZOD.COM", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* old : {"ZOD.COM", "OTHER.COM", "ZOD.BAK", "$$ZOD.TMP", "$$ZOD.RPL", "sub"})
      fs::remove_all(old);
    fs::create_directory("sub");
    const Bytes image = sampleImage(1083, 40);
    c.leave(image);
    const Bytes interruptedImage =
        std::string(c.interrupted) == c.target ? image : sampleImage(1083, 42);

    TargetFiles files;
    ASSERT_TRUE(opens(files, c.target));
    const auto copied = files.makeWorkingCopy();
    ASSERT_TRUE(copied.ok()) << consoleLine(copied.failure());
    EXPECT_EQ(recoveryLines(files), c.notice);
    EXPECT_FALSE(entryExists("$$ZOD.RPL"));
    if (std::string(c.interrupted) != c.target) {
      EXPECT_EQ(readFile(c.interrupted), interruptedImage);
    }
    config::ConfigRecord record;
    ASSERT_TRUE(succeeded(files.readConfigRecord(record)));
    ASSERT_TRUE(succeeded(files.writeConfigRecord(editedRecord(record))));
    ReplaceOutcome outcome{};
    (void)captureStdout([&] { outcome = files.replaceTarget(); });
    EXPECT_EQ(outcome, ReplaceOutcome::Replaced);
    EXPECT_EQ(readFile(c.target), withRecord(image, editedRecord(recordOf(image))));
    EXPECT_EQ(readFile("ZOD.BAK"), image);
    EXPECT_FALSE(entryExists("$$ZOD.TMP"));
  }
}

// In a directory others may write, anyone may leave a record and a ZOD.BAK of their own:
// a record this user's runs did not write is never acted on (acting on it would move the
// planted file to the path it names, with this run's rights), and the run says so.
TEST_F(TargetFilesTest, ARecordThisUserDidNotWriteMovesNothing) {
  struct Case {
    const char* name;
    std::function<bool()> plant;  // false: cannot be made here
  };
  const Case cases[] = {
      {"another user's", [] { return support::giveToChild("$$ZOD.RPL") && ::geteuid() == 0; }},
      {"writable by others", [] { return ::chmod("$$ZOD.RPL", 0666) == 0; }},
      {"a symbolic link to one",
       [] {
         return ::rename("$$ZOD.RPL", "sub/REAL.RPL") == 0 &&
                ::symlink("sub/REAL.RPL", "$$ZOD.RPL") == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* old : {"ZOD.COM", "ZOD.BAK", "$$ZOD.TMP", "$$ZOD.RPL", "sub"})
      fs::remove_all(old);
    fs::create_directory("sub");
    const Bytes image = sampleImage(1083, 40);
    writeFile("ZOD.COM", image);
    writeFile("ZOD.BAK", sampleImage(1083, 43));  // the planted file
    writeIntentRecord("sub/PLANTED");
    ::chmod("$$ZOD.RPL", 0600);
    if (!c.plant()) continue;  // another user's needs root

    TargetFiles files;
    ASSERT_TRUE(opens(files, "ZOD.COM"));
    const auto copied = files.makeWorkingCopy();
    ASSERT_TRUE(copied.ok()) << consoleLine(copied.failure());
    const std::vector<config::Failure> notices = files.takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices.front().message.find("$$ZOD.RPL is not a record"), std::string::npos)
        << notices.front().message;
    EXPECT_FALSE(entryExists("sub/PLANTED"));
    EXPECT_TRUE(entryExists("$$ZOD.RPL"));
    EXPECT_TRUE(succeeded(files.discardWorkingCopy()));
  }
}

// A ZOD.BAK that is the file the run was asked to edit, or a second name of it while the
// file system keeps no locks, stays: the run refuses as it always did. (A second name
// without an edited copy beside it is refused too: see the name resolution's tests.)
TEST_F(TargetFilesTest, ABackupThatIsTheTargetItselfIsNotTakenForALeftover) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "system call numbers of the fault filter are those of x86-64";
#else
  struct Case {
    const char* name;
    const char* target;
    bool locksRefused;
    std::string summary;
  };
  const Case cases[] = {
      {"a symbolic link to ZOD.BAK", "LINK.COM", false, "\nRefusing LINK.COM: "},
      {"ZOD.BAK under another spelling", "zod.bak", false, "\nRefusing zod.bak: "},
      {"a second name without locks", "ZOD.COM", true,
       "ZOD.BAK is a second name of ZOD.COM, as an interrupted run leaves it; it is left while "
       "other runs cannot be kept out\nRefusing ZOD.COM: "},
  };
  const Bytes image = sampleImage(1083, 43);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* old : {"ZOD.COM", "ZOD.BAK", "zod.bak", "LINK.COM", "$$ZOD.TMP"})
      fs::remove(old);
    writeFile("ZOD.BAK", image);
    writeFile("$$ZOD.TMP", sampleImage(1083, 44));
    ASSERT_EQ(::link("ZOD.BAK", "ZOD.COM"), 0);
    ASSERT_EQ(::symlink("ZOD.BAK", "LINK.COM"), 0);
    ASSERT_EQ(::link("ZOD.BAK", "zod.bak"), 0);
    const std::string summary = inChild([&] {
      TargetFiles files;
      if (!opens(files, c.target)) return std::string("not opened");
      if (c.locksRefused && !failSystemCall(SYS_flock, ENOLCK))
        return std::string("SKIP: no seccomp filter");
      const auto copied = files.makeWorkingCopy();
      return recoveryLines(files) + consoleLine(copied.failure());
    });
    if (summary.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << summary.substr(6);
    EXPECT_EQ(summary.substr(0, c.summary.size()), c.summary) << summary;
    EXPECT_EQ(readFile("ZOD.BAK"), image);
  }
#endif
}

// Names exchanged by a run that was interrupted before the previous file, now under the
// copy's name, became ZOD.BAK: where locks are refused nothing is finished, and that file
// is not removed as a leftover copy either; the edit stops.
TEST_F(TargetFilesTest, APreviousFileUnderTheCopysNameIsNotTakenForALeftover) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "system call numbers of the fault filter are those of x86-64";
#else
  for (const char* old : {"ZOD.COM", "ZOD.BAK", "$$ZOD.TMP", "$$ZOD.RPL"}) fs::remove(old);
  const Bytes previous = sampleImage(1083, 45);
  writeFile("ZOD.COM", sampleImage(1083, 46));
  writeFile("$$ZOD.TMP", previous);
  writeIntentRecord("ZOD.COM", "ZOD.COM");
  const std::string summary = inChild([&] {
    TargetFiles files;
    if (!opens(files, "ZOD.COM")) return std::string("not opened");
    if (!failSystemCall(SYS_flock, ENOLCK)) return std::string("SKIP: no seccomp filter");
    const auto copied = files.makeWorkingCopy();
    return recoveryLines(files) + consoleLine(copied.failure());
  });
  if (summary.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << summary.substr(6);
  EXPECT_EQ(summary,
            "ZOD.COM holds the edited file and $$ZOD.TMP the previous one, as an interrupted run "
            "left them; they are left while other runs cannot be kept out\nCannot edit ZOD.COM: "
            "$$ZOD.TMP holds the previous file of an interrupted run");
  EXPECT_EQ(readFile("$$ZOD.TMP"), previous);
  EXPECT_TRUE(entryExists("$$ZOD.RPL"));
#endif
}
