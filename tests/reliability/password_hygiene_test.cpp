// What a typed password may leave behind while the run waits at the password prompt:
// not on the terminal, not on the command line, not in a core file.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/fat_image.h"
#include "support/pty_session.h"
#include "terminal_run_fixture.h"

namespace reliability {
namespace {

using e2e::ExitStatus;

std::string procFile(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The "Max core file size" line of /proc/<pid>/limits, soft and hard limits.
std::string coreLimits(pid_t pid) {
  std::istringstream limits(procFile(pid, "limits"));
  for (std::string line; std::getline(limits, line);) {
    if (line.rfind("Max core file size", 0) != 0) continue;
    std::istringstream fields(line.substr(std::string("Max core file size").size()));
    std::string soft, hard;
    fields >> soft >> hard;
    return soft + " " + hard;
  }
  return "no such line";
}

// The real user id from the Uid: line of /proc/<pid>/status.
long realUid(pid_t pid) {
  std::istringstream status(procFile(pid, "status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Uid:", 0) == 0) return std::stol(line.substr(4));
  return -1;
}

constexpr long Nobody = 65534;

constexpr std::uint64_t MaxRegion = std::uint64_t{1} << 30;
constexpr std::uint64_t ChunkSize = std::uint64_t{1} << 20;

// Where `text` lies in the process's writable memory (heap, stack, data), or nothing; no
// answer when the memory cannot be read.
std::optional<std::vector<std::string>> writableCopies(pid_t pid, const std::string& text) {
  const std::string proc = "/proc/" + std::to_string(pid);
  const int memory = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (memory < 0) return std::nullopt;
  std::vector<std::string> found;
  std::istringstream maps(procFile(pid, "maps"));
  bool readAny = false;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, name;
    fields >> range >> perms >> offset >> device >> inode >> name;
    if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w' || name == "[vvar]") continue;
    const auto dash = range.find('-');
    const std::uint64_t begin = std::stoull(range.substr(0, dash), nullptr, 16);
    const std::uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    // A sanitizer's shadow memory is reserved by the terabyte and never holds our data.
    if (end - begin > MaxRegion) continue;
    // In chunks that overlap by less than the text, so that none is missed at a seam.
    std::string chunk;
    for (std::uint64_t at = begin; at < end; at += ChunkSize) {
      chunk.resize(
          static_cast<std::size_t>(std::min<std::uint64_t>(ChunkSize + text.size() - 1, end - at)));
      const ssize_t got = ::pread(memory, chunk.data(), chunk.size(), static_cast<off_t>(at));
      if (got <= 0) break;
      readAny = true;
      chunk.resize(static_cast<std::size_t>(got));
      if (chunk.find(text) != std::string::npos) {
        found.push_back(name.empty() ? range : name);
        break;
      }
    }
  }
  ::close(memory);
  if (!readAny) return std::nullopt;
  return found;
}

class PasswordHygiene : public TerminalRun {};

TEST_F(PasswordHygiene, TheTypedPasswordStaysInTheProcessAndOutOfItsCoreFiles) {
  const Bytes original = sampleImage();
  writeFile(file("ZOD.COM"), original);
  // The kernel shows a process that may not be dumped by giving its /proc entries to
  // root; that shows only for a process that does not run as root itself.
  std::vector<std::string> prefix;
  std::string program = RAZEREZE_BINARY;
  if (::geteuid() == 0) {
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv to run as nobody";
    program = support::programTheChildCanRun(program);
    if (program.starts_with("SKIP: ")) GTEST_SKIP() << program;
    prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    fs::permissions(directory(), fs::perms::all);
    fs::permissions(file("ZOD.COM"), fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read | fs::perms::group_write |
                                         fs::perms::others_read | fs::perms::others_write);
  }
  start({.through = prefix, .program = program});
  ASSERT_TRUE(namePromptShown());
  s().send("\r");
  ASSERT_TRUE(passwordPromptShown());
  // Characters that nothing else the program writes contains.
  const std::string typed = "{~}|";
  const std::size_t outputBefore = s().output().size();
  s().send(typed);
  ASSERT_TRUE(s().waitForQuiet());

  const pid_t pid = s().pid();
  const long uid = realUid(pid);
  ASSERT_NE(uid, 0) << "the program runs as root; the dumpable flag cannot be seen";
  EXPECT_EQ(uid, ::geteuid() == 0 ? Nobody : static_cast<long>(::getuid()));
  struct stat entry {};
  ASSERT_EQ(::stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &entry), 0);
  EXPECT_EQ(entry.st_uid, 0u) << "the process may be dumped (its /proc entries are its own)";
  EXPECT_EQ(coreLimits(pid), "0 0");
  const std::string commandLine = procFile(pid, "cmdline");
  EXPECT_FALSE(commandLine.empty());
  for (const char character : typed) EXPECT_EQ(commandLine.find(character), std::string::npos);

