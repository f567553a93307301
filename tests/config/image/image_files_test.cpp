#include "config/image/image_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "config/image/disk_image.h"
#include "support/byte_files.h"
#include "support/child_process.h"
#include "support/output_capture.h"
#include "support/sample_image.h"
#include "support/scratch_directory.h"

namespace {

using config::ReplaceOutcome;
using support::Bytes;

bool mtoolsInstalled() { return std::system("command -v mcopy >/dev/null 2>&1") == 0; }

// The shell runs only the test's own fixed commands, on files of its scratch directory.
void shell(const std::string& command) {
  // ASSERT_EQ needs a function that returns void and leaves only this helper; the caller goes on
  // with the failure recorded.
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// A floppy image with ZOD.COM (a sample program file) in GAMES, made by mtools itself.
class ImageFilesTest : public ::testing::Test {
 protected:
  // Also called directly for each failure case, so every case starts from a freshly formatted
  // image. A skip here keeps the test body from running.
  void SetUp() override {
    if (!mtoolsInstalled()) GTEST_SKIP() << "mtools is not installed (Debian package mtools)";
    support::writeFile("zod", program_);
    shell("mformat -C -f 1440 -i floppy.img ::");
    shell("mmd -i floppy.img ::/GAMES");
    shell("mcopy -i floppy.img zod ::/GAMES/ZOD.COM");
    ::chmod("floppy.img", 0640);
  }

  // Bytes of a file in the image, none when it is not there.
  std::optional<Bytes> inImage(const std::string& file) {
    // The counter gives each extraction its own file name, so one result is not mistaken for
    // another.
    const std::string out = "out-" + std::to_string(++outputs_);
    if (std::system(("mcopy -n -i floppy.img '::/" + file + "' " + out + " 2>/dev/null").c_str()) !=
        0)
      return std::nullopt;
    // Read first and removed right after, so that a later listing of the scratch directory does
    // not show it.
    auto bytes = support::readFile(out);
    ::unlink(out.c_str());
    return bytes;
  }

  // Opens GAMES\ZOD.COM, written as DOS ignores case, makes the copy and sets the hot-key
  // scan code; the lines show the name as written.
  void startEdit(config::image::ImageFiles& files) {
    ASSERT_FALSE(files.openTarget("games/zod.com"));
    const auto copied = files.makeWorkingCopy();
    ASSERT_TRUE(copied.ok()) << copied.failure()->message;
    ASSERT_EQ(copied->byteCount, config::TargetImageSize);
    config::ConfigRecord record{};
    ASSERT_FALSE(files.readConfigRecord(record));
    record.hotKeyScan = 0x2C;
    ASSERT_FALSE(files.writeConfigRecord(record));
  }

  std::unique_ptr<config::image::DiskImage> openImage() {
    auto opened = config::image::DiskImage::open("floppy.img", std::nullopt);
    EXPECT_TRUE(opened.ok()) << opened.failure()->message;
    return opened.ok() ? std::move(opened.value()) : nullptr;
  }

  support::ScratchDirectory scratch_{"image-files"};
  Bytes program_ = support::sampleImage();
  int outputs_ = 0;
  int emulator_ = -1;  // a descriptor with another program's lock on the image
};

TEST_F(ImageFilesTest, EditReplacesTheImageKeepingItsMode) {
  auto image = openImage();
  config::image::ImageFiles files(*image);
  startEdit(files);
  ReplaceOutcome outcome{};
  // replaceTarget reports on standard output, so it runs inside the capture. The line starts with
  // a line break and has none at its end.
  const std::string lines = support::captureStdout([&] { outcome = files.replaceTarget(); });
  EXPECT_EQ(outcome, ReplaceOutcome::Replaced);
  EXPECT_EQ(lines, "\nOriginal file games\\zod.com has been renamed to ZOD.BAK");
  Bytes edited = program_;
  // The scan code lies 15 bytes into the record. Comparing the whole file shows that this byte is
  // the only one the edit changed.
  edited[config::ConfigRecordOffset + 15] = 0x2C;
  EXPECT_EQ(inImage("GAMES/ZOD.COM"), edited);
  EXPECT_EQ(inImage("GAMES/ZOD.BAK"), program_);
  struct stat after {};
  ASSERT_EQ(::stat("floppy.img", &after), 0);
  // The mask keeps the permission and special bits and drops the file type, so 0640 from SetUp can
  // be compared directly.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(scratch_.listing(), (std::set<std::string>{"floppy.img", "zod"}));
}

// The new image has the old one's extended attributes (a label a backup tool or a virtual
// machine manager put there, an ACL).
TEST_F(ImageFilesTest, EditKeepsTheImagesExtendedAttributes) {
  const std::string label = "vm-disk 3";
  if (::setxattr("floppy.img", "user.origin", label.data(), label.size(), 0) != 0)
    GTEST_SKIP() << "user attributes cannot be set here: " << std::strerror(errno);
  auto image = openImage();
  config::image::ImageFiles files(*image);
  startEdit(files);
  ReplaceOutcome outcome{};
  (void)support::captureStdout([&] { outcome = files.replaceTarget(); });
  ASSERT_EQ(outcome, ReplaceOutcome::Replaced);
  EXPECT_TRUE(files.takeNotices().empty());
  std::string kept(64, '\0');
  const ssize_t size = ::getxattr("floppy.img", "user.origin", kept.data(), kept.size());
  ASSERT_GE(size, 0) << std::strerror(errno);
  kept.resize(static_cast<std::size_t>(size));
  EXPECT_EQ(kept, label);
}

// Every refusal and failure after the copy leaves the image byte for byte as it was,
// and no copy of it behind.
TEST_F(ImageFilesTest, FailuresLeaveTheImageAsItWas) {
  struct Case {
    const char* name;
    std::function<void()> before;  // before the run
    std::function<void()> during;  // between the copy and the replacement
    ReplaceOutcome outcome;
    const char* line;
    std::string notices = "";  // said on standard error, below the line
  };
  const std::vector<Case> cases = {
      {"an older backup marked read-only",
       [] {
         shell(
             "mcopy -i floppy.img zod ::/GAMES/ZOD.BAK && mattrib -i floppy.img +r "
             "::/GAMES/ZOD.BAK");
       },
       [] {}, ReplaceOutcome::BackupRefused, "\nCould not create games\\zod.com file.",
       "games\\zod.com could not be kept as ZOD.BAK: the older ZOD.BAK is marked read-only, and "
       "is kept\n"},
      {"a directory named ZOD.BAK", [] { shell("mmd -i floppy.img ::/GAMES/ZOD.BAK"); }, [] {},
       ReplaceOutcome::BackupRefused, "\nCould not create games\\zod.com file.",
       "games\\zod.com could not be kept as ZOD.BAK: the older ZOD.BAK is a directory\n"},
      {"the image changed after it was copied", [] {},
       [] { shell("mcopy -i floppy.img zod ::/OTHER.COM"); }, ReplaceOutcome::Refused,
       "\nCannot replace floppy.img: another program changed it after it was copied; floppy.img "
       "is unchanged"},
      {"an emulator started on the image after it was copied", [] {},
       [this] {
         emulator_ = ::open("floppy.img", O_RDWR | O_CLOEXEC);
         struct flock lock {};
         lock.l_type = F_RDLCK;
         lock.l_whence = SEEK_SET;
         lock.l_start = 201;
         lock.l_len = 1;
         ASSERT_EQ(::fcntl(emulator_, F_OFD_SETLK, &lock), 0);
       },
       ReplaceOutcome::Refused,
       "\nCannot edit floppy.img: another program holds a read lock on it; floppy.img is "
       "unchanged"},
      {"the copy replaced by another file", [] {},
       [] {
         shell(
             "cp floppy.img .floppy.img.razereze-tmp.new && mv .floppy.img.razereze-tmp.new "
             ".floppy.img.razereze-tmp");
       },
       ReplaceOutcome::Refused,
       "\n.floppy.img.razereze-tmp is no longer the edited copy; floppy.img is unchanged"},
      // After a tick of the clock that file times are taken from, so that the write shows.
      {"the copy written in place by another program", [] {},
       [] {
         shell(
             "sleep 0.05; printf XX | dd of=.floppy.img.razereze-tmp bs=1 seek=40000 "
             "conv=notrunc");
       },
       ReplaceOutcome::Refused,
       "\nCannot replace floppy.img: another program changed .floppy.img.razereze-tmp while it "
       "was being edited; floppy.img is unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.before();
    const auto before = support::readFile("floppy.img");
    auto image = openImage();
    config::image::ImageFiles files(*image);
    startEdit(files);
    c.during();
    const auto during = support::readFile("floppy.img");
    ReplaceOutcome outcome{};
    const std::string lines = support::captureStdout([&] { outcome = files.replaceTarget(); });
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(lines, c.line);
    std::string notices;
    for (const auto& notice : files.takeNotices()) notices += notice.message + "\n";
    EXPECT_EQ(notices, c.notices);
    EXPECT_EQ(support::readFile("floppy.img"), during);
    ::unlink(".floppy.img.razereze-tmp");
    if (emulator_ >= 0) ::close(emulator_);
    emulator_ = -1;
    EXPECT_EQ(scratch_.listing(), (std::set<std::string>{"floppy.img", "zod"}));
  }
}

TEST_F(ImageFilesTest, RefusesWhatTheDirectoryRunRefuses) {
  shell("mcopy -i floppy.img zod ::/RO.COM && mattrib -i floppy.img +r ::/RO.COM");
  shell("mcopy -i floppy.img zod ::/ZOD.BAK");
  support::writeFile("short", Bytes(100, 0x41));
  shell("mcopy -i floppy.img short ::/SHORT.COM");
  auto image = openImage();
  config::image::ImageFiles files(*image);
  EXPECT_EQ(files.openTarget("ro.com")->message, "it is read-only");
  EXPECT_EQ(files.openTarget("GAMES")->message, "it is a directory");
  EXPECT_EQ(files.openTarget("NONE.COM")->message, "not found");
  EXPECT_EQ(files.openTarget("NODIR\\ZOD.COM")->message, "not found");
  EXPECT_EQ(files.openTarget("*.COM")->message,
            "not a valid DOS file name: a DOS name cannot hold '*'");
  EXPECT_EQ(files.shownName(), "*.COM");

  ASSERT_FALSE(files.openTarget("short.com"));
  const auto shortOne = files.makeWorkingCopy();
  EXPECT_TRUE(shortOne.ok());
  EXPECT_EQ(shortOne->byteCount, 100u);
  EXPECT_TRUE(shortOne->copyPath.empty());

  ASSERT_FALSE(files.openTarget("zod.bak"));
  const auto collision = files.makeWorkingCopy();
  ASSERT_FALSE(collision.ok());
  EXPECT_EQ(collision.failure()->message,
            "Refusing zod.bak in floppy.img: it is the ZOD.BAK of its own directory, which this "
            "program overwrites");
  EXPECT_EQ(scratch_.listing(), (std::set<std::string>{"floppy.img", "short", "zod"}));

  // An image without a write bit is not replaced, also for root.
  ::chmod("floppy.img", 0444);
  ASSERT_FALSE(files.openTarget("GAMES\\ZOD.COM"));
  const auto readOnly = files.makeWorkingCopy();
  ASSERT_FALSE(readOnly.ok());
  EXPECT_EQ(readOnly.failure()->message, "Cannot edit floppy.img: it is read-only");
}

TEST_F(ImageFilesTest, AnotherRunHoldingTheImageKeepsThisOneOut) {
  const int other = ::open("floppy.img", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  auto image = openImage();
  config::image::ImageFiles files(*image);
  ASSERT_FALSE(files.openTarget("GAMES\\ZOD.COM"));
  const auto copied = files.makeWorkingCopy(std::chrono::milliseconds(50));
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.failure()->message,
            "Cannot edit floppy.img: another razereze run is editing it");
  ::close(other);
}

// A record lock of another program (an emulator running the image as a disk keeps one)
// refuses the edit: replacing the image would leave the program writing to the old one.
TEST_F(ImageFilesTest, AnImageLockedByAnotherProgramIsNotEdited) {
  const std::string pid = " (process " + std::to_string(::getpid()) + ")";
  struct Case {
    const char* name;
    int command;  // F_OFD_SETLK or F_SETLK
    short type;
    off_t start, length;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"a read lock on one byte, of an open file", F_OFD_SETLK, F_RDLCK, 100, 1,
       "another program holds a read lock on it"},
      {"a write lock over the whole file, of an open file", F_OFD_SETLK, F_WRLCK, 0, 0,
       "another program holds a write lock on it"},
      {"a read lock of a process", F_SETLK, F_RDLCK, 0, 1,
       "another program holds a read lock on it" + pid},
      {"a write lock of a process, past the end", F_SETLK, F_WRLCK, 1 << 24, 10,
       "another program holds a write lock on it" + pid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = support::readFile("floppy.img");
    auto image = openImage();
    config::image::ImageFiles files(*image);
    ASSERT_FALSE(files.openTarget("GAMES\\ZOD.COM"));
    {
      // A descriptor of its own, as another program's would be.
      const int other = ::open("floppy.img", O_RDWR | O_CLOEXEC);
      struct flock lock {};
      lock.l_type = c.type;
      lock.l_whence = SEEK_SET;
      lock.l_start = c.start;
      lock.l_len = c.length;
      ASSERT_EQ(::fcntl(other, c.command, &lock), 0);
      const auto copied = files.makeWorkingCopy();
      ::close(other);
      ASSERT_FALSE(copied.ok());
      EXPECT_EQ(copied.failure()->message, "Cannot edit floppy.img: " + c.says);
    }
    EXPECT_EQ(support::readFile("floppy.img"), before);
    EXPECT_EQ(scratch_.listing(), (std::set<std::string>{"floppy.img", "zod"}));
  }
}

// A run that waited while another replaced the image edits the new image, not the file
// that was there when it started.
TEST_F(ImageFilesTest, AnImageReplacedWhileWaitingIsOpenedAgain) {
  auto image = openImage();
  config::image::ImageFiles files(*image);
  ASSERT_FALSE(files.openTarget("GAMES\\ZOD.COM"));
  shell("cp floppy.img new.img && mcopy -i new.img zod ::/NEW.COM && mv new.img floppy.img");
  const auto copied = files.makeWorkingCopy();
  ASSERT_TRUE(copied.ok());
  config::ConfigRecord record{};
  ASSERT_FALSE(files.readConfigRecord(record));
  ASSERT_FALSE(files.writeConfigRecord(record));
  ReplaceOutcome outcome{};
  (void)support::captureStdout([&] { outcome = files.replaceTarget(); });
  EXPECT_EQ(outcome, ReplaceOutcome::Replaced);
  EXPECT_EQ(inImage("NEW.COM"), program_);
  EXPECT_EQ(inImage("GAMES/ZOD.BAK"), program_);
}

// An image stays open for reading after its lock failed (it is still shown and read):
// the lock must not stay with it, or every other run would be kept out until this one
// ends.
TEST_F(ImageFilesTest, AFailedLockLeavesTheImageUnlocked) {
  auto image = openImage();
  const std::string result = support::inChild([&] {
    // fstat() of the locked image fails.
    if (!support::failSystemCall(SYS_newfstatat, EIO))
      return std::string("SKIP: no seccomp filter");
    config::LockWait wait(std::chrono::milliseconds(0));
    const auto failure = image->lock(wait);
    if (!failure) return std::string("locked");
    const int probe = ::open("floppy.img", O_RDONLY | O_CLOEXEC);
    const bool isFree = probe >= 0 && ::flock(probe, LOCK_EX | LOCK_NB) == 0;
    return failure->message + (isFree ? "" : " (still locked)");
  });
  if (result.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << result.substr(6);
  EXPECT_EQ(result, std::string("Could not read floppy.img: ") + std::strerror(EIO));
}

}  // namespace
