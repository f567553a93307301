#include "posix/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>

#include "posix/ending_signals.h"
#include "posix/secret_bytes.h"

namespace posix {
namespace {

constexpr std::size_t ErrorOutputLimit = 4096;
// Descriptors of the parent are moved up here before they are handed on, so that none
// of them is already one of the numbers 0 to 4 it must end up as in the program.
constexpr int FirstHighDescriptor = 10;

// Signals whose disposition this process may have changed (ignored, or caught) and that
// the program must get with their default action.
constexpr std::array DefaultedSignals = {SIGPIPE, SIGXFSZ, SIGINT,  SIGQUIT, SIGTERM,
                                         SIGHUP,  SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD};

// Under a limit of open files at or below FirstHighDescriptor the move is refused as an
// invalid argument; what it means is that there are too many open files.
FileDescriptor movedUp(int fd) {
  FileDescriptor moved(::fcntl(fd, F_DUPFD_CLOEXEC, FirstHighDescriptor));
  if (!moved.isOpen() && errno == EINVAL) errno = EMFILE;
  return moved;
}

// Both ends close on exec; the program's end is then put in place by the spawn.
struct Channel {
  FileDescriptor ours;
  FileDescriptor theirs;
};

std::optional<SystemError> makePipe(Channel& channel) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return SystemError{errno};
  FileDescriptor readEnd(ends[0]), writeEnd(ends[1]);
  channel.ours = movedUp(readEnd.get());
  channel.theirs = movedUp(writeEnd.get());
  if (!channel.ours.isOpen() || !channel.theirs.isOpen()) return SystemError{errno};
  return std::nullopt;
}

// A socket rather than a pipe for the input: send() with MSG_NOSIGNAL reports a program
// that stopped reading as an error instead of raising SIGPIPE in this process.
std::optional<SystemError> makeInputSocket(Channel& channel) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return SystemError{errno};
  FileDescriptor mine(ends[0]), program(ends[1]);
  channel.ours = movedUp(mine.get());
  channel.theirs = movedUp(program.get());
  if (!channel.ours.isOpen() || !channel.theirs.isOpen()) return SystemError{errno};
  return std::nullopt;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool place(int fd, int as) { return ::posix_spawn_file_actions_adddup2(&actions_, fd, as) == 0; }
  bool openNull(int as) {
    return ::posix_spawn_file_actions_addopen(&actions_, as, "/dev/null", O_RDONLY, 0) == 0;
  }
  bool closeFrom(int first) {
    return ::posix_spawn_file_actions_addclosefrom_np(&actions_, first) == 0;
  }
  bool setSignals() {
    sigset_t none, defaulted;
    ::sigemptyset(&none);
    ::sigemptyset(&defaulted);
    for (const int signal : DefaultedSignals) ::sigaddset(&defaulted, signal);
    return ::posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
           ::posix_spawnattr_setsigdefault(&attributes_, &defaulted) == 0 &&
           ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                        POSIX_SPAWN_SETSIGDEF) == 0;
  }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

