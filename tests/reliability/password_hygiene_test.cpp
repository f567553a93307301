// What a typed password may leave behind while the run waits at the password prompt:
// not on the terminal, not on the command line, not in a core file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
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
  start({}, e2e::TerminalFamily::Plain, prefix, program);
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
  ASSERT_TRUE(
      s().waitFor("the cursor moves past the pasted keys",
                  [column](const e2e::PtySession& p) { return p.cursorColumn() == column; }));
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

}  // namespace
}  // namespace reliability
