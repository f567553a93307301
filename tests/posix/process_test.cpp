/*
 * Checks posix::runProgram with small sh scripts that print what they were given: arguments,
 * environment, descriptors, session and signal state. shellCall builds the common call, and the
 * tests add input, a passed file or an output limit before comparing the result. Some scripts read
 * /proc, so they need Linux.
 */
#include "posix/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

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

}  // namespace