  s().send("\r");
  ASSERT_TRUE(dialogShown());
  s().send("\x1b");
  EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
  for (const char character : typed) {
    SCOPED_TRACE(std::string("character ") + character);
    EXPECT_EQ(s().output().find(character, outputBefore), std::string::npos);
  }
  // The password was typed and stored: each character keeps its own code.
  const auto written = readFile(file("ZOD.COM"));
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(Bytes(written->begin() + RecordOffset + 17, written->begin() + RecordOffset + 21),
            (Bytes{'{', '~', '}', '|'}));
}

// Once the password is typed and encoded, its text is nowhere in the process: the field
// and its caller wipe what they held, and so does the terminal layer, which got it whole
// in one read (a paste): its read buffer, the decoder's pending bytes and its key queue.
TEST_F(PasswordHygiene, NoCopyOfTheTypedTextOutlivesThePasswordPrompt) {
  writeFile(file("ZOD.COM"), sampleImage());
  start();
  ASSERT_TRUE(namePromptShown());
  s().send("\r");
  ASSERT_TRUE(passwordPromptShown());
  // Seven keys in one write, so that one read takes them all; the cursor on the eighth
  // cell shows that all were taken (an eighth key would leave it where the seventh did).
  const std::string typed = "qzjxkvw";
  s().send(typed);
  const int column = 41 + static_cast<int>(typed.size());
  ASSERT_TRUE(waitForScreen(e2e::cursorAt(e2e::PasswordFieldRow, column)))
      << "the cursor moves past the pasted keys";
  // The Enter that follows is read into the same buffers and covers the first bytes of
  // a copy there (its own and a terminating NUL), so the scan looks for the rest.
  const std::string rest = typed.substr(2);
  // While the field is still open the text is there: the scan can see it.
  const auto whileTyping = writableCopies(s().pid(), rest);
  if (!whileTyping) GTEST_SKIP() << "the process's memory cannot be read here";
  EXPECT_FALSE(whileTyping->empty());

  s().send("\r");
  ASSERT_TRUE(dialogShown());
  ASSERT_TRUE(s().waitForQuiet());
  const auto inDialog = writableCopies(s().pid(), rest);
  ASSERT_TRUE(inDialog.has_value());
  for (const std::string& where : *inDialog)
    ADD_FAILURE() << "the typed password is still in " << where;
  s().send("\x1b");
  EXPECT_EQ(s().waitForExit(), ExitStatus::exited(0));
}

// The process parked at its last write: its standard output is a pipe that the test has
// filled, so the line that reports the replacement waits there, after every step of the
// edit has ended. Standard input gives the new password.
class ParkedRun {
 public:
  ParkedRun(const fs::path& directory, std::vector<std::string> arguments,
            const std::string& input) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    const int flags = ::fcntl(out[1], F_GETFL);
    ::fcntl(out[1], F_SETFL, flags | O_NONBLOCK);
    const std::string filler(4096, 'f');
    while (::write(out[1], filler.data(), filler.size()) > 0) {
    }
    ::fcntl(out[1], F_SETFL, flags);
    [[maybe_unused]] const ssize_t written = ::write(in[1], input.data(), input.size());
    ::close(in[1]);
    arguments.insert(arguments.begin(), RAZEREZE_BINARY);
    std::vector<char*> argv;
    for (std::string& word : arguments) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string where = directory.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      if (::chdir(where.c_str()) != 0) ::_exit(126);
      ::execv(RAZEREZE_BINARY, argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    output_ = out[0];
  }
  ~ParkedRun() { (void)finish(); }
  ParkedRun(const ParkedRun&) = delete;
  ParkedRun& operator=(const ParkedRun&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }

