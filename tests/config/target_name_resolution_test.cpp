#include "config/target_name_resolution.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/target_files.h"
#include "support/byte_files.h"
#include "support/scratch_directory.h"

// Which file a name means and whether it may be edited, as TargetFiles opens it: the
// resolution of the name, the checks of the open and the collisions with the files the
// edit makes.
namespace {

namespace fs = std::filesystem;
using config::TargetFiles;
using support::Bytes;
using support::listing;
using support::readFile;
using support::writeFile;

Bytes targetImage(std::uint8_t seed = 0) {
  return support::patternedBytes(config::TargetImageSize, 7, seed);
}

// The iterator's own descriptor is counted too, so the number is useful for comparing two calls,
// not as an absolute count.
std::size_t openDescriptorCount() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

bool succeeded(const std::optional<config::Failure>& failure) { return !failure; }

bool opens(TargetFiles& files, const std::string& name) {
  return succeeded(files.openTarget(name));
}

// A failure as the console shows it (see the target files' console test), or nothing.
std::string consoleLine(const std::optional<config::Failure>& failure) {
  // The newline goes in front of the message, so a refusal reads "\nRefusing ..." and searches for
  // a further newline must start at index 1.
  return failure ? "\n" + failure->message : "";
}

// Each test in a fresh current directory.
class TargetNameResolutionTest : public ::testing::Test {
 protected:
  // Declared before directory_, whose initialiser reads scratch_.path().
  const support::ScratchDirectory scratch_{"name-resolution"};
  const std::string directory_ = scratch_.path().string();
};

TEST_F(TargetNameResolutionTest, OpenTargetRefusesWhatIsNotAnOpenableRegularFile) {
  // Three spellings of one name: "ZOD.cOm" equals none of them exactly and matches each when case
  // is ignored, so there is no single file to pick.
  writeFile("ZOD.COM", targetImage());
  writeFile("Zod.com", targetImage());
  writeFile("zod.COM", targetImage());
  ASSERT_EQ(::mkdir("adir", 0755), 0);
  ASSERT_EQ(::mkfifo("pipe", 0644), 0);
  ASSERT_EQ(::mkdir("sub", 0755), 0);
  writeFile("sub/zod.com", targetImage());
  struct Case {
    const char* name;
    std::string path;
  };
  // The length 9 in the NUL case is needed: without it the string would end at the NUL and name
  // the existing ZOD.COM.
  std::vector<Case> cases = {
      {"missing", "NOPE.COM"},
      {"empty", ""},
      {"spaces only", "      "},
      {"embedded NUL", std::string("ZOD.COM\0x", 9)},
      {"directory", "adir"},
      {"FIFO", "pipe"},
      {"endless device", "/dev/zero"},
      {"null device", "/dev/null"},
      {"two entries match ignoring case", "ZOD.cOm"},
      {"directory part is not folded", "SUB/zod.com"},
      {"trailing slash", "sub/"},
  };
  // The terminal's name can be used once grantpt and unlockpt have succeeded; where no terminal is
  // to be had, the case is left out. O_NOCTTY keeps it from becoming the controlling terminal of
  // the test.
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal >= 0 && ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0)
    cases.push_back({"terminal", ::ptsname(terminal)});

  const auto before = listing();
  // Counted after the terminal is opened, so that its descriptor belongs to the baseline.
  const auto descriptors = openDescriptorCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TargetFiles files;
    const auto opened = files.openTarget(c.path);
    EXPECT_FALSE(succeeded(opened));
    EXPECT_EQ(files.name(), config::resolveTargetName(c.path))
        << "the name tried, for the line that says so";
    // Checked while files is still alive: a refused file must be closed by openTarget itself, not
    // later by the destructor.
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_FALSE(files.makeWorkingCopy().ok());
  }
  EXPECT_EQ(listing(), before);
  if (terminal >= 0) ::close(terminal);
}

TEST_F(TargetNameResolutionTest, OpenTargetReportsTheNameItOpened) {
  ASSERT_EQ(::mkdir("sub", 0755), 0);
  writeFile("EXACT.COM", targetImage());
  writeFile("exact.com", targetImage());
  writeFile("lower.com", targetImage());
  writeFile("sub/Mixed.Com", targetImage());
  struct Case {
    std::string asked;
    std::string opened;
  };
  // An exact match wins over one that ignores case, so EXACT.COM and exact.com can stand side by
  // side. Folding changes the last part alone, and the reported name keeps the directory part as
  // it was typed.
  const Case cases[] = {
      {"EXACT.COM", "EXACT.COM"},
      {"exact.com", "exact.com"},
      {"LOWER.COM", "lower.com"},
      {"./LOWER.COM", "./lower.com"},
      {"sub/MIXED.COM", "sub/Mixed.Com"},
      {directory_ + "/sub/mixed.com", directory_ + "/sub/Mixed.Com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    TargetFiles files;
    EXPECT_TRUE(opens(files, c.asked));
    EXPECT_EQ(files.name(), c.opened);
  }
}

TEST_F(TargetNameResolutionTest, TargetThatIsTheCopyOrTheBackupIsRefusedUntouched) {
  ASSERT_EQ(::mkdir("sub", 0755), 0);
  struct Case {
    const char* name;
    const char* file;   // holds the target's bytes
    const char* alias;  // another entry for the same file, if any
    bool aliasIsSymlink;
    const char* asked;
  };
  const Case cases[] = {
      {"working copy's own name", "$$ZOD.TMP", nullptr, false, "$$ZOD.TMP"},
      {"working copy with ./", "$$ZOD.TMP", nullptr, false, "./$$ZOD.TMP"},
      {"backup's own name", "ZOD.BAK", nullptr, false, "ZOD.BAK"},
      {"backup through a subdirectory", "ZOD.BAK", nullptr, false, "sub/../ZOD.BAK"},
      {"backup in other case", "ZOD.BAK", nullptr, false, "zod.bak"},
      {"hard link of the backup", "ZOD.BAK", "X.COM", false, "X.COM"},
      {"hard link of the copy", "$$ZOD.TMP", "sub/Y.COM", false, "sub/Y.COM"},
      {"symbolic link to the copy", "$$ZOD.TMP", "L.COM", true, "L.COM"},
      {"backup is a link to the target", "T.COM", "ZOD.BAK", true, "T.COM"},
      {"working copy is a link to the target", "T.COM", "$$ZOD.TMP", true, "T.COM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* old : {"$$ZOD.TMP", "ZOD.BAK", "X.COM", "sub/Y.COM", "L.COM", "T.COM"})
      fs::remove(old);
    const Bytes image = targetImage(3);
    writeFile(c.file, image);
    if (c.alias) {
      ASSERT_EQ(c.aliasIsSymlink ? ::symlink(c.file, c.alias) : ::link(c.file, c.alias), 0);
    }
    const auto before = listing();

    TargetFiles files;
    ASSERT_TRUE(opens(files, c.asked));
    const auto copied = files.makeWorkingCopy();
    EXPECT_FALSE(copied.ok());
    EXPECT_EQ(consoleLine(copied.failure()).rfind("\nRefusing ", 0), 0u)
        << consoleLine(copied.failure());
    EXPECT_EQ(consoleLine(copied.failure()).find('\n', 1), std::string::npos) << "one line";
    EXPECT_TRUE(succeeded(files.discardWorkingCopy()));

    EXPECT_EQ(listing(), before);
    EXPECT_EQ(readFile(c.file), image);
  }
}

}  // namespace
