// razereze --image: the ZOD.COM inside a DOS disk image (a FAT12 floppy, a FAT16 partition
// of an MBR disk, a FAT32 superfloppy) shown, set and edited in the full-screen run, with
// the image never mounted. Every run is followed by fsck.fat -n on the file system and a
// read-back of FILE and ZOD.BAK through mtools; a run that fails must leave the image
// byte for byte, and by owner and mode, as it was.

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/byte_files.h"
#include "support/child_process.h"
#include "support/fat_image.h"
#include "support/interactive_run.h"
#include "support/pty_session.h"
#include "support/scratch_directory.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using support::Bytes;
using support::DiskKind;
using support::FatImage;

// A file put into the image before the run.
struct Placed {
  std::string path;  // "/" between the parts, the case as stored
  Bytes bytes;
  bool readOnly = false;
};

// Made on first use: the record they hold is a constant of another file, which need not be
// made yet while this file's constants are.
const Bytes& original() {
  static const Bytes image = support::sampleImage();
  return image;
}
const Bytes& olderBackup() {
  static const Bytes image = support::sampleImage({.step = 3, .seed = 9});
  return image;
}
const Bytes& other() {
  static const Bytes bytes = support::patternedBytes(5000, 11, 2);
  return bytes;
}

// What `--set --hotkey ALT-Q --password-stdin` with "zod" makes of `image`.
Bytes edited(const Bytes& image) {
  return support::withRecordFields(image, {.hotKeyName = support::hotKeyName("ALT-Q"),
                                           .hotKeyScan = 0x10,
                                           .hotKeyShift = 0x08,
                                           .passwordKeys = Bytes{0x2C, 0x18, 0x20}});
}
const std::vector<std::string> SetArguments = {"--set", "--hotkey", "ALT-Q", "--password-stdin"};

using Result = support::PipedRun;

struct RunOptions {
  fs::path directory{};                    // where razereze runs
  std::vector<std::string> environment{};  // "NAME=value", over the test's own
  std::string input{};                     // on standard input, then its end
  bool asNobody = false;                   // as root: run as nobody, so that modes count
  std::string program = RAZEREZE_BINARY;   // with asNobody: a path nobody can run
  int quietMs = 30'000;  // silent this long, the run's streams are closed (then it is waited for)
};

// The built binary with pipes for its standard streams. Everything the child needs is made
// before the fork, so that runs may start from two threads at once.
Result run(const RunOptions& options, const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {options.program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    const std::string name = variable.substr(0, variable.find('=') + 1);
    if (std::none_of(options.environment.begin(), options.environment.end(),
                     [&name](const std::string& given) { return given.starts_with(name); }))
      variables.push_back(variable);
  }
  variables.insert(variables.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> argv, envp;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const bool becomeNobody = options.asNobody && ::geteuid() == 0;

  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (::chdir(options.directory.c_str()) != 0) _exit(127);
    if (becomeNobody && (::setgroups(0, nullptr) != 0 || ::setgid(support::NobodyId) != 0 ||
                         ::setuid(support::NobodyId) != 0))
      _exit(126);
    ::execve(argv.front(), argv.data(), envp.data());
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  Result result =
      support::finishPipedRun(pid, in[1], out[0], err[0], options.input, options.quietMs);
  if (!result.inputWritten) ADD_FAILURE() << "write";
  return result;
}

// The lines a run printed on either stream: a console line (standard output, after a line
// feed) or an error (standard error).
std::vector<std::string> linesOf(const Result& result) {
  std::vector<std::string> lines;
  for (const std::string& text : {result.out, result.err}) {
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      if (end > start) lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
  }
  return lines;
}

// One line, on either stream, that holds `text`.
::testing::AssertionResult oneLineSaying(const Result& result, const std::string& text) {
  const std::vector<std::string> lines = linesOf(result);
  if (lines.size() == 1 && lines.front().find(text) != std::string::npos)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not one line with \"" << text << "\": standard output\n"
                                       << result.out << "standard error\n"
                                       << result.err;
}

// A DOS path as DOS compares it: capitals, "\" between the parts, no leading "\".
std::string dosForm(std::string path) {
  for (char& c : path) c = c == '/' ? '\\' : static_cast<char>(std::toupper(c));
  while (path.starts_with("\\")) path.erase(0, 1);
  return path;
}

std::set<std::string> dosForms(const std::set<std::string>& names) {
  std::set<std::string> result;
  for (const std::string& name : names) result.insert(dosForm(name));
  return result;
}

std::string directoryOf(const std::string& dosPath) {
  const std::size_t slash = dosPath.rfind('/');
  return slash == std::string::npos ? "" : dosPath.substr(0, slash);
}

std::string inDirectory(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : directory + "/" + name;
}

// The owner, mode and bytes of an image, to see that a run kept them.
struct ImageState {
  std::optional<std::uint64_t> digest;
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  friend bool operator==(const ImageState&, const ImageState&) = default;
};

ImageState stateOf(const fs::path& image) {
  ImageState state;
  struct stat info {};
  if (::stat(image.c_str(), &info) != 0) return state;
  state.digest = support::fileDigest(image);
  state.owner = info.st_uid;
  state.group = info.st_gid;
  state.mode = info.st_mode;
  return state;
}

::testing::AssertionResult fileSystemSound(const FatImage& image) {
  const std::string faults = image.fileSystemFaults();
  if (faults.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "fsck.fat -n finds:\n" << faults;
}

// A directory holding an image with the given files, the image with mode 0640 and, when the
// tests run as root, owned by nobody, so that a replacement that loses either shows; and a
// $TMPDIR of the runs' own, which must be empty after each.
class ImageScene {
 public:
  ImageScene(DiskKind kind, const std::vector<Placed>& files,
             const std::string& imageName = "DISK.IMG")
      : directory_("e2e-image"),
        temporary_("e2e-image-tmp"),
        image_(directory_.file(imageName), kind) {
    for (const Placed& placed : files) image_.put(placed.path, placed.bytes, placed.readOnly);
    if (::geteuid() == 0 && ::chown(image_.path().c_str(), support::NobodyId, support::NobodyId))
      ADD_FAILURE() << "cannot give the image to nobody";
    takePicture();
  }

  // What the image and its directory are now, with the image's mode set: what a failed run
  // must leave.
  void takePicture(fs::perms mode = fs::perms(0640)) {
    fs::permissions(image_.path(), mode);
    if (image_.kind() == DiskKind::PartitionedFat16)
      outside_ = support::fileRange(image_.path(), 0, image_.fatOffset());
    before_ = stateOf(image_.path());
    listing_ = directory_.listing();
  }

  [[nodiscard]] const FatImage& image() const { return image_; }
  [[nodiscard]] const fs::path& directory() const { return directory_.path(); }
  [[nodiscard]] const ImageState& before() const { return before_; }

  [[nodiscard]] std::string temporaryVariable() const {
    return "TMPDIR=" + temporary_.path().string();
  }

  Result run(const std::vector<std::string>& arguments, RunOptions options = {}) const {
    if (options.directory.empty()) options.directory = directory_.path();
    options.environment.push_back(temporaryVariable());
    return ::run(options, arguments);
  }

  // Nothing beside the image (no copy of it, no working copy) but what was there before,
  // and nothing in $TMPDIR.
  void expectNothingLeftBeside() const {
    EXPECT_EQ(directory_.listing(), listing_);
    EXPECT_EQ(temporary_.listing(), std::set<std::string>{}) << "in $TMPDIR";
  }

  // The image exactly as it was, with its owner and mode, and nothing left beside it.
  void expectUntouched() const {
    EXPECT_EQ(stateOf(image_.path()), before_) << "the image changed";
    EXPECT_TRUE(fileSystemSound(image_));
    expectNothingLeftBeside();
  }

  // After a completed edit: the same owner and mode, the parts of the disk outside the FAT
  // file system as they were, and a sound file system.
  void expectReplacedKeepingItsOwnerAndMode() const {
    const ImageState after = stateOf(image_.path());
    EXPECT_EQ(after.owner, before_.owner);
    EXPECT_EQ(after.group, before_.group);
    EXPECT_EQ(after.mode, before_.mode);
    if (outside_) {
      EXPECT_EQ(support::fileRange(image_.path(), 0, image_.fatOffset()), outside_)
          << "bytes outside the FAT partition changed";
    }
    EXPECT_TRUE(fileSystemSound(image_));
    expectNothingLeftBeside();
  }

 private:
  support::TemporaryDirectory directory_;
  support::TemporaryDirectory temporary_;
  FatImage image_;
  std::optional<Bytes> outside_;
  ImageState before_;
  std::set<std::string> listing_;
};

class DiskImage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto missing = support::missingImageTool())
      GTEST_SKIP() << *missing << " is not installed (Debian packages mtools, dosfstools, fdisk)";
  }
};