  // Until the process waits in write(1, ...), or 20 s.
  [[nodiscard]] bool waitUntilParked() const {
    for (int i = 0; i < 2000 && pid_ > 0; ++i) {
      std::istringstream call(procFile(pid_, "syscall"));
      std::string number, descriptor;
      call >> number >> descriptor;
      if (number == std::to_string(SYS_write) && descriptor == "0x1") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Lets it write, and gives its exit status.
  int finish() {
    if (pid_ <= 0) return -1;
    char buffer[4096];
    while (::read(output_, buffer, sizeof buffer) > 0) {
    }
    ::close(output_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

// The scan codes of "zqmpxkwv", the stored password, and of "jyhgfbnc", the new one: eight
// bytes in an order nothing else holds.
const Bytes OldKeys = {0x2C, 0x10, 0x32, 0x19, 0x2D, 0x25, 0x11, 0x2F};
const Bytes NewKeys = {0x24, 0x15, 0x23, 0x22, 0x21, 0x30, 0x31, 0x2E};

// Once the edit is done, neither the record that was read (with the previous password's
// scan codes) nor the one written is anywhere in the process: not in the buffers the file
// was copied through, the record's own bytes, the output of mtools reading the file out of a
// disk image, its input writing the file back, or the copies kept to check the result.
TEST_F(PasswordHygiene, NoCopyOfTheOldOrTheNewRecordOutlivesTheEdit) {
  // The program makes itself undumpable: only root may look into it.
  if (::geteuid() != 0) GTEST_SKIP() << "reading the process's memory needs root";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool inImage;
  };
  const Case cases[] = {
      {"--set", {"--set", "--password-stdin", "ZOD.COM"}, false},
      {"--set in a disk image",
       {"--image", "disk.img", "--set", "--password-stdin", "ZOD.COM"},
       true},
  };
  const Bytes original = support::withRecordFields(sampleImage(), {.passwordKeys = OldKeys});
  const auto asText = [](const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<support::FatImage> image;
    if (c.inImage) {
      if (const auto missing = support::missingImageTool()) {
        std::cout << "skipped " << c.name << ": " << *missing << " is not installed\n";
        continue;
      }
      image.emplace(file("disk.img"), support::DiskKind::Floppy);
      image->put("ZOD.COM", original);
    } else {
      writeFile(file("ZOD.COM"), original);
    }
    ParkedRun run(directory(), c.arguments, "jyhgfbnc\n");
    ASSERT_GT(run.pid(), 0);
    ASSERT_TRUE(run.waitUntilParked()) << "the run never reached its last line";
    const auto oldCopies = writableCopies(run.pid(), asText(OldKeys));
    if (!oldCopies) GTEST_SKIP() << "the process's memory cannot be read here";
    for (const std::string& where : *oldCopies)
      ADD_FAILURE() << "the previous password's scan codes are still in " << where;
    const auto newCopies = writableCopies(run.pid(), asText(NewKeys));
    ASSERT_TRUE(newCopies.has_value());
    for (const std::string& where : *newCopies)
      ADD_FAILURE() << "the new password's scan codes are still in " << where;
    EXPECT_EQ(run.finish(), 0);
    const std::optional<Bytes> edited = image ? image->get("ZOD.COM") : readFile(file("ZOD.COM"));
    ASSERT_TRUE(edited.has_value());
    EXPECT_EQ(Bytes(edited->begin() + RecordOffset + 17, edited->begin() + RecordOffset + 25),
              NewKeys);
  }
}

}  // namespace
}  // namespace reliability
