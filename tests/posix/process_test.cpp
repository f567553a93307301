#include "posix/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/byte_files.h"
#include "support/scratch_directory.h"

namespace {

// The word after the script becomes $0, so an argument a test appends arrives as $1.
posix::ProgramCall shellCall(const char* script) {
  posix::ProgramCall call;
  // The test's own script; the program under test never runs a shell.
  call.arguments = {"sh", "-c", script, "script-name"};
  call.environment = {"PATH=/usr/bin:/bin", "ONLY=this"};
  return call;
}

TEST(RunProgram, PassesExactlyWhatTheCallLists) {
  posix::ProgramCall call = shellCall(
      "printf '%s|' \"$1\" \"$ONLY\" \"$HOME\"; cat; cat <&3; test -t 0 || printf notty; "
      "read -r stat </proc/$$/stat; set -- $stat; test \"$6\" -eq $$ && printf ' own-session'");
  call.arguments.push_back("-x; rm -rf /");
  // The explicit length keeps the zero byte, at which a plain literal would end.
  call.input = std::string("in\0put", 6);
  const int passed = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(passed, 0);
  call.passedFile = passed;
  const posix::ProgramResult result = posix::runProgram(call);
  ::close(passed);
  ASSERT_TRUE(result.succeeded()) << result.errorOutput;
  // 12 bytes of argument, a bar, "this", two bars around the unset HOME and 6 bytes of input make
  // 25. The passed file's bytes follow, so only the two ends are compared.
  EXPECT_TRUE(result.output.starts_with(std::string("-x; rm -rf /|this||in\0put", 25)))
      << result.output;
  EXPECT_TRUE(result.output.ends_with("notty own-session")) << result.output;
}

TEST(RunProgram, ReportsStatusSignalsAndMissingPrograms) {
  const auto failed = posix::runProgram(shellCall("echo 'went wrong' >&2; exit 3"));
  EXPECT_FALSE(failed.succeeded());
  EXPECT_EQ(failed.exitStatus, 3);
  EXPECT_EQ(failed.errorOutput, "went wrong\n");

  const auto killed = posix::runProgram(shellCall("kill -TERM $$"));
  EXPECT_TRUE(killed.endedBySignal);
  EXPECT_EQ(killed.exitStatus, 128 + SIGTERM);

  posix::ProgramCall missing;
  missing.arguments = {"razereze-no-such-program"};
  const auto notThere = posix::runProgram(missing);
  ASSERT_TRUE(notThere.startError);
  EXPECT_EQ(notThere.startError->number, ENOENT);
}

// A limit of open files too low to hand the program its descriptors is said as such,
// whether it is below the numbers they are moved to or just above them.
TEST(RunProgram, TooFewDescriptorsAreSaidAsTooManyOpenFiles) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  for (const rlim_t limit : {rlim_t{8}, rlim_t{10}, rlim_t{12}}) {
    SCOPED_TRACE("at most " + std::to_string(limit) + " open files");
    rlimit lowered = before;
    lowered.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const auto result = posix::runProgram(shellCall("true"));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    ASSERT_TRUE(result.startError);
    EXPECT_EQ(result.startError->number, EMFILE) << result.startError->reason();
  }
}

// The output beyond the limit is counted, not kept; input the program never reads
// neither blocks nor kills this process.
TEST(RunProgram, BoundsOutputAndSurvivesUnreadInput) {
  posix::ProgramCall call = shellCall("head -c 300000 /dev/zero");
  call.outputLimit = 1000;
  // One mebibyte is more than a pipe holds by default, so writing it all before reading output
  // would block.
  call.input = std::string(1 << 20, 'x');
  const auto result = posix::runProgram(call);
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.output.size(), 1000u);
  EXPECT_EQ(result.outputBytes, 300000u);
}

TEST(RunProgram, ProgramGetsDefaultSignalsEvenWhenTheyAreHeldOrIgnored) {
  sigset_t held, previous;
  sigemptyset(&held);
  sigaddset(&held, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &held, &previous), 0);
  // Blocked and ignored signals both survive exec, so the script would show them unless runProgram
  // resets them.
  const auto oldPipe = ::signal(SIGPIPE, SIG_IGN);
  const auto result =
      posix::runProgram(shellCall("sed -n 's/^SigBlk:\\t//p; s/^SigIgn:\\t//p' /proc/self/status"));
  ::signal(SIGPIPE, oldPipe);
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &previous, nullptr), 0);
  // Bit n - 1 stands for signal n.
  const auto masks = result.output;
  const std::uint64_t blocked = std::stoull(masks.substr(0, masks.find('\n')), nullptr, 16);
  const std::uint64_t ignored = std::stoull(masks.substr(masks.find('\n') + 1), nullptr, 16);
  EXPECT_EQ(blocked, 0u);
  // SIGPIPE is 13, so this tests bit 12, 0x1000.
  EXPECT_EQ(ignored & (std::uint64_t{1} << (SIGPIPE - 1)), 0u);
}