std::vector<char*> pointersTo(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (const std::string& text : strings) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Reads what is there; false at the end of the stream or on an error.
bool takeFrom(int fd, std::string& kept, std::size_t limit, std::uint64_t* total) {
  std::array<char, 8192> buffer{};
  // What a program writes may be a file with a password in it.
  const WipedOnExit wipeBuffer(buffer.data(), buffer.size());
  const ssize_t n = ::read(fd, buffer.data(), buffer.size());
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  const auto count = static_cast<std::size_t>(n);
  if (total != nullptr) *total += count;
  if (kept.size() < limit) kept.append(buffer.data(), std::min(count, limit - kept.size()));
  return true;
}

using Clock = std::chrono::steady_clock;

// How often a wait looks for an ending signal (they are held meanwhile, so none cuts the
// wait short), and how long a killed program is given to end before it is left.
constexpr std::chrono::milliseconds SignalLookPause{20};
constexpr std::chrono::milliseconds KilledProgramGrace{500};

// The program's own end: a descriptor that becomes readable when it ends (where the kernel
// has them), and its status once it is reaped.
class ProgramEnd {
 public:
  explicit ProgramEnd(pid_t child)
      : child_(child), watch_(static_cast<int>(::syscall(SYS_pidfd_open, child, 0))) {}

  // The descriptor to wait on, -1 when there is none or the program is reaped.
  [[nodiscard]] int watched() const { return reaped_ || !watch_.isOpen() ? -1 : watch_.get(); }
  [[nodiscard]] bool reaped() const { return reaped_; }
  [[nodiscard]] int status() const { return status_; }
  [[nodiscard]] int error() const { return error_; }
  void failed(int error) { error_ = error; }

  // Reaps the program if it has ended; false on an error of the wait (error() says it).
  bool look() {
    if (reaped_) return true;
    const pid_t found = ::waitpid(child_, &status_, WNOHANG);
    if (found == child_) reaped_ = true;
    if (found >= 0 || errno == EINTR) return true;
    error_ = errno;
    return false;
  }

  // After a kill: waits up to `grace` for it to end.
  void awaitEnd(std::chrono::milliseconds grace) {
    const auto deadline = Clock::now() + grace;
    while (look() && !reaped_ && Clock::now() < deadline) {
      pollfd end{watched(), POLLIN, 0};
      (void)::poll(&end, 1, static_cast<int>(watched() < 0 ? 5 : grace.count()));
    }
  }

 private:
  pid_t child_;
  FileDescriptor watch_;
  bool reaped_ = false;
  int status_ = 0;
  int error_ = 0;
};

enum class Stop { Ended, TimedOut, Signalled, WaitFailed };

int pollTimeout(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp(left, std::chrono::milliseconds{0}, SignalLookPause).count());
}

// Feeds the input and collects both outputs until the program has closed them and ended,
// or it must be stopped.
Stop exchange(const ProgramCall& call, FileDescriptor& input, FileDescriptor& output,
              FileDescriptor& errors, ProgramEnd& end, ProgramResult& result) {
  const auto deadline =
      call.timeLimit.count() > 0 ? Clock::now() + call.timeLimit : Clock::time_point::max();
  std::size_t inputSent = 0;
  // Room for a small output from the start: a string that grows leaves the memory it
  // moved out of unwiped.
  result.output.reserve(std::min<std::size_t>(call.outputLimit, std::size_t{1} << 16));
  if (call.input.empty()) input = FileDescriptor();
  for (;;) {
    if (pendingEndingSignal()) return Stop::Signalled;
    if (!input.isOpen() && !output.isOpen() && !errors.isOpen() && end.reaped()) return Stop::Ended;
    if (Clock::now() >= deadline) return Stop::TimedOut;
    std::array<pollfd, 4> watched{};
    watched[0] = {input.isOpen() ? input.get() : -1, POLLOUT, 0};
    watched[1] = {output.isOpen() ? output.get() : -1, POLLIN, 0};
    watched[2] = {errors.isOpen() ? errors.get() : -1, POLLIN, 0};
    watched[3] = {end.watched(), POLLIN, 0};
    if (::poll(watched.data(), watched.size(), pollTimeout(deadline)) < 0) {
      if (errno == EINTR) continue;
      end.failed(errno);
      return Stop::WaitFailed;
    }
    if (input.isOpen() && watched[0].revents != 0) {
      const ssize_t n = ::send(input.get(), call.input.data() + inputSent,
                               call.input.size() - inputSent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) inputSent += static_cast<std::size_t>(n);
      const bool failed = n < 0 && errno != EINTR && errno != EAGAIN;
      if (failed || inputSent == call.input.size()) input = FileDescriptor();
    }
    if (output.isOpen() && watched[1].revents != 0 &&
        !takeFrom(output.get(), result.output, call.outputLimit, &result.outputBytes))
      output = FileDescriptor();
    if (errors.isOpen() && watched[2].revents != 0 &&
        !takeFrom(errors.get(), result.errorOutput, ErrorOutputLimit, nullptr))
      errors = FileDescriptor();
    // Without an end descriptor the program is looked for at each turn.
    const bool mayHaveEnded = watched[3].fd < 0 || watched[3].revents != 0;
    if (!end.reaped() && mayHaveEnded && !end.look()) return Stop::WaitFailed;
  }
}

