// The files of a run when the world around it interferes: standard streams that are
// closed, and other razereze runs started at the same moment on the same directory or the
// same target. The built binary runs as a script or a user starts it.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/byte_files.h"
#include "support/pty_session.h"
#include "support/scratch_directory.h"
#include "support/shell_run.h"

namespace {

namespace fs = std::filesystem;
using support::Bytes;
using support::ImageSize;
using support::readFile;
using support::RecordOffset;
using support::writeFile;

// Hot key CTRL-A and an old password's keys.
Bytes originalImage() { return support::sampleImage(); }

// The edits the runs make, each seen in an image by its own bytes of the record.
struct HotKey {
  std::uint8_t scan;
  std::uint8_t shift;
};
constexpr HotKey AltQ{0x10, 8};
constexpr HotKey CtrlW{0x11, 4};

bool hasHotKey(const std::optional<Bytes>& image, HotKey key) {
  return image && image->size() == ImageSize && (*image)[RecordOffset + 15] == key.scan &&
         (*image)[RecordOffset + 16] == key.shift;
}

// The password the full-screen runs type, "ab": the scan codes of A and B, then nothing.
bool hasTypedPassword(const std::optional<Bytes>& image) {
  const Bytes keys = {0x1E, 0x30, 0, 0, 0, 0, 0, 0};
  return image && image->size() == ImageSize &&
         std::equal(keys.begin(), keys.end(), image->begin() + RecordOffset + 17);
}

// A complete image: the original outside the record's edited fields (hot-key name, scan
// code, shift mask, password), the passed-through bytes too.
bool isCompleteImage(const std::optional<Bytes>& image) {
  const Bytes original = originalImage();
  if (!image || image->size() != ImageSize) return false;
  for (std::size_t i = 0; i < ImageSize; ++i) {
    const bool edited = (i >= RecordOffset && i < RecordOffset + 8) ||
                        (i >= RecordOffset + 15 && i < RecordOffset + 25);
    if (!edited && (*image)[i] != original[i]) return false;
  }
  return true;
}

// The file replaced in one step, as a run replaces it, so that nobody reading sees it half
// written.
void putInPlace(const fs::path& path, const Bytes& bytes) {
  const fs::path fresh = path.string() + ".fresh";
  writeFile(fresh, bytes);
  fs::rename(fresh, path);
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

struct Launch {
  fs::path directory;
  std::vector<std::string> arguments;
  int closedStream = -1;  // a standard stream closed before the program starts
};

// A started run whose standard output and error come back through pipes; standard input
// is /dev/null unless it is the closed stream.
class Started {
 public:
  // With a gate (a pipe), the run waits until the gate's writing end is closed
  // everywhere, so that several start at the same moment.
  Started(const Launch& launch, const int* gate = nullptr) {
    std::vector<std::string> words = {RAZEREZE_BINARY};
    words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    const std::string directory = launch.directory.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls that are safe after fork() in a process with threads.
      const int input = ::open("/dev/null", O_RDONLY);
      ::dup2(input, 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      if (launch.closedStream >= 0) ::close(launch.closedStream);
      if (::chdir(directory.c_str()) != 0) ::_exit(126);
      if (gate != nullptr) {
        ::close(gate[1]);
        char byte;
        while (::read(gate[0], &byte, 1) > 0) {
        }
      }
      ::execv(RAZEREZE_BINARY, argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Started() { (void)finish(); }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  // Waits for the end and gives the status and what was written.
  Outcome finish() {
    if (pid_ <= 0) return outcome_;
    outcome_.out = drain(out_);
    outcome_.err = drain(err_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    outcome_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
    return outcome_;
  }

 private:
  static std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  Outcome outcome_;
};

Outcome runAlone(const Launch& launch) { return Started(launch).finish(); }

// Reads the target over and over while runs replace it: it must always be there, whole.
class TargetWatcher {
 public:
  explicit TargetWatcher(fs::path target)
      : target_(std::move(target)), thread_([this] { watch(); }) {}
  ~TargetWatcher() { stop(); }
  TargetWatcher(const TargetWatcher&) = delete;
  TargetWatcher& operator=(const TargetWatcher&) = delete;

  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  [[nodiscard]] int reads() const { return reads_; }
  [[nodiscard]] const std::string& problem() const { return problem_; }

 private:
  void watch() {
    while (!stopping_) {
      const std::optional<Bytes> seen = readFile(target_);
      ++reads_;
      if (!seen && problem_.empty()) problem_ = "the target was missing";
      if (seen && !isCompleteImage(seen) && problem_.empty())
        problem_ =
            "the target held " + std::to_string(seen->size()) + " bytes, not a complete image";
    }
  }

  fs::path target_;
  std::atomic<bool> stopping_{false};
  int reads_ = 0;
  std::string problem_;
  std::thread thread_;
};

// --- Closed standard streams -------------------------------------------------------------

class ClosedStreams : public ::testing::Test {
 protected:
  fs::path file(const std::string& name) const { return directory_.file(name); }
  std::set<std::string> listing() const { return directory_.listing(); }
  const fs::path& directory() const { return directory_.path(); }

 private:
  support::TemporaryDirectory directory_{"closed-streams"};
};

// A closed standard stream is no number for a file of the run to take: the console line
// never lands in the new file, and the status still tells how the edit went. Twice in a
// row, as the second run would find the first one's damage.
TEST_F(ClosedStreams, SetAndShowWithEachStreamClosedLeaveCorrectFiles) {
  const Bytes original = originalImage();
  for (const int closed : {0, 1, 2}) {
    SCOPED_TRACE("closed stream " + std::to_string(closed));
    fs::remove(file("ZOD.BAK"));
    writeFile(file("ZOD.COM"), original);
    const Outcome first = runAlone({directory(), {"--set", "--hotkey", "CTRL-W"}, closed});
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    const Outcome second = runAlone({directory(), {"--set", "--hotkey", "ALT-Q"}, closed});
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    const auto target = readFile(file("ZOD.COM"));
    const auto backup = readFile(file("ZOD.BAK"));
    EXPECT_TRUE(isCompleteImage(target) && hasHotKey(target, AltQ));
    EXPECT_TRUE(isCompleteImage(backup) && hasHotKey(backup, CtrlW));
    EXPECT_EQ(listing(), (std::set<std::string>{"ZOD.COM", "ZOD.BAK"}));
    if (closed != 1) {
      EXPECT_EQ(second.out, "\nOriginal file ZOD.COM has been renamed to ZOD.BAK\n");
    }

    // What --show is run for cannot be printed without standard output: it says so.
    const Outcome shown = runAlone({directory(), {"--show"}, closed});
    if (closed != 1) {
      EXPECT_EQ(shown.status, 0) << shown.err;
      EXPECT_EQ(shown.out.substr(0, shown.out.find('\n')), "File:        ZOD.COM");
    } else {
      EXPECT_EQ(shown.status, 2);
      EXPECT_EQ(shown.err, "razereze: cannot write standard output: Bad file descriptor\n");
    }
    EXPECT_EQ(readFile(file("ZOD.COM")), target);
    EXPECT_EQ(listing(), (std::set<std::string>{"ZOD.COM", "ZOD.BAK"}));
  }

  // The password cannot come from a closed input: refused before any file is touched.
  fs::remove(file("ZOD.BAK"));
  writeFile(file("ZOD.COM"), original);
  const Outcome refused = runAlone({directory(), {"--set", "--password-stdin"}, 0});
  EXPECT_EQ(refused.status, 64);
  EXPECT_EQ(readFile(file("ZOD.COM")), original);
  EXPECT_EQ(listing(), std::set<std::string>{"ZOD.COM"});
}

// The full-screen run with any standard stream closed runs as always: the screen and the
// keys are the controlling terminal's, and a closed stream is /dev/null, no number for a
// file of the run to take. Without standard output the console line is lost, and the
// status still says how the edit went.
TEST_F(ClosedStreams, FullScreenRunWithEachStreamClosed) {
  const Bytes original = originalImage();
  for (const char* redirection : {"<&-", ">&-", "2>&-"}) {
    SCOPED_TRACE(redirection);
    fs::remove(file("ZOD.BAK"));
    writeFile(file("ZOD.COM"), original);
    e2e::PtyOptions options;
    options.workingDirectory = directory();
    e2e::PtySession session(e2e::startedByShell(options, {RAZEREZE_BINARY, "ZOD.COM"},
                                                {.redirection = std::string(" ") + redirection}));
    ASSERT_TRUE(session.started()) << session.startError();
    ASSERT_TRUE(session.waitForText("File To Be Altered"));
    session.send("\r");
    ASSERT_TRUE(session.waitForText("Enter Password"));
    session.send("ab\r");
    ASSERT_TRUE(session.waitForText("The current Hot Key is"));
    session.send("\x1b");
    EXPECT_EQ(session.waitForExit(), e2e::ExitStatus::exited(0));
    const bool lineShown =
        session.output().find("Original file ZOD.COM has been renamed to ZOD.BAK") !=
        std::string::npos;
    EXPECT_EQ(lineShown, std::string(redirection) != ">&-");
    EXPECT_EQ(session.inputLeftBehind(std::chrono::milliseconds{300}), "");
    const auto target = readFile(file("ZOD.COM"));
    EXPECT_TRUE(isCompleteImage(target) && hasTypedPassword(target));
    EXPECT_EQ(readFile(file("ZOD.BAK")), original);
    EXPECT_EQ(listing(), (std::set<std::string>{"ZOD.COM", "ZOD.BAK"}));
  }
}

// A terminal opened the wrong way round gives no key (`0>/dev/tty`) or shows nothing
// (`1</dev/tty`). The full-screen run refuses it as it refuses a stream that is no
// terminal, before any file is made; the key tester talks to /dev/tty instead. Neither
// leaves an answer of the terminal to the shell.
TEST_F(ClosedStreams, TerminalOpenedTheWrongWayRound) {
  const Bytes original = originalImage();
  struct Case {
    const char* redirection;
    std::vector<std::string> arguments;
    int status;
    std::string refusal;  // on the screen; empty for a run that goes on
  };
  const std::vector<Case> cases = {
      {"0>/dev/tty", {"ZOD.COM"}, 1, "standard input is a terminal opened for writing only"},
      {"1</dev/tty", {"ZOD.COM"}, 1, "standard output is a terminal opened for reading only"},
      {"0>/dev/tty", {"--keys"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.redirection);
    fs::remove(file("ZOD.BAK"));
    writeFile(file("ZOD.COM"), original);
    e2e::PtyOptions options;
    options.workingDirectory = directory();
    std::vector<std::string> words = {RAZEREZE_BINARY};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    e2e::PtySession session(
        e2e::startedByShell(options, words, {.redirection = std::string(" ") + c.redirection}));
    ASSERT_TRUE(session.started()) << session.startError();
    if (c.refusal.empty()) {
      ASSERT_TRUE(session.waitForText("Press keys"));
      session.send("q");
      ASSERT_TRUE(session.waitForText("UNDEF-Q"));
      session.send("\x1b");
      ASSERT_TRUE(session.waitForQuiet());
      session.send("\x1b");
    }
    EXPECT_EQ(session.waitForExit(), e2e::ExitStatus::exited(c.status));
    if (!c.refusal.empty()) {
      EXPECT_TRUE(session.screenContains("razereze: " + c.refusal)) << session.screenDump();
    }
    EXPECT_EQ(session.inputLeftBehind(std::chrono::milliseconds{300}), "");
    EXPECT_EQ(listing(), std::set<std::string>{"ZOD.COM"});
    EXPECT_EQ(readFile(file("ZOD.COM")), original);
  }
}

// --- Standard streams aimed at the files ------------------------------------------------

class StreamsIntoTheFiles : public ClosedStreams {
 protected:
  // Runs razereze in the directory through the shell, so that the redirections are the
  // shell's, as a user types them.
  int runWith(const std::string& arguments, const std::string& redirections) {
    const std::string command = "cd '" + directory().string() + "' && exec '" + RAZEREZE_BINARY +
                                "' " + arguments + " " + redirections;
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string text(const std::string& name) const {
    const auto bytes = readFile(file(name));
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }
};

// A stream that writes into the target, the backup, the working copy or the disk image,
// under its name or another, is refused before anything is written: one line on the other
// stream, status 2, every file as it was. A stream into a file with the same bytes is no
// such file.
TEST_F(StreamsIntoTheFiles, AStreamIntoAFileOfTheEditIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    const char* arguments;
    const char* redirections;
    const char* lineIn;  // the file the refusal went into, or "" when there is none
    const char* named;   // the file the line names
  };
  const Case cases[] = {
      {"appended to the target", "--set --hotkey ALT-Q", ">>ZOD.COM 2>err", "err", "ZOD.COM"},
      {"written over the target", "--set --hotkey ALT-Q", "1<>ZOD.COM 2>err", "err", "ZOD.COM"},
      {"errors into the target", "--set --hotkey ALT-Q", "2>>ZOD.COM >out", "out", "ZOD.COM"},
      {"a bad hot key's complaint into the target", "--set --hotkey ALT-+", "2>>ZOD.COM >out",
       "out", "ZOD.COM"},
      {"both into the target", "--set --hotkey ALT-Q", ">>ZOD.COM 2>&1", "", ""},
      {"into the target under another name", "--set --hotkey ALT-Q", ">>LINK.COM 2>err", "err",
       "ZOD.COM"},
      {"into the backup", "--set --hotkey ALT-Q", ">>ZOD.BAK 2>err", "err", "ZOD.BAK"},
      {"into a stale working copy", "--set --no-password", ">>'$$ZOD.TMP' 2>err", "err",
       "$$ZOD.TMP"},
      {"over the disk image", "--image d.img --set --hotkey ALT-Q ZOD.COM", "1<>d.img 2>err", "err",
       "d.img"},
      {"a copy of the target is another file", "--set --hotkey ALT-Q", ">>COPY.COM 2>err", "", ""},
  };
  const Bytes original = originalImage();
  const Bytes olderBackup = support::patternedBytes(ImageSize, 7, 3);
  const Bytes staleCopy = support::patternedBytes(100, 5, 1);
  const Bytes image = support::patternedBytes(4096, 11, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& left : listing()) fs::remove(file(left));
    writeFile(file("ZOD.COM"), original);
    fs::create_hard_link(file("ZOD.COM"), file("LINK.COM"));
    writeFile(file("COPY.COM"), original);
    writeFile(file("ZOD.BAK"), olderBackup);
    writeFile(file("$$ZOD.TMP"), staleCopy);
    writeFile(file("d.img"), image);
    const bool refused = std::string(c.name) != "a copy of the target is another file";
    const int status = runWith(c.arguments, c.redirections);
    if (!refused) {
      EXPECT_EQ(status, 0) << text("err");
      EXPECT_TRUE(hasHotKey(readFile(file("ZOD.COM")), AltQ));
      EXPECT_EQ(readFile(file("ZOD.BAK")), original);
      continue;
    }
    EXPECT_EQ(status, 2);
    EXPECT_EQ(readFile(file("ZOD.COM")), original);
    EXPECT_EQ(readFile(file("ZOD.BAK")), olderBackup);
    EXPECT_EQ(readFile(file("$$ZOD.TMP")), staleCopy);
    EXPECT_EQ(readFile(file("d.img")), image);
    if (*c.lineIn != 0) {
      const char* other = std::string(c.lineIn) == "err" ? "output" : "error";
      EXPECT_EQ(text(c.lineIn), std::string("razereze: standard ") + other + " goes into " +
                                    c.named +
                                    ", which this edit writes or replaces; nothing was changed\n");
    }
  }
}

// The full-screen run shows its screen on the terminal, but its standard output or error
// may go into the target: refused before the screen is taken, or, for a name typed at the
// file-name prompt, before that file is copied. The line shows on the terminal.
TEST_F(StreamsIntoTheFiles, TheFullScreenRunWithAStreamIntoTheTargetIsRefused) {
  struct Case {
    const char* name;
    const char* redirection;
    const char* typed;  // over the name shown at the file-name prompt, then Enter
    const char* stream;
    const char* named;
  };
  const Case cases[] = {
      {"errors into the name given", " 2>>ZOD.COM", "", "error", "ZOD.COM"},
      {"errors into a name typed at the prompt", " 2>>NEW.COM", "NEW", "error", "NEW.COM"},
      {"output into the name given", " >>ZOD.COM", "", "output", "ZOD.COM"},
      {"output into a name typed at the prompt", " >>NEW.COM", "NEW", "output", "NEW.COM"}};
  const Bytes original = originalImage();
  const Bytes other = support::patternedBytes(ImageSize, 3, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& left : listing()) fs::remove(file(left));
    writeFile(file("ZOD.COM"), original);
    writeFile(file("NEW.COM"), other);
    e2e::PtyOptions options;
    options.workingDirectory = directory();
    e2e::PtySession session(
        e2e::startedByShell(options, {RAZEREZE_BINARY, "ZOD.COM"}, {.redirection = c.redirection}));
    ASSERT_TRUE(session.started()) << session.startError();
    if (*c.typed != 0) {
      ASSERT_TRUE(session.waitForText("File To Be Altered"));
      session.send(c.typed);
      ASSERT_TRUE(session.waitForText("File To Be Altered  NEW.COM"));
      session.send("\r");
    }
    EXPECT_EQ(session.waitForExit(), e2e::ExitStatus::exited(2));
    EXPECT_TRUE(session.waitForText(std::string("standard ") + c.stream + " goes into " + c.named));
    EXPECT_FALSE(session.alternateScreen());
    EXPECT_EQ(readFile(file("ZOD.COM")), original);
    EXPECT_EQ(readFile(file("NEW.COM")), other);
    EXPECT_EQ(listing(), (std::set<std::string>{"NEW.COM", "ZOD.COM"}));
  }
}

// --- Runs at the same time ---------------------------------------------------------------

// One side of a pair: where it ran, what it changes, and how it ended.
struct Side {
  fs::path directory;
  std::function<bool(const std::optional<Bytes>&)> hasEdit;
  Outcome outcome;
};

// Every run that said 0 has its edit in the target or in the backup of the run after it
// (the other one); a refused run says so with status 2; nothing else is left anywhere.
void checkPair(const fs::path& target, Side& a, Side& b, int& bothSucceeded) {
  const auto now = readFile(target);
  EXPECT_TRUE(isCompleteImage(now));
  for (Side* side : {&a, &b}) {
    const Side& other = side == &a ? b : a;
    const Outcome& outcome = side->outcome;
    if (outcome.status == 2) {
      EXPECT_NE(outcome.out.find("another razereze run"), std::string::npos)
          << outcome.out << outcome.err;
      continue;
    }
    ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    const auto otherBackup = readFile(other.directory / "ZOD.BAK");
    EXPECT_TRUE(side->hasEdit(now) || side->hasEdit(otherBackup)) << "an edit that said 0 is lost";
  }
  if (a.outcome.status == 0 && b.outcome.status == 0) ++bothSucceeded;
  for (const Side* side : {&a, &b}) {
    for (const auto& entry : fs::directory_iterator(side->directory)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "ZOD.COM" || name == "ZOD.BAK") << name << " left in " << side->directory;
      EXPECT_TRUE(isCompleteImage(readFile(entry.path())))
          << entry.path() << " is not a complete image";
    }
  }
}

class ConcurrentRuns : public ::testing::Test {
 protected:
  support::TemporaryDirectory root_{"concurrent"};
};

// Two --set runs at once on one target: sharing the current directory (which holds the
// working copy and the backup), and from two directories.
TEST_F(ConcurrentRuns, SetAgainstSetLosesNoEdit) {
  constexpr int Pairs = 120;
  const fs::path shared = root_.path() / "shared";
  const fs::path first = root_.path() / "first";
  const fs::path second = root_.path() / "second";
  for (const auto& d : {shared, first, second}) fs::create_directory(d);
  const fs::path target = shared / "ZOD.COM";
  const Bytes original = originalImage();

  for (const bool twoDirectories : {false, true}) {
    SCOPED_TRACE(twoDirectories ? "two directories on one target" : "one directory");
    putInPlace(target, original);
    const fs::path dirA = twoDirectories ? first : shared;
    const fs::path dirB = twoDirectories ? second : shared;
    const std::string name = twoDirectories ? target.string() : "ZOD.COM";
    int bothSucceeded = 0;
    TargetWatcher watcher(target);
    for (int pair = 0; pair < Pairs && !testing::Test::HasFailure(); ++pair) {
      for (const auto& d : {dirA, dirB}) fs::remove(d / "ZOD.BAK");
      putInPlace(target, original);
      int gate[2];
      ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
      Started runA({dirA, {"--set", "--hotkey", "ALT-Q", name}}, gate);
      Started runB({dirB, {"--set", "--hotkey", "CTRL-W", name}}, gate);
      ::close(gate[0]);
      ::close(gate[1]);
      Side a{dirA, [](const std::optional<Bytes>& image) { return hasHotKey(image, AltQ); },
             runA.finish()};
      Side b{dirB, [](const std::optional<Bytes>& image) { return hasHotKey(image, CtrlW); },
             runB.finish()};
      checkPair(target, a, b, bothSucceeded);
    }
    watcher.stop();
    EXPECT_EQ(watcher.problem(), "");
    EXPECT_GT(watcher.reads(), 0);
    // --set waits for the other run, so both get their turn.
    EXPECT_EQ(bothSucceeded, Pairs);
  }
}

// A --set run and a full-screen run at once in one directory: the full-screen run that
// finds the other one first refuses at once; the --set run waits for the full-screen one.
TEST_F(ConcurrentRuns, SetAgainstTheFullScreenRunLosesNoEdit) {
  constexpr int Pairs = 25;
  const fs::path directory = root_.path() / "shared";
  fs::create_directory(directory);
  const fs::path target = directory / "ZOD.COM";
  const Bytes original = originalImage();
  std::mt19937 random(12);
  int bothSucceeded = 0;
  int fullScreenRefused = 0;
  for (int pair = 0; pair < Pairs && !testing::Test::HasFailure(); ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    fs::remove(directory / "ZOD.BAK");
    putInPlace(target, original);
    int gate[2];
    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    Started set({directory, {"--set", "--hotkey", "ALT-Q"}}, gate);
    e2e::PtyOptions options;
    options.program = RAZEREZE_BINARY;
    options.workingDirectory = directory;
    e2e::PtySession session(options);
    ASSERT_TRUE(session.started()) << session.startError();
    // The full-screen run needs a moment to set up its terminal: the --set run starts
    // somewhere around its first look at the files.
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 60));
    ::close(gate[0]);
    ::close(gate[1]);

    Side fullScreen{directory, hasTypedPassword, {}};
    ASSERT_TRUE(session.waitFor("the file-name prompt or the end", [](const e2e::PtySession& p) {
      return !p.running() || p.screenContains("File To Be Altered");
    }));
    if (session.running()) {
      session.send("\r");
      ASSERT_TRUE(session.waitForText("Enter Password"));
      session.send("ab\r");
      ASSERT_TRUE(session.waitForText("The current Hot Key is"));
      session.send("\x1b");
    }
    const e2e::ExitStatus ended = session.waitForExit();
    ASSERT_EQ(ended.kind, e2e::ExitStatus::Kind::Exited);
    fullScreen.outcome.status = ended.value;
    fullScreen.outcome.out = e2e::printedText(session.output());
    if (ended.value == 2) ++fullScreenRefused;

    Side scripted{directory,
                  [](const std::optional<Bytes>& image) { return hasHotKey(image, AltQ); },
                  set.finish()};
    checkPair(target, fullScreen, scripted, bothSucceeded);
  }
  // How often the --set run came first shows in the test report.
  RecordProperty("full-screen runs refused", fullScreenRefused);
  EXPECT_EQ(bothSucceeded + fullScreenRefused, Pairs);
}

}  // namespace
