// razereze --show and --set as a script runs them: the built binary with pipes for its
// standard streams, and once with a terminal for the typed password.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/byte_files.h"
#include "support/child_process.h"
#include "support/pty_session.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using support::Bytes;
using support::readFile;
using support::writeFile;

// A target with hot key CTRL-A and no password.
Bytes sampleImage() {
  const Bytes record = {0x43, 0x54, 0x52, 0x4C, 0x2D, 0x41, 0x00, 0x20, 1, 2, 3, 4, 5,
                        6,    7,    0x1E, 0x04, 0,    0,    0,    0,    0, 0, 0, 0};
  return support::withRecord(Bytes(support::ImageSize, 0x90), record);
}

using Result = support::PipedRun;

// Where the run's standard output goes: a pipe the test reads, a full device, a pipe
// whose reader has gone, or nowhere (closed).
enum class Output { Read, Full, ReaderGone, Closed };

// Points descriptor 1 of the child at `output`; false when that could not be set up.
bool aimOutput(Output output) {
  if (output == Output::Full) {
    const int full = ::open("/dev/full", O_WRONLY);
    return full >= 0 && ::dup2(full, 1) == 1;
  }
  if (output == Output::Closed) return ::close(1) == 0;
  int gone[2];
  if (::pipe(gone) != 0) return false;
  ::close(gone[0]);
  return ::dup2(gone[1], 1) == 1;
}