// --- --set: the edit -------------------------------------------------------------------

// The edited file takes FILE's place, the previous one is ZOD.BAK in FILE's directory of the
// image, everything else in the image is as it was, and the image's owner and mode stay.
TEST_F(DiskImage, SetEditsTheFileInsideTheImage) {
  struct Case {
    const char* name;
    DiskKind kind;
    std::vector<Placed> files;
    std::vector<std::string> options;  // after --image IMAGE
    std::vector<std::string> file;     // FILE as given, none for the default
    std::string edited;                // the file that must change, as stored
    std::string imageName = "DISK.IMG";
    bool brokenUserConfiguration = false;
  };
  const std::vector<Case> cases = {
      {"floppy, the default FILE in the root",
       DiskKind::Floppy,
       {{"ZOD.COM", original()}, {"OTHER.TXT", other()}},
       {},
       {},
       "ZOD.COM"},
      {"FAT16 partition after a Linux one, found without --partition",
       DiskKind::PartitionedFat16,
       {{"ZOD.COM", original()}},
       {},
       {},
       "ZOD.COM"},
      {"FAT16 partition named, FILE in a subdirectory with backslashes",
       DiskKind::PartitionedFat16,
       {{"GAMES/ZOD.COM", original()}, {"ZOD.COM", other()}},
       {"--partition", "2"},
       {"GAMES\\ZOD.COM"},
       "GAMES/ZOD.COM"},
      {"FAT32, FILE in lower case with slashes",
       DiskKind::Fat32,
       {{"TOOLS/KEYS/ZOD.COM", original()}},
       {},
       {"tools/keys/zod.com"},
       "TOOLS/KEYS/ZOD.COM"},
      {"the file in lower case on disk, FILE in capitals",
       DiskKind::Floppy,
       {{"zod.com", original()}},
       {},
       {},
       "zod.com"},
      {"an older ZOD.BAK is replaced",
       DiskKind::Floppy,
       {{"ZOD.COM", original()}, {"ZOD.BAK", olderBackup()}},
       {},
       {},
       "ZOD.COM"},
      {"an older ZOD.BAK in another directory stays",
       DiskKind::Fat32,
       {{"DOS/ZOD.COM", original()}, {"ZOD.BAK", olderBackup()}},
       {},
       {"\\DOS\\ZOD.COM"},
       "DOS/ZOD.COM"},
      {"names with spaces",
       DiskKind::PartitionedFat16,
       {{"My Games/Zod 13.com", original()}},
       {},
       {"My Games\\Zod 13.com"},
       "My Games/Zod 13.com"},
      {"a FILE that begins with a dash",
       DiskKind::Floppy,
       {{"-Z.COM", original()}},
       {},
       {"--", "-Z.COM"},
       "-Z.COM"},
      {"an image whose name has spaces and looks like an mtools offset",
       DiskKind::Floppy,
       {{"ZOD.COM", original()}},
       {},
       {},
       "ZOD.COM",
       "my disk@@512.img"},
      {"the user's own mtools configuration is broken",
       DiskKind::Floppy,
       {{"ZOD.COM", original()}},
       {},
       {},
       "ZOD.COM",
       "DISK.IMG",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageScene scene(c.kind, c.files, c.imageName);
    const std::string directory = directoryOf(c.edited);
    const std::set<std::string> namesBefore = scene.image().names(directory);
    const std::set<std::string> rootBefore = scene.image().names();

    RunOptions options{.input = "zod\n"};
    // mtools stops at a line it cannot parse, and it reads ~/.mtoolsrc even when MTOOLSRC
    // names another file: both are broken here.
    const support::TemporaryDirectory home("e2e-image-home");
    if (c.brokenUserConfiguration) {
      const Bytes garbage = {'n', 'o', ' ', 's', 'u', 'c', 'h', '\n'};
      support::writeFile(home.file(".mtoolsrc"), garbage);
      support::writeFile(home.file("mtoolsrc"), garbage);
      options.environment = {"HOME=" + home.path().string(),
                             "MTOOLSRC=" + home.file("mtoolsrc").string()};
    }
    std::vector<std::string> arguments = {"--image", c.imageName};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), SetArguments.begin(), SetArguments.end());
    arguments.insert(arguments.end(), c.file.begin(), c.file.end());
    const Result result = scene.run(arguments, options);

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // One line, naming FILE as its DOS path.
    const std::string start = "\nOriginal file ", end = " has been renamed to ZOD.BAK\n";
    ASSERT_TRUE(result.out.starts_with(start) && result.out.ends_with(end)) << result.out;
    EXPECT_EQ(
        dosForm(result.out.substr(start.size(), result.out.size() - start.size() - end.size())),
        dosForm(c.edited));

    EXPECT_EQ(scene.image().get(c.edited), edited(original()));
    EXPECT_EQ(scene.image().get(inDirectory(directory, "ZOD.BAK")), original());
    std::set<std::string> expected = dosForms(namesBefore);
    expected.insert("ZOD.BAK");
    EXPECT_EQ(dosForms(scene.image().names(directory)), expected) << "FILE's directory";
    if (!directory.empty()) {
      EXPECT_EQ(scene.image().names(), rootBefore) << "the root directory";
    }
    for (const Placed& placed : c.files) {
      if (placed.path == c.edited || placed.path == inDirectory(directory, "ZOD.BAK")) continue;
      EXPECT_EQ(scene.image().get(placed.path), placed.bytes) << placed.path;
    }
    scene.expectReplacedKeepingItsOwnerAndMode();
  }
}