using Clock = std::chrono::steady_clock;

// The pid a script wrote to `file`, waited for up to 10 s; -1 when none came.
pid_t pidIn(const std::filesystem::path& file) {
  for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;
       std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
    const auto bytes = support::readFile(file);
    if (bytes && !bytes->empty() && bytes->back() == '\n')
      return std::stoi(std::string(bytes->begin(), bytes->end()));
  }
  return -1;
}

// Alive and not a zombie, waited for up to 2 s to end.
bool stillRunning(pid_t pid) {
  for (int waited = 0; waited < 200; ++waited) {
    const auto stat = support::readFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return false;
    const std::string text(stat->begin(), stat->end());
    if (text[text.rfind(") ") + 2] == 'Z') return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Past its time limit the program is killed, with everything of its group; a process that
// left the group keeping the output open does not hold the call either.
TEST(RunProgram, EndsAProgramPastItsTimeLimitWithItsGroup) {
  struct Case {
    const char* name;
    const char* script;  // writes its pid to $1/program and its child's to $1/child
    bool childInGroup;
  };
  const std::vector<Case> cases = {
      {"a program that waits for ever", "echo $$ >$1/program; echo $$ >$1/child; exec sleep 100",
       true},
      {"one with a child of its own", "echo $$ >$1/program; sleep 100 & echo $! >$1/child; wait",
       true},
      {"one whose child left the group, with the output",
       "echo $$ >$1/program; setsid sleep 100 & echo $! >$1/child; sleep 100", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const support::TemporaryDirectory scratch("time-limit");
    posix::ProgramCall call = shellCall(c.script);
    call.arguments.push_back(scratch.path().string());
    call.timeLimit = std::chrono::milliseconds(300);
    const auto started = Clock::now();
    const posix::ProgramResult result = posix::runProgram(call);
    const auto took = Clock::now() - started;
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.succeeded());
    EXPECT_LT(took, std::chrono::seconds(3));
    const pid_t program = pidIn(scratch.file("program")), child = pidIn(scratch.file("child"));
    ASSERT_GT(program, 0);
    ASSERT_GT(child, 0);
    EXPECT_FALSE(stillRunning(program));
    EXPECT_EQ(stillRunning(child), !c.childInGroup);
    ::kill(child, SIGKILL);
  }
  // Within the limit nothing changes.
  posix::ProgramCall quick = shellCall("echo done");
  quick.timeLimit = std::chrono::seconds(30);
  const auto result = posix::runProgram(quick);
  EXPECT_TRUE(result.succeeded());
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.output, "done\n");
}

// An ending signal during a call, also one the caller holds, kills the program's group
// and then ends this process as the signal does, at once; one the process ignores does
// nothing. Run in a child process, which the signal ends.
TEST(RunProgram, AnEndingSignalEndsTheProgramAndThenThisProcess) {
  struct Case {
    const char* name;
    int signal;
    bool heldByCaller;
    bool ignored;
  };
  const std::vector<Case> cases = {
      {"SIGTERM", SIGTERM, false, false},
      {"SIGHUP that the caller holds", SIGHUP, true, false},
      {"SIGINT that the caller holds", SIGINT, true, false},
      {"SIGHUP that is ignored", SIGHUP, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const support::TemporaryDirectory scratch("ending-signal");
    posix::ProgramCall call =
        shellCall("echo $$ >$1/program; sleep 100 & echo $! >$1/child; sleep 2; kill $!; wait");
    call.arguments.push_back(scratch.path().string());
    const pid_t runner = ::fork();
    if (runner == 0) {
      if (c.ignored) ::signal(c.signal, SIG_IGN);
      sigset_t held;
      sigemptyset(&held);
      sigaddset(&held, c.signal);
      if (c.heldByCaller) ::sigprocmask(SIG_BLOCK, &held, nullptr);
      const auto result = posix::runProgram(call);
      _exit(result.succeeded() ? 0 : 1);
    }
    const pid_t program = pidIn(scratch.file("program")), child = pidIn(scratch.file("child"));
    ASSERT_GT(program, 0);
    ::kill(runner, c.signal);
    const auto sent = Clock::now();
    int status = 0;
    ASSERT_EQ(::waitpid(runner, &status, 0), runner);
    if (c.ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      continue;
    }
    EXPECT_LT(Clock::now() - sent, std::chrono::milliseconds(1500))
        << "not before the program's end";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    EXPECT_FALSE(stillRunning(program));
    EXPECT_FALSE(stillRunning(child));
  }
}

}  // namespace