ProgramResult startFailed(int error) {
  ProgramResult result;
  result.startError = SystemError{error};
  return result;
}

}  // namespace

ProgramResult runProgram(const ProgramCall& call) {
  if (call.arguments.empty()) return startFailed(EINVAL);
  Channel input, output, errors;
  if (auto error = makeInputSocket(input)) return startFailed(error->number);
  if (auto error = makePipe(output)) return startFailed(error->number);
  if (auto error = makePipe(errors)) return startFailed(error->number);
  FileDescriptor passed, secondPassed;
  if (call.passedFile >= 0 && !(passed = movedUp(call.passedFile)).isOpen())
    return startFailed(errno);
  if (call.secondPassedFile >= 0 && !(secondPassed = movedUp(call.secondPassedFile)).isOpen())
    return startFailed(errno);

  SpawnSetup setup;
  bool ready = setup.setSignals();
  ready = ready && (call.input.empty() ? setup.openNull(STDIN_FILENO)
                                       : setup.place(input.theirs.get(), STDIN_FILENO));
  ready = ready && setup.place(output.theirs.get(), STDOUT_FILENO) &&
          setup.place(errors.theirs.get(), STDERR_FILENO);
  if (passed.isOpen()) ready = ready && setup.place(passed.get(), ProgramFileDescriptor);
  if (secondPassed.isOpen())
    ready = ready && setup.place(secondPassed.get(), ProgramSecondFileDescriptor);
  // Nothing else of this process reaches the program, close-on-exec or not.
  ready = ready && setup.closeFrom(ProgramSecondFileDescriptor + 1);
  if (!ready) return startFailed(ENOMEM);

  std::vector<char*> arguments = pointersTo(call.arguments);
  std::vector<char*> environment = pointersTo(call.environment);
  // Until the program is seen to, an ending signal waits: it must not end this process
  // with the program going on in its own session.
  const EndingSignalHold hold;
  pid_t child = -1;
  const int spawnError = ::posix_spawnp(&child, arguments[0], setup.actions(), setup.attributes(),
                                        arguments.data(), environment.data());
  if (spawnError != 0) return startFailed(spawnError);
  input.theirs = FileDescriptor();
  output.theirs = FileDescriptor();
  errors.theirs = FileDescriptor();
  passed = FileDescriptor();
  secondPassed = FileDescriptor();

  ProgramResult result;
  ProgramEnd end(child);
  const Stop stop = exchange(call, input.ours, output.ours, errors.ours, end, result);
  if (stop != Stop::Ended) {
    // Its whole group, as it leads a session of its own: what it started goes with it.
    // (Once it is reaped, only while its output is still held open, by what it started:
    // the group's number cannot be another's while the group is there.)
    const bool held = input.ours.isOpen() || output.ours.isOpen() || errors.ours.isOpen();
    if (!end.reaped() || held) ::kill(-child, SIGKILL);
    // Closed first, so that a program still writing cannot wait on this one.
    input.ours = FileDescriptor();
    output.ours = FileDescriptor();
    errors.ours = FileDescriptor();
    end.awaitEnd(KilledProgramGrace);
  }
  if (stop == Stop::Signalled) admitEndingSignals();
  if (stop == Stop::WaitFailed) return startFailed(end.error());
  result.timedOut = stop == Stop::TimedOut;
  if (!end.reaped() || stop != Stop::Ended) {
    result.endedBySignal = true;
    result.exitStatus = 128 + SIGKILL;
    return result;
  }
  const int status = end.status();
  if (WIFSIGNALED(status)) {
    result.endedBySignal = true;
    result.exitStatus = 128 + WTERMSIG(status);
  } else {
    result.exitStatus = WEXITSTATUS(status);
  }
  return result;
}

}  // namespace posix