// An image named through a symbolic link is edited where it lies; the link stays a link.
TEST_F(DiskImage, AnImageBehindASymbolicLinkIsEditedWhereItLies) {
  const ImageScene scene(DiskKind::Floppy, {{"ZOD.COM", original()}});
  const support::TemporaryDirectory elsewhere("e2e-image-link");
  fs::create_symlink(scene.image().path(), elsewhere.file("LINK.IMG"));
  const Result result =
      scene.run({"--image", "LINK.IMG", "--set", "--hotkey", "ALT-Q", "--password-stdin"},
                {.directory = elsewhere.path(), .input = "zod\n"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(fs::is_symlink(elsewhere.file("LINK.IMG")));
  EXPECT_EQ(fs::read_symlink(elsewhere.file("LINK.IMG")), scene.image().path());
  EXPECT_EQ(elsewhere.listing(), std::set<std::string>{"LINK.IMG"});
  EXPECT_EQ(scene.image().get("ZOD.COM"), edited(original()));
  EXPECT_EQ(scene.image().get("ZOD.BAK"), original());
  scene.expectReplacedKeepingItsOwnerAndMode();
}

// Each refusal and failure: the status, a line that says why, and the image exactly as it
// was, with nothing left beside it.
TEST_F(DiskImage, FailedRunsLeaveTheImageAsItWas) {
  const Bytes shortImage(original().begin(), original().end() - 1);
  Bytes longImage = original();
  longImage.push_back(0x90);
  struct Case {
    const char* name;
    DiskKind kind;
    std::vector<Placed> files;
    std::vector<std::string> arguments;  // after --image DISK.IMG
    int status;
    std::string says;  // in the one line on standard error, or on standard output
    bool onStandardError = true;
    std::string imageArgument = "DISK.IMG";
    // Done to the image after the files are put in.
    std::function<void(const FatImage&)> alter = nullptr;
  };
  // Partition 2's entry in the MBR made one sector shorter than its FAT file system.
  const auto shrinkPartition = [](const FatImage& image) {
    const std::uint64_t sectors = image.fatSize() / 512 - 1;
    Bytes count;
    for (int i = 0; i < 4; ++i) count.push_back(static_cast<std::uint8_t>(sectors >> (8 * i)));
    support::writeFileRange(image.path(), 446 + 16 + 12, count);
  };
  const std::vector<Case> cases = {
      {"FILE absent", DiskKind::Floppy, {{"OTHER.COM", original()}}, SetArguments, 2, "ZOD.COM"},
      {"FILE absent in its directory",
       DiskKind::Fat32,
       {{"ZOD.COM", original()}},
       {"--set", "--no-password", "GAMES\\ZOD.COM"},
       2,
       "ZOD.COM"},
      {"one byte short",
       DiskKind::Floppy,
       {{"ZOD.COM", shortImage}},
       SetArguments,
       2,
       "\nThis is not a proper version of ZOD.COM or file not found\n"
       "    Real size of ZOD.COM 1082\n",
       false},
      {"one byte long, in a partition",
       DiskKind::PartitionedFat16,
       {{"GAMES/ZOD.COM", longImage}},
       {"--set", "--no-password", "GAMES/ZOD.COM"},
       2,
       "Real size of ZOD.COM 1084",
       false},
      {"read-only by its DOS attribute",
       DiskKind::Floppy,
       {{"ZOD.COM", original(), true}},
       SetArguments,
       2,
       "read-only"},
      {"FILE is the backup's name",
       DiskKind::Floppy,
       {{"ZOD.COM", original()}, {"ZOD.BAK", olderBackup()}},
       {"--set", "--no-password", "zod.bak"},
       2,
       "\nRefusing zod.bak",
       false},
      {"an older ZOD.BAK read-only by its DOS attribute",
       DiskKind::Fat32,
       {{"ZOD.COM", original()}, {"ZOD.BAK", olderBackup(), true}},
       SetArguments,
       2,
       "\nCould not create ZOD.COM file.",
       false},
      {"FILE is a directory",
       DiskKind::Floppy,
       {{"ZOD.COM/X.TXT", other()}},
       {"--set", "--no-password"},
       2,
       "ZOD.COM"},
      {"a drive in FILE is not read as one",
       DiskKind::Floppy,
       {{"ZOD.COM", original()}},
       {"--set", "--no-password", "A:ZOD.COM"},
       2,
       "A:ZOD.COM"},
      {"--partition names the Linux partition",
       DiskKind::PartitionedFat16,
       {{"ZOD.COM", original()}},
       {"--partition", "1", "--set", "--no-password"},
       2,
       "partition"},
      {"--partition names none",
       DiskKind::PartitionedFat16,
       {{"ZOD.COM", original()}},
       {"--partition", "3", "--set", "--no-password"},
       2,
       "partition"},
      {"the image is missing",
       DiskKind::Floppy,
       {{"ZOD.COM", original()}},
       {"--set", "--no-password"},
       2,
       "NONE.IMG",
       true,
       "NONE.IMG"},
      {"--partition without --image",
       DiskKind::PartitionedFat16,
       {{"ZOD.COM", original()}},
       {"--partition", "2", "--set", "--no-password"},
       64,
       "--partition",
       true,
       ""},
      {"--partition that is no number",
       DiskKind::PartitionedFat16,
       {{"ZOD.COM", original()}},
       {"--partition", "two", "--set", "--no-password"},
       64,
       "two"},
      {"FILE with a bracket, which mtools reads as a pattern",
       DiskKind::Floppy,
       {{"ZOD.COM", original()}},
       {"--set", "--no-password", "Z[O]D.COM"},
       2,
       "Z[O]D.COM in DISK.IMG: not a valid DOS file name: mtools would read '[' as a pattern"},
      {"--show of FILE with a bracket",
       DiskKind::Floppy,
       {{"ZOD.COM", original()}},
       {"--show", "Z[O]D.COM"},
       2,
       "Z[O]D.COM in DISK.IMG: not a valid DOS file name: mtools would read '[' as a pattern"},
      {"a FAT file system larger than its partition",
       DiskKind::PartitionedFat16,
       {{"ZOD.COM", original()}},
       {"--set", "--no-password"},
       2,
       "DISK.IMG: the FAT file system in partition 2 (65536 sectors) is larger than the "
       "partition (65535 sectors)",
       true,
       "DISK.IMG",
       shrinkPartition},
      {"a refused password is bad usage",
       DiskKind::Floppy,
       {{"ZOD.COM", original()}},
       {"--set", "--password-stdin"},
       64,
       "password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageScene scene(c.kind, c.files);
    if (c.alter) {
      c.alter(scene.image());
      scene.takePicture();
    }
    std::vector<std::string> arguments;
    if (!c.imageArgument.empty()) arguments = {"--image", c.imageArgument};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Result result =
        scene.run(arguments, {.input = c.status == 64 ? "too long password\n" : "zod\n"});
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    if (c.onStandardError) {
      EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
      EXPECT_TRUE(result.err.starts_with("razereze: ")) << result.err;
    } else {
      EXPECT_NE(result.out.find(c.says), std::string::npos) << result.out;
    }
    scene.expectUntouched();
  }
}

// The FAT file system inside the image has no room for the backup beside the edited file:
// the run fails, and the image is as it was.
TEST_F(DiskImage, AFullFileSystemInsideTheImageLeavesItAsItWas) {
  for (const DiskKind kind : {DiskKind::Floppy, DiskKind::PartitionedFat16, DiskKind::Fat32}) {
    SCOPED_TRACE(support::describe(kind));
    // Filled before the scene takes its picture of the image.
    support::TemporaryDirectory made("e2e-image-full-fat");
    {
      const FatImage image(made.file("DISK.IMG"), kind);
      image.put("GAMES/ZOD.COM", original());
      image.put("FILL.BIN", Bytes(image.freeBytes(), 0xE5));
      ASSERT_EQ(image.freeBytes(), 0u);
    }
    ImageScene scene(kind, {});
    fs::copy_file(made.file("DISK.IMG"), scene.image().path(),
                  fs::copy_options::overwrite_existing);
    scene.takePicture();
    const Result result = scene.run(
        {"--image", "DISK.IMG", "--set", "--hotkey", "ALT-Q", "--password-stdin", "GAMES/ZOD.COM"},
        {.input = "zod\n"});
    EXPECT_EQ(result.status, 2) << result.out << result.err;
    // Named as the user knows them, with the reason; not the working copy.
    EXPECT_TRUE(oneLineSaying(result,
                              "Could not write GAMES\\ZOD.COM into DISK.IMG: the file "
                              "system in it is full; DISK.IMG is unchanged"));
    scene.expectUntouched();
  }
}

// A partitioned disk where the FAT partition named, or any, is missing: the refusal lists
// what the disk holds, each partition with its type.
TEST_F(DiskImage, APartitionedDiskWithoutTheFatPartitionListsWhatIsThere) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool secondIsLinuxToo;
  };
  const std::vector<Case> cases = {
      {"--partition names the Linux one", {"--partition", "1"}, false},
      {"no FAT partition at all", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageScene scene(DiskKind::PartitionedFat16, {{"ZOD.COM", original()}});
    if (c.secondIsLinuxToo) {
      const support::ToolRun retyped = support::runTool(
          {"sfdisk", "-q", "--part-type", scene.image().path().string(), "2", "83"});
      ASSERT_EQ(retyped.status, 0) << retyped.output;
    }
    const ImageState before = stateOf(scene.image().path());
    std::vector<std::string> arguments = {"--image", "DISK.IMG"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back("--show");
    const Result result = scene.run(arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(oneLineSaying(result, "DISK.IMG"));
    for (const char* text : {"1: 0x83", c.secondIsLinuxToo ? "2: 0x83" : "2: 0x06 FAT16"})
      EXPECT_NE(result.err.find(text), std::string::npos) << text << " in " << result.err;
    EXPECT_EQ(stateOf(scene.image().path()), before);
  }
}

// --- --show --------------------------------------------------------------------------

TEST_F(DiskImage, ShowReadsTheRecordAndChangesNothing) {
  struct Case {
    const char* name;
    DiskKind kind;
    std::vector<Placed> files;
    std::vector<std::string> arguments;  // after --image DISK.IMG --show
    std::string file;                    // as the first line names it
  };
  const std::vector<Case> cases = {
      {"floppy", DiskKind::Floppy, {{"ZOD.COM", original()}}, {}, "ZOD.COM"},
      {"FAT16 partition, a subdirectory",
       DiskKind::PartitionedFat16,
       {{"GAMES/ZOD.COM", original()}},
       {"GAMES/ZOD.COM"},
       "GAMES\\ZOD.COM"},
      {"FAT32, lower case on disk", DiskKind::Fat32, {{"zod.com", original()}}, {}, "ZOD.COM"},
      {"read-only by attribute", DiskKind::Floppy, {{"ZOD.COM", original(), true}}, {}, "ZOD.COM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageScene scene(c.kind, c.files);
    std::vector<std::string> arguments = {"--image", "DISK.IMG", "--show"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Result result = scene.run(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string first = "File:        ";
    ASSERT_TRUE(result.out.starts_with(first)) << result.out;
    const std::size_t lineEnd = result.out.find('\n');
    EXPECT_EQ(dosForm(result.out.substr(first.size(), lineEnd - first.size())),
              c.file + " IN DISK.IMG");
    EXPECT_EQ(result.out.substr(lineEnd + 1),
              "Stored name: \"CTRL-A\"\nScan code:   0x1E\nShift mask:  4 (Ctrl)\n"
              "Stands for:  CTRL-A\nPassword:    set, 8 of 8 positions hold a key\n");
    EXPECT_TRUE(scene.image().readOnly(c.files.front().path) == c.files.front().readOnly);
    scene.expectUntouched();
  }
}

// --- Where the image lives -------------------------------------------------------------

// --- Other programs on the image ------------------------------------------------------

// Whether any program holds a record lock on the file: what an emulator's start is
// waited for by.
bool recordLocked(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock asked {};
  asked.l_type = F_WRLCK;
  asked.l_whence = SEEK_SET;
  const bool locked = ::fcntl(fd, F_OFD_GETLK, &asked) == 0 && asked.l_type != F_UNLCK;
  ::close(fd);
  return locked;
}

// A program that holds the image, ended (and waited for) with the object.
class ImageHolder {
 public:
  ImageHolder() = default;
  ImageHolder(const ImageHolder&) = delete;
  ImageHolder& operator=(const ImageHolder&) = delete;
  ~ImageHolder() {
    if (!loopDevice_.empty()) (void)support::runTool({"losetup", "--detach", loopDevice_});
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  // QEMU with the image as its floppy drive, its processor never started: it locks the
  // image as it does every disk it runs. False when it could not be started.
  bool startEmulator(const fs::path& image) {
    std::vector<std::string> words = {"qemu-system-x86_64",
                                      "-accel",
                                      "tcg",
                                      "-display",
                                      "none",
                                      "-nodefaults",
                                      "-S",
                                      "-monitor",
                                      "none",
                                      "-serial",
                                      "none",
                                      "-drive",
                                      "file=" + image.string() + ",format=raw,if=floppy"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
      ::execvp(argv.front(), argv.data());
      _exit(127);
    }
    return pid_ > 0;
  }

  // A process of its own with a write lock on the image's first sector, as a program
  // that uses fcntl's locks takes it.
  bool startLockingFixture(const fs::path& image) {
    int ready[2];
    if (::pipe(ready) != 0) return false;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(image.c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_len = 512;
      if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0) _exit(1);
      [[maybe_unused]] const ssize_t told = ::write(ready[1], "y", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    const bool locked = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    return pid_ > 0 && locked;
  }

  // The image attached to a free loop device, as `mount -o loop` and `losetup` attach it; an
  // error text beginning "SKIP: " where no loop device can be had (not root, none in a
  // container), else the device.
  std::string attachLoopDevice(const fs::path& image) {
    const support::ToolRun attached =
        support::runTool({"losetup", "--find", "--show", image.string()});
    if (attached.status != 0) return "SKIP: no loop device could be attached: " + attached.output;
    loopDevice_ = attached.output.substr(0, attached.output.find('\n'));
    return loopDevice_;
  }

  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string loopDevice_;
};

// An image another program holds with a record lock (QEMU runs its disks so), or that a
// loop device serves (a file system mounted from it), is not replaced under it: that
// program would go on writing to the old file, and its writes would be lost. Programs that
// take no locks cannot be seen.
TEST_F(DiskImage, AnImageAnotherProgramHoldsLockedIsNotReplaced) {
  enum class Holder { Emulator, LockingFixture, LoopDevice };
  struct Case {
    const char* name;
    Holder holder;
    std::string says;  // after "Cannot edit DISK.IMG: "
  };
  const std::vector<Case> cases = {
      {"QEMU running it as a floppy", Holder::Emulator, "another program holds a read lock on it"},
      {"a process with a write lock", Holder::LockingFixture,
       "another program holds a write lock on it (process "},
      {"a loop device attached to it", Holder::LoopDevice, "loop device /dev/loop"},
  };
  std::string skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.holder == Holder::Emulator &&
        support::runTool({"sh", "-c", "command -v qemu-system-x86_64"}).status != 0) {
      skipped = "qemu-system-x86_64 is not installed (Debian package qemu-system-x86)";
      continue;
    }
    const ImageScene scene(DiskKind::Floppy, {{"ZOD.COM", original()}});
    ImageHolder holder;
    if (c.holder == Holder::Emulator) {
      ASSERT_TRUE(holder.startEmulator(scene.image().path()));
      // QEMU locks the image once it has opened it; an unloaded machine takes well under a
      // second, a loaded one may take many.
      for (int waited = 0; waited < 600 && !recordLocked(scene.image().path()); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ASSERT_TRUE(recordLocked(scene.image().path())) << "QEMU took no lock within a minute";
    } else if (c.holder == Holder::LockingFixture) {
      ASSERT_TRUE(holder.startLockingFixture(scene.image().path()));
    } else {
      const std::string device = holder.attachLoopDevice(scene.image().path());
      if (device.starts_with("SKIP: ")) {
        skipped = device;
        continue;
      }
    }
    std::vector<std::string> arguments = {"--image", "DISK.IMG"};
    arguments.insert(arguments.end(), SetArguments.begin(), SetArguments.end());
    const Result result = scene.run(arguments, {.input = "zod\n"});
    EXPECT_EQ(result.status, 2) << result.out << result.err;
    EXPECT_TRUE(oneLineSaying(result, "Cannot edit DISK.IMG: " + c.says)) << result.err;
    scene.expectUntouched();
    // What it holds can still be shown.
    EXPECT_EQ(scene.run({"--image", "DISK.IMG", "--show"}).status, 0);
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// The copy of the image is made beside it: in a directory the user cannot write, the run
// fails before anything changes.
TEST_F(DiskImage, AnImageInAReadOnlyDirectoryIsLeftAsItWas) {
  const std::string program = support::programTheChildCanRun(RAZEREZE_BINARY);
  if (program.starts_with("SKIP: ")) GTEST_SKIP() << program;
  const ImageScene scene(DiskKind::Floppy, {{"ZOD.COM", original()}});
  fs::permissions(scene.directory(), fs::perms(0555));
  // Run from elsewhere, so that only the image's directory is read-only.
  const support::TemporaryDirectory elsewhere("e2e-image-cwd");
  if (::geteuid() == 0 &&
      (::chown(elsewhere.path().c_str(), support::NobodyId, support::NobodyId) != 0 ||
       ::chown(scene.directory().c_str(), 0, 0) != 0))
    FAIL() << "cannot hand the directories over";
  const Result result =
      scene.run({"--image", (scene.directory() / "DISK.IMG").string(), "--set", "--no-password"},
                {.directory = elsewhere.path(), .asNobody = true, .program = program});
  fs::permissions(scene.directory(), fs::perms(0755));
  EXPECT_EQ(result.status, 2) << result.out << result.err;
  EXPECT_TRUE(oneLineSaying(result, "Permission denied"));
  scene.expectUntouched();
  EXPECT_EQ(elsewhere.listing(), std::set<std::string>{});
}

// An image that another user owns and lets everyone write, in a directory everyone may
// write: the copy cannot be given the image's owner, so the run refuses rather than hand
// the image to the user who ran it.
TEST_F(DiskImage, AnImageOfAnotherUserDoesNotChangeHands) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make an image that another user owns";
  const std::string program = support::programTheChildCanRun(RAZEREZE_BINARY);
  if (program.starts_with("SKIP: ")) GTEST_SKIP() << program;
  ImageScene scene(DiskKind::Floppy, {{"ZOD.COM", original()}});
  if (::chown((scene.directory() / "DISK.IMG").c_str(), 0, 0) != 0 ||
      ::chown(scene.directory().c_str(), 0, 0) != 0)
    FAIL() << "cannot give the image and its directory to root";
  fs::permissions(scene.directory(), fs::perms(0777));
  scene.takePicture(fs::perms(0666));
  const Result result =
      scene.run({"--image", "DISK.IMG", "--set", "--no-password"},
                {.directory = scene.directory(), .asNobody = true, .program = program});
  fs::permissions(scene.directory(), fs::perms(0755));
  EXPECT_EQ(result.status, 2) << result.out << result.err;
  EXPECT_TRUE(oneLineSaying(result, "the owner of DISK.IMG")) << result.out << result.err;
  scene.expectUntouched();
}

// A tmpfs of its own, mounted for the test and taken away after it.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& size) : mountPoint_("e2e-image-full") {
    const support::ToolRun mounted = support::runTool(
        {"mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", mountPoint_.path().string()});
    mounted_ = mounted.status == 0;
    why_ = mounted.output;
  }
  ~SmallFileSystem() {
    if (mounted_) (void)support::runTool({"umount", mountPoint_.path().string()});
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  [[nodiscard]] bool mounted() const { return mounted_; }
  [[nodiscard]] const std::string& why() const { return why_; }
  [[nodiscard]] const fs::path& path() const { return mountPoint_.path(); }

 private:
  support::TemporaryDirectory mountPoint_;
  bool mounted_ = false;
  std::string why_;
};

// The image's file system has no room for the copy: the run fails with the reason, and the
// image and its directory are as they were.
TEST_F(DiskImage, AFullDiskUnderTheImageLeavesItAsItWas) {
  const SmallFileSystem small("2m");
  if (!small.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << small.why();
  // The image is made elsewhere and written whole (no holes), then the rest of the file
  // system is filled.
  const ImageScene made(DiskKind::Floppy, {{"GAMES/ZOD.COM", original()}});
  const fs::path directory = small.path() / "images";
  fs::create_directory(directory);
  const fs::path image = directory / "DISK.IMG";
  support::writeFile(image, *support::readFile(made.image().path()));
  {
    const Bytes chunk(4096, 0xF6);
    std::FILE* filler = std::fopen((small.path() / "filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    while (std::fwrite(chunk.data(), 1, chunk.size(), filler) == chunk.size() &&
           std::fflush(filler) == 0) {
    }
    std::fclose(filler);
  }
  const ImageState before = stateOf(image);
  const std::set<std::string> listing = support::listing(directory);
  const Result result = run(
      {.directory = directory, .input = "zod\n"},
      {"--image", "DISK.IMG", "--set", "--hotkey", "ALT-Q", "--password-stdin", "GAMES\\ZOD.COM"});
  EXPECT_EQ(result.status, 2) << result.out << result.err;
  // Said before anything is written, with what the copy needs.
  EXPECT_TRUE(oneLineSaying(result,
                            "Could not copy DISK.IMG to .DISK.IMG.razereze-tmp: its data takes "
                            "1440 KiB and the file system has "));
  EXPECT_EQ(stateOf(image), before);
  EXPECT_EQ(support::listing(directory), listing);
}

// A sparse image (a 40 MiB FAT32 one holding well under a megabyte) is copied as the file
// it is: on a file system with far less room than the image's length the edit is made,
// and the new image takes no more of the disk than the old one did.
TEST_F(DiskImage, ASparseImageStaysSparse) {
  const SmallFileSystem small("12m");
  if (!small.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << small.why();
  ImageScene scene(DiskKind::Fat32, {{"ZOD.COM", original()}});
  const fs::path image = small.path() / "DISK.IMG";
  const support::ToolRun copied =
      support::runTool({"cp", "--sparse=always", scene.image().path().string(), image.string()});
  ASSERT_EQ(copied.status, 0) << copied.output;
  const auto allocated = [](const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_blocks) * 512
                                            : ~std::uint64_t{0};
  };
  const std::uint64_t before = allocated(image);
  ASSERT_LT(before, 4u << 20) << "the test's image is not sparse";
  const Result result =
      run({.directory = small.path(), .input = "zod\n"},
          {"--image", "DISK.IMG", "--set", "--hotkey", "ALT-Q", "--password-stdin"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_LE(allocated(image), before + (64u << 10)) << "the holes were filled in";
  EXPECT_EQ(fs::file_size(image), scene.image().fatSize());
  fs::copy_file(image, scene.image().path(), fs::copy_options::overwrite_existing);
  EXPECT_EQ(scene.image().get("ZOD.COM"), edited(original()));
  EXPECT_EQ(scene.image().get("ZOD.BAK"), original());
  EXPECT_TRUE(fileSystemSound(scene.image()));
}

// `--set` waits up to 5 seconds for another run's lock, with the ending signals held; one
// that comes meanwhile still ends the wait at once.
TEST_F(DiskImage, AnEndingSignalEndsTheWaitForTheLock) {
  const ImageScene scene(DiskKind::Floppy, {{"ZOD.COM", original()}});
  const int other = ::open(scene.image().path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  std::optional<std::chrono::steady_clock::time_point> sent;
  std::thread signaller([&] {
    // The run is found by the image it holds open while it waits.
    for (int tries = 0; tries < 1000 && !sent; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        const fs::path executable = fs::read_symlink(entry.path() / "exe", error);
        if (error || executable != fs::path(RAZEREZE_BINARY)) continue;
        const fs::path cwd = fs::read_symlink(entry.path() / "cwd", error);
        if (error || cwd != scene.directory()) continue;
        // Past the start, which reads the image through mtools: its lock wait has begun.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sent = std::chrono::steady_clock::now();
        ::kill(std::stoi(name), SIGTERM);
        break;
      }
    }
  });
  const Result result = scene.run({"--image", "DISK.IMG", "--set", "--no-password"});
  const auto ended = std::chrono::steady_clock::now();
  signaller.join();
  ::close(other);
  ASSERT_TRUE(sent) << "the run was not found";
  EXPECT_EQ(result.signal, SIGTERM) << result.status << result.out << result.err;
  EXPECT_LT(ended - *sent, std::chrono::seconds(2)) << "it waited for the lock";
  scene.expectUntouched();
}

// --- mtools that hangs -----------------------------------------------------------------

// A directory to put first on PATH, where every mtools program is the real one but `hung`,
// which starts a child of its own and then waits for ever: an mtools call stuck on a
// stalled disk. Each file named records its pid.
class HangingTool {
 public:
  explicit HangingTool(const std::string& hung) : directory_("e2e-image-tools") {
    for (const char* tool : {"mdir", "mattrib", "mcopy", "mren", "mdel"}) {
      const fs::path path = directory_.file(tool);
      if (tool != hung) {
        const support::ToolRun found =
            support::runTool({"sh", "-c", "command -v " + std::string(tool)});
        fs::create_symlink(found.output.substr(0, found.output.find('\n')), path);
        continue;
      }
      const std::string script = "#!/bin/sh\necho $$ >" + pidFile().string() +
                                 ".new\nsleep 1000 &\necho $! >" + childFile().string() + "\nmv " +
                                 pidFile().string() + ".new " + pidFile().string() + "\nwait\n";
      support::writeFile(path, Bytes(script.begin(), script.end()));
      fs::permissions(path, fs::perms(0755));
    }
  }

  [[nodiscard]] std::string pathVariable() const {
    const char* path = std::getenv("PATH");
    return "PATH=" + directory_.path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  }
  [[nodiscard]] fs::path pidFile() const { return directory_.file("hung.pid"); }
  [[nodiscard]] fs::path childFile() const { return directory_.file("child.pid"); }

  // The hung tool's pid, once it has started (up to `patience`), else -1.
  [[nodiscard]] pid_t awaitHang(std::chrono::seconds patience) const {
    for (auto end = std::chrono::steady_clock::now() + patience;
         std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
      if (const auto text = support::readFile(pidFile()); text && !text->empty())
        return std::stoi(std::string(text->begin(), text->end()));
    }
    return -1;
  }

  // Whether the tool and the child it started have both ended, waited for up to 2 s (the
  // child is reaped by whoever inherits it).
  [[nodiscard]] bool bothEnded() const {
    for (int waited = 0; waited < 200; ++waited) {
      bool running = false;
      for (const fs::path& file : {pidFile(), childFile()}) {
        const auto text = support::readFile(file);
        if (text && !text->empty() && isRunning(std::stoi(std::string(text->begin(), text->end()))))
          running = true;
      }
      if (!running) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Ends them, so that a test that failed leaves nothing running.
  void endAll() const {
    for (const fs::path& file : {pidFile(), childFile()})
      if (const auto text = support::readFile(file); text && !text->empty())
        ::kill(std::stoi(std::string(text->begin(), text->end())), SIGKILL);
  }

 private:
  static bool isRunning(pid_t pid) {
    const auto stat = support::readFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return false;
    const std::string text(stat->begin(), stat->end());
    const auto state = text.find(") ");
    return state != std::string::npos && text[state + 2] != 'Z';
  }

  support::TemporaryDirectory directory_;
};

// The parent of a process, from /proc: the razereze run that started the hung tool.
pid_t parentOf(pid_t pid) {
  const auto stat = support::readFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return -1;
  const std::string text(stat->begin(), stat->end());
  std::size_t at = text.rfind(") ");
  if (at == std::string::npos) return -1;
  at = text.find(' ', at + 2);  // past the state
  return static_cast<pid_t>(std::stol(text.substr(at + 1)));
}

// An mtools call that hangs does not hold the run: an ending signal ends it within a moment,
// with the tool and what the tool started, the copy of the image deleted and the image as it
// was. (A call that passes its time limit of 30 seconds is ended the same way.)
TEST_F(DiskImage, AHangingMtoolsCallEndsWithTheRun) {
  struct Case {
    const char* name;
    const char* hung;
    std::vector<std::string> options;
    int signal;
  };
  const std::vector<Case> cases = {
      {"--set, in the replacement (signals held)", "mren", SetArguments, SIGTERM},
      {"--set, at the start", "mdir", SetArguments, SIGHUP},
      {"--show", "mdir", {"--show"}, SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageScene scene(DiskKind::Floppy, {{"ZOD.COM", original()}});
    const HangingTool tool(c.hung);
    std::optional<std::chrono::steady_clock::duration> took;
    std::thread signaller([&] {
      const pid_t hung = tool.awaitHang(std::chrono::seconds(30));
      const pid_t run = hung > 0 ? parentOf(hung) : -1;
      if (run <= 0) return tool.endAll();
      const auto sent = std::chrono::steady_clock::now();
      ::kill(run, c.signal);
      for (int waited = 0; waited < 1000 && parentOf(hung) == run; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (::kill(run, 0) == 0 && parentOf(hung) == run) {
        ::kill(run, SIGKILL);  // it held on: ended here so that the test ends
        tool.endAll();
        return;
      }
      took = std::chrono::steady_clock::now() - sent;
    });
    std::vector<std::string> arguments = {"--image", "DISK.IMG"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const Result result =
        scene.run(arguments, {.environment = {tool.pathVariable()}, .input = "zod\n"});
    signaller.join();
    // 128 + n from this program's handler, or the signal's own end where nothing was held
    // (which a shell shows as 128 + n).
    EXPECT_TRUE(result.status == 128 + c.signal || result.signal == c.signal)
        << result.status << " " << result.signal << result.out << result.err;
    ASSERT_TRUE(took) << "the run did not end within 10 s of the signal";
    EXPECT_LT(*took, std::chrono::seconds(2));
    EXPECT_TRUE(tool.bothEnded()) << "the hung tool or its child outlived the run";
    tool.endAll();
    scene.expectUntouched();
  }
}

// An mtools call that hangs with no one to end the run is ended by its own time limit:
// the run fails with the line, the call and what it started are gone, the image is as it
// was. The limit is a fixed 30 seconds, waited out here once.
TEST_F(DiskImage, AHangingMtoolsCallIsEndedByItsTimeLimit) {
  const ImageScene scene(DiskKind::Floppy, {{"ZOD.COM", original()}});
  const HangingTool tool("mren");
  const auto started = std::chrono::steady_clock::now();
  // The harness listens well past the run's own limit of 30 s, so that its line is heard.
  const Result result = scene.run({"--image", "DISK.IMG", "--set", "--no-password"},
                                  {.environment = {tool.pathVariable()}, .quietMs = 90'000});
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result.status, 2) << result.out << result.err;
  EXPECT_TRUE(oneLineSaying(result,
                            "Could not make ZOD.BAK in .DISK.IMG.razereze-tmp: mren did not "
                            "finish within 30 seconds and was ended; DISK.IMG is unchanged"));
  EXPECT_GE(took, std::chrono::seconds(30));
  EXPECT_LT(took, std::chrono::seconds(60));
  EXPECT_TRUE(tool.bothEnded()) << "the hung tool or its child outlived the call";
  tool.endAll();
  scene.expectUntouched();
}

// --- One run at a time, and the full-screen run ----------------------------------------

class DiskImageOnTerminal : public e2e::InteractiveRun {
 protected:
  DiskImageOnTerminal() : InteractiveRun("e2e-image-run") {}
  void SetUp() override {
    if (const auto missing = support::missingImageTool())
      GTEST_SKIP() << *missing << " is not installed (Debian packages mtools, dosfstools, fdisk)";
  }

  // The run in the scene's directory, its temporary files in the scene's.
  e2e::PtySession& start(const ImageScene& scene, const std::vector<std::string>& arguments) {
    const std::string variable = scene.temporaryVariable();
    std::map<std::string, std::string> environment{
        {"TMPDIR", variable.substr(variable.find('=') + 1)}};
    if (!path_.empty()) environment["PATH"] = path_.substr(path_.find('=') + 1);
    return InteractiveRun::start({.arguments = arguments,
                                  .environment = environment,
                                  .workingDirectory = scene.directory()});
  }
  void setPath(const std::string& pathVariable) { path_ = pathVariable; }

  // Enter at the name, "zod" and Enter at the password, Alt+Q and Escape in the dialog.
  void typePasswordAndHotKey() {
    ASSERT_TRUE(passwordPromptShown());
    s().send("zod");
    ASSERT_TRUE(waitForScreen(e2e::cursorAt(e2e::PasswordFieldRow, 44)))
        << "the cursor after the password";
    s().send("\r");
    ASSERT_TRUE(dialogShown("CTRL-A"));
    s().send("\x1bq");
    ASSERT_TRUE(waitForScreen({14, "You have selected  ALT-Q"}));
    s().send("\x1b");
  }

 private:
  std::string path_;  // "PATH=...", when the run gets a PATH of its own
};

// From the start to fsck.fat on a partitioned disk: FILE not found in the root, the DOS path
// typed at the not-found prompt, then the password and the hot key.
TEST_F(DiskImageOnTerminal, FullScreenRunOnAPartitionedDisk) {
  const ImageScene scene(DiskKind::PartitionedFat16,
                         {{"GAMES/ZOD.COM", original()}, {"GAMES/README.TXT", other()}});
  start(scene, {"--image", "DISK.IMG"});
  ASSERT_TRUE(
      waitForScreen({e2e::NameFieldRow, " File Not Found. Enter New File Name or ESC ZOD.COM"}));
  s().send("GAMES\\ZOD.COM");
  ASSERT_TRUE(waitForScreen({e2e::NameFieldRow, "GAMES\\ZOD.COM"}));
  s().send("\r");
  ASSERT_TRUE(namePromptShown("GAMES\\ZOD.COM"));
  s().send("\r");
  typePasswordAndHotKey();
  EXPECT_EQ(s().waitForExit(), e2e::ExitStatus::exited(0));
  EXPECT_FALSE(s().alternateScreen());
  EXPECT_TRUE(s().screenContains("has been renamed to ZOD.BAK")) << s().screenDump();
  EXPECT_TRUE(s().screenContains("GAMES\\ZOD.COM")) << s().screenDump();

  EXPECT_EQ(scene.image().get("GAMES/ZOD.COM"), edited(original()));
  EXPECT_EQ(scene.image().get("GAMES/ZOD.BAK"), original());
  EXPECT_EQ(scene.image().get("GAMES/README.TXT"), other());
  EXPECT_EQ(dosForms(scene.image().names("GAMES")),
            (std::set<std::string>{"ZOD.COM", "ZOD.BAK", "README.TXT"}));
  EXPECT_EQ(scene.image().names(), std::set<std::string>{"GAMES/"});
  scene.expectReplacedKeepingItsOwnerAndMode();
}

// Escape at the password prompt and a wrong length: no change, the status as on a directory.
TEST_F(DiskImageOnTerminal, EscapeAndAWrongLengthLeaveTheImageAsItWas) {
  {
    SCOPED_TRACE("Escape at the password prompt");
    const ImageScene scene(DiskKind::Fat32, {{"ZOD.COM", original()}});
    start(scene, {"--image", "DISK.IMG"});
    ASSERT_TRUE(namePromptShown());
    s().send("\r");
    ASSERT_TRUE(passwordPromptShown());
    s().send("abc\x1b");
    EXPECT_EQ(s().waitForExit(), e2e::ExitStatus::exited(0));
    scene.expectUntouched();
  }
  {
    SCOPED_TRACE("wrong length");
    const ImageScene scene(DiskKind::Floppy, {{"ZOD.COM", Bytes(100, 0x90)}});
    start(scene, {"--image", "DISK.IMG"});
    EXPECT_EQ(s().waitForExit(), e2e::ExitStatus::exited(2));
    EXPECT_TRUE(s().screenContains("Real size of ZOD.COM 100")) << s().screenDump();
    scene.expectUntouched();
  }
}

// Left with Escape at the not-found prompt, the run says why a file that is in the image
// could not be opened, as it does for one in a directory; a name that nothing in the image
// has needs no line.
TEST_F(DiskImageOnTerminal, EscapeAtTheNotFoundPromptSaysWhyOnlyForAFileThatIsThere) {
  struct Case {
    const char* name;
    std::vector<Placed> files;
    std::string line;  // empty: nothing printed
  };
  const std::vector<Case> cases = {
      {"read-only by its DOS attribute",
       {{"ZOD.COM", original(), true}},
       "razereze: cannot open ZOD.COM in DISK.IMG: it is read-only"},
      {"a directory",
       {{"ZOD.COM/README.TXT", other()}},
       "razereze: cannot open ZOD.COM in DISK.IMG: it is a directory"},
      {"not there", {{"OTHER.COM", original()}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageScene scene(DiskKind::Floppy, c.files);
    start(scene, {"--image", "DISK.IMG"});
    ASSERT_TRUE(
        waitForScreen({e2e::NameFieldRow, " File Not Found. Enter New File Name or ESC ZOD.COM"}));
    s().send("\x1b");
    EXPECT_EQ(s().waitForExit(), e2e::ExitStatus::exited(0));
    EXPECT_FALSE(s().alternateScreen());
    EXPECT_EQ(s().textAt(1, 0, 80), c.line + std::string(80 - c.line.size(), ' '))
        << s().screenDump();
    scene.expectUntouched();
  }
}

// Another program (an emulator) writes to the image while the run is at its prompts: the
// run does not put its copy, made before, over that write.
TEST_F(DiskImageOnTerminal, AnImageChangedDuringThePromptsIsNotOverwritten) {
  const ImageScene scene(DiskKind::Floppy, {{"ZOD.COM", original()}});
  start(scene, {"--image", "DISK.IMG"});
  ASSERT_TRUE(namePromptShown());
  s().send("\r");
  ASSERT_TRUE(passwordPromptShown());
  scene.image().put("SAVED.GAM", other());
  const ImageState changed = stateOf(scene.image().path());

  typePasswordAndHotKey();
  EXPECT_EQ(s().waitForExit(), e2e::ExitStatus::exited(2));
  EXPECT_TRUE(s().screenContains("DISK.IMG")) << s().screenDump();
  EXPECT_EQ(stateOf(scene.image().path()), changed);
  EXPECT_EQ(scene.image().get("SAVED.GAM"), other());
  EXPECT_EQ(scene.image().get("ZOD.COM"), original());
  scene.expectNothingLeftBeside();
}

// While a full-screen run has the image, --set on the same image, by its name or through a
// link from another directory, waits, then gives up with status 2 and changes nothing, and
// a second full-screen run gives up at once; the first run then completes its edit.
TEST_F(DiskImageOnTerminal, TwoRunsOnOneImageDoNotInterleave) {
  const ImageScene scene(DiskKind::Floppy, {{"ZOD.COM", original()}});
  start(scene, {"--image", "DISK.IMG"});
  ASSERT_TRUE(namePromptShown());
  s().send("\r");
  ASSERT_TRUE(passwordPromptShown());

  const support::TemporaryDirectory elsewhere("e2e-image-link");
  fs::create_symlink(scene.image().path(), elsewhere.file("LINK.IMG"));
  Result byName, byLink;
  {
    // Side by side, as each waits for the lock before it gives up.
    std::thread first([&] {
      byName = scene.run({"--image", "DISK.IMG", "--set", "--no-password"});
    });
    byLink = scene.run({"--image", "LINK.IMG", "--set", "--no-password"},
                       {.directory = elsewhere.path()});
    first.join();
  }
  for (const Result* second : {&byName, &byLink}) {
    EXPECT_EQ(second->status, 2) << second->out << second->err;
    EXPECT_TRUE(oneLineSaying(*second, "another razereze run"));
  }
  EXPECT_EQ(stateOf(scene.image().path()), scene.before());
  EXPECT_EQ(elsewhere.listing(), std::set<std::string>{"LINK.IMG"});
  {
    SCOPED_TRACE("a second full-screen run");
    e2e::PtyOptions options;
    options.program = RAZEREZE_BINARY;
    options.arguments = {"--image", "DISK.IMG"};
    options.workingDirectory = scene.directory();
    e2e::PtySession second(options);
    ASSERT_TRUE(second.started()) << second.startError();
    EXPECT_EQ(second.waitForExit(), e2e::ExitStatus::exited(2));
    EXPECT_TRUE(second.screenContains("another razereze run")) << second.screenDump();
    EXPECT_EQ(stateOf(scene.image().path()), scene.before());
  }

  typePasswordAndHotKey();
  EXPECT_EQ(s().waitForExit(), e2e::ExitStatus::exited(0));
  EXPECT_EQ(scene.image().get("ZOD.COM"), edited(original()));
  EXPECT_EQ(scene.image().get("ZOD.BAK"), original());
  scene.expectReplacedKeepingItsOwnerAndMode();
}

// The full-screen run ended by a signal while an mtools call of the replacement hangs: the
// terminal is given back, the call ended with what it started, the image as it was.
TEST_F(DiskImageOnTerminal, ASignalDuringAHangingCallRestoresTheTerminal) {
  const ImageScene scene(DiskKind::Floppy, {{"ZOD.COM", original()}});
  const HangingTool tool("mren");
  setPath(tool.pathVariable());
  start(scene, {"--image", "DISK.IMG"});
  ASSERT_TRUE(namePromptShown());
  s().send("\r");
  typePasswordAndHotKey();
  const pid_t hung = tool.awaitHang(std::chrono::seconds(30));
  ASSERT_GT(hung, 0) << s().screenDump();
  s().sendSignal(SIGTERM);
  EXPECT_EQ(s().waitForExit(), e2e::ExitStatus::exited(128 + SIGTERM));
  EXPECT_FALSE(s().alternateScreen());
  EXPECT_TRUE(terminalSettingsRestored());
  EXPECT_TRUE(tool.bothEnded());
  tool.endAll();
  scene.expectUntouched();
}

}  // namespace