// Runs the binary in `directory` with `input` on its standard input (a pipe, closed after).
Result run(const fs::path& directory, const std::vector<std::string>& arguments,
           const std::string& input = "", Output output = Output::Read) {
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    if (output != Output::Read && !aimOutput(output)) _exit(127);
    if (::chdir(directory.c_str()) != 0) _exit(127);
    std::vector<char*> argv = {const_cast<char*>(RAZEREZE_BINARY)};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(RAZEREZE_BINARY, argv.data());
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  Result result = support::finishPipedRun(pid, in[1], out[0], err[0], input, 10'000);
  if (!result.inputWritten) ADD_FAILURE() << "write";
  return result;
}

// One line on standard error that says what is wrong and points at --help, status 64,
// and no file touched; an option's value that might be a secret is not repeated.
TEST(ScriptableUse, BadUseIsOneLineAndStatus64) {
  struct Case {
    std::vector<std::string> arguments;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--password=hunter2", "--set"}, "unknown option '--password'"},
      {{"--set", "A.COM", "B.COM"}, "--show and --set take at most one file"},
      {{"--show", "A.COM", "B.COM"}, "--show and --set take at most one file"},
      {{"--set", "--hotkey"}, "--hotkey needs a name, such as CTRL-A"},
      {{"--set", "--hotkey", "ALT-A", "--hotkey", "ALT-B"}, "--hotkey given twice"},
      {{"--set", "--password-stdin", "--no-password"},
       "--password-stdin and --no-password conflict"},
      {{"--show", "--set"}, "'--set' conflicts with an earlier option"},
      {{"--show", "--no-password"}, "--hotkey, --password-stdin and --no-password go with --set"},
      {{"--hotkey", "CTRL-A", "ZOD.COM"},
       "--hotkey, --password-stdin and --no-password go with --set"},
      {{"--set", "--mono", "--no-password"}, "--mono and --color go with the full-screen run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const support::TemporaryDirectory scratch{"e2e-scripted"};
    writeFile(scratch.path() / "ZOD.COM", sampleImage());
    const Result result = run(scratch.path(), c.arguments, "hunter2\n");
    EXPECT_EQ(result.status, 64);
    EXPECT_EQ(result.err, "razereze: " + c.line + "; try 'razereze --help'\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(scratch.listing(), std::set<std::string>{"ZOD.COM"});
    EXPECT_EQ(readFile(scratch.path() / "ZOD.COM"), sampleImage());
  }
}

// --check-options takes the arguments as a run would and does nothing else: good ones give
// status 0 with nothing printed, read or made, whatever they ask for; bad ones the same
// line and status as without it.
TEST(ScriptableUse, CheckOptionsOnlyChecks) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--check-options"}, 0, ""},
      {{"--check-options", "--set", "--hotkey", "ALT-Q", "--password-stdin"}, 0, ""},
      {{"--set", "--no-password", "NONE.COM", "--check-options"}, 0, ""},
      {{"--check-options", "--keys"}, 0, ""},
      {{"--check-options", "--help"}, 0, ""},
      {{"--check-options", "--image", "NONE.IMG", "--show"}, 0, ""},
      {{"--check-options", "--bogus"},
       64,
       "razereze: unknown option '--bogus'; try 'razereze --help'\n"},
      {{"--check-options", "--show", "A.COM", "B.COM"},
       64,
       "razereze: --show and --set take at most one file; try 'razereze --help'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const support::TemporaryDirectory scratch{"e2e-scripted"};
    writeFile(scratch.path() / "ZOD.COM", sampleImage());
    const Result result = run(scratch.path(), c.arguments, "hunter2\n");
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(scratch.listing(), std::set<std::string>{"ZOD.COM"});
    EXPECT_EQ(readFile(scratch.path() / "ZOD.COM"), sampleImage());
  }
}

// Output that cannot be written fails the run with one line that says why; a pipeline
// whose reader has gone ends quietly, as it does for other tools. Nothing is touched.
TEST(ScriptableUse, UnwritableOutputIsSaid) {
  const std::string full = "razereze: cannot write standard output: No space left on device\n";
  const std::string closed = "razereze: cannot write standard output: Bad file descriptor\n";
  struct Case {
    std::vector<std::string> arguments;
    Output output;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--show"}, Output::Full, 2, full},        {{"--help"}, Output::Full, 1, full},
      {{"--version"}, Output::Full, 1, full},     {{"--show"}, Output::ReaderGone, 2, ""},
      {{"--help"}, Output::ReaderGone, 1, ""},    {{"--show"}, Output::Closed, 2, closed},
      {{"--version"}, Output::Closed, 1, closed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + (c.output == Output::Full         ? " >/dev/full"
                                        : c.output == Output::ReaderGone ? " | gone"
                                                                         : " >&-"));
    const support::TemporaryDirectory scratch{"e2e-scripted"};
    writeFile(scratch.path() / "ZOD.COM", sampleImage());
    const Result result = run(scratch.path(), c.arguments, "", c.output);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(scratch.listing(), std::set<std::string>{"ZOD.COM"});
    EXPECT_EQ(readFile(scratch.path() / "ZOD.COM"), sampleImage());
  }
}

// A script sets both settings on several images and reads them back; the password shows
// nowhere.
TEST(ScriptableUse, SetThenShowOnSeveralImages) {
  const support::TemporaryDirectory scratch{"e2e-scripted"};
  for (const char* name : {"A.COM", "B.COM"}) {
    SCOPED_TRACE(name);
    writeFile(scratch.path() / name, sampleImage());
    const Result set =
        run(scratch.path(), {"--set", "--hotkey", "alt-q", "--password-stdin", name}, "s3cr3t\n");
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, std::string("\nOriginal file ") + name + " has been renamed to ZOD.BAK\n");
    EXPECT_EQ(set.err, "");

    const Result show = run(scratch.path(), {"--show", name});
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_EQ(show.out, std::string("File:        ") + name +
                            "\nStored name: \"ALT-Q\"\nScan code:   0x10\nShift mask:  8 (Alt)\n"
                            "Stands for:  ALT-Q\nPassword:    set, 6 of 8 positions hold a key\n");
    for (const std::string& text : {set.out, set.err, show.out, show.err})
      EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
  }
  EXPECT_EQ(scratch.listing(), (std::set<std::string>{"A.COM", "B.COM", "ZOD.BAK"}));
}

// Typed on a terminal, the password is not echoed, and the terminal is as it was after.
TEST(ScriptableUse, PasswordTypedOnATerminalIsNotShown) {
  const support::TemporaryDirectory scratch{"e2e-scripted"};
  writeFile(scratch.path() / "ZOD.COM", sampleImage());
  e2e::PtyOptions options;
  options.program = RAZEREZE_BINARY;
  options.arguments = {"--set", "--password-stdin"};
  options.workingDirectory = scratch.path();
  e2e::PtySession session(options);
  ASSERT_TRUE(session.started()) << session.startError();
  ASSERT_TRUE(session.waitForText("Password (at most 8 characters):"));
  session.send("s3cr3t\r");
  EXPECT_EQ(session.waitForExit(), e2e::ExitStatus::exited(0));
  EXPECT_TRUE(session.screenContains("Original file ZOD.COM has been renamed to ZOD.BAK"))
      << session.screenDump();
  EXPECT_EQ(e2e::printedText(session.output()).find("s3cr3t"), std::string::npos)
      << session.screenDump();
  const auto settings = session.terminalSettings();
  ASSERT_TRUE(settings);
  EXPECT_TRUE(e2e::sameTerminalSettings(*settings, session.initialTerminalSettings()))
      << e2e::describeTerminalSettings(*settings);
  const Bytes written = readFile(scratch.path() / "ZOD.COM").value_or(Bytes{});
  ASSERT_EQ(written.size(), 1083u);
  EXPECT_EQ(Bytes(written.begin() + 131, written.begin() + 139),
            (Bytes{0x1F, 0x04, 0x2E, 0x13, 0x04, 0x14, 0x00, 0x00}));
}

// Under nohup on a terminal, standard input is /dev/null opened for writing only and both
// streams go to nohup.out: the refusal there says why the password could not be read.
TEST(ScriptableUse, PasswordUnderNohupSaysWhyItCannotBeRead) {
  const support::TemporaryDirectory scratch{"e2e-scripted"};
  writeFile(scratch.path() / "ZOD.COM", sampleImage());
  e2e::PtyOptions options;
  options.program = "/usr/bin/nohup";
  options.arguments = {RAZEREZE_BINARY, "--set", "--password-stdin"};
  options.workingDirectory = scratch.path();
  e2e::PtySession session(options);
  ASSERT_TRUE(session.started()) << session.startError();
  EXPECT_EQ(session.waitForExit(), e2e::ExitStatus::exited(64));
  const Bytes written = readFile(scratch.path() / "nohup.out").value_or(Bytes{});
  EXPECT_EQ(std::string(written.begin(), written.end()),
            "razereze: cannot read the password from standard input: it is /dev/null, open "
            "for writing only (as nohup leaves it)\n");
  EXPECT_EQ(readFile(scratch.path() / "ZOD.COM"), sampleImage());
  EXPECT_EQ(scratch.listing(), (std::set<std::string>{"ZOD.COM", "nohup.out"}));
}

// A line that follows the outcome on a terminal that shows both streams starts a line of
// its own: here the one that says the new file belongs to the user who edited another
// user's world-writable file (nobody, on root's), whom the file could not be given back.
TEST(ScriptableUse, ALineAfterTheOutcomeStartsALineOfItsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as nobody on root's file";
  const std::string program = support::programTheChildCanRun(RAZEREZE_BINARY);
  if (program.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << program.substr(6);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    // Each waits for its text, then sends its keys.
    std::vector<std::pair<std::string, std::string>> steps;
  };
  const std::vector<Case> cases = {
      {"--set", {"--set", "--no-password"}, {}},
      {"the full-screen run",
       {},
       {{"File To Be Altered", "\r"}, {"Enter Password", "ab\r"}, {"current Hot Key", "\x1b"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const support::TemporaryDirectory scratch{"e2e-scripted"};
    const fs::path target = scratch.path() / "ZOD.COM";
    writeFile(target, sampleImage());
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
    const std::string reached = support::inChild([&scratch] {
      if (auto skip = support::dropPrivileges()) return *skip;
      return ::access(scratch.path().c_str(), W_OK | X_OK) == 0
                 ? std::string("reached")
                 : "SKIP: nobody cannot enter " + scratch.path().string();
    });
    if (reached.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << reached.substr(6);
    e2e::PtyOptions options;
    options.program = "/usr/bin/setpriv";
    options.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", program};
    options.arguments.insert(options.arguments.end(), c.arguments.begin(), c.arguments.end());
    options.workingDirectory = scratch.path();
    e2e::PtySession session(options);
    ASSERT_TRUE(session.started()) << session.startError();
    for (const auto& [text, keys] : c.steps) {
      ASSERT_TRUE(session.waitForText(text));
      session.send(keys);
    }
    EXPECT_EQ(session.waitForExit(), e2e::ExitStatus::exited(0));
    int outcomeRow = -1;
    for (int row = 0; row < session.rows() && outcomeRow < 0; ++row)
      if (session.rowContains(row, "has been renamed to ZOD.BAK")) outcomeRow = row;
    ASSERT_GE(outcomeRow, 0) << session.screenDump();
    EXPECT_FALSE(session.rowContains(outcomeRow, "razereze:")) << session.screenDump();
    EXPECT_TRUE(session.rowText(outcomeRow + 1).starts_with("razereze: the new ZOD.COM belongs"))
        << session.screenDump();
  }
}

}  // namespace
