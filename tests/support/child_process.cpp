/*
 * Runs parts of a test in forked children that report back as text through a pipe, and changes
 * what a process may do: the user it runs as and the system calls that succeed for it. A privilege
 * drop by root and a seccomp filter cannot be taken back, which is why they belong in a child,
 * such as the body given to inChild. programTheChildCanRun joins these pieces: it asks a child
 * that has dropped root whether a program is executable, and makes a copy when the answer is no.
 * finishPipedRun serves a child that the caller has already started with three pipes.
 */
#include "support/child_process.h"

#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace support {

std::string inChild(const std::function<std::string()>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "child: no pipe";
  // Text still waiting in stdout's buffer would be copied into the child by fork and could be
  // printed twice.
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    const std::string result = body();
    std::size_t done = 0;
    // A pipe may take just part of a long result, so the loop continues after the bytes already
    // written. The child then leaves through _exit, which skips the exit handlers and static
    // destructors inherited from the test process.
    while (done < result.size()) {
      const ssize_t n = ::write(pipeFds[1], result.data() + done, result.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string result;
  char buffer[512];
  // Reading comes before waitpid, because a child with more text than the pipe holds blocks until
  // someone reads. The end of file arrives because the parent has closed its own write end.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    result.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child: ended abnormally";
  return result;
}

std::optional<std::string> dropPrivileges() {
  if (::geteuid() != 0) return std::nullopt;
  // The user id goes last: once it has changed, the process may no longer set groups. Clearing the
  // supplementary groups matters because those of root could still open files to the child.
  if (::setgroups(0, nullptr) != 0 || ::setgid(NobodyId) != 0 || ::setuid(NobodyId) != 0)
    return std::string("SKIP: cannot become nobody: ") + std::strerror(errno);
  return std::nullopt;
}

bool giveToChild(const std::string& path) {
  // lchown changes a symbolic link itself and leaves its target alone.
  return ::geteuid() != 0 || ::lchown(path.c_str(), NobodyId, NobodyId) == 0;
}

namespace {

// Whether the user a privileged child drops to may execute `path`.
bool childMayRun(const std::string& path) {
  // A failed drop answers "no", and inChild's own error texts differ from "yes", so a probe that
  // breaks down counts as not runnable.
  return inChild([&path] {
           if (dropPrivileges()) return std::string("no");
           return std::string(::access(path.c_str(), X_OK) == 0 ? "yes" : "no");
         }) == "yes";
}

// The directory of the reachable copy, removed with everything in it when the process ends.
class ReachableDirectory {
 public:
  ~ReachableDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // Makes the directory on first use; empty when it cannot be made.
  const std::string& path() {
    // After a failed mkdtemp the member is still empty, so the next call tries again.
    if (!path_.empty()) return path_;
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary && *temporary ? temporary : "/tmp") + "/razereze-for-nobody-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return path_;
    // mkdtemp has replaced the X's in place, so pattern is now the real name. It creates the
    // directory for its owner alone, hence the wider mode that follows.
    path_ = pattern;
    ::chmod(path_.c_str(), 0755);
    return path_;
  }

 private:
  std::string path_;
};

}  // namespace

std::string programTheChildCanRun(const std::string& path) {
  if (::geteuid() != 0 || childMayRun(path)) return path;
  // Static, so that later calls share the directory until the process exits. Children made by
  // inChild end with _exit and therefore do not remove it.
  static ReachableDirectory directory;
  if (directory.path().empty())
    return std::string("SKIP: no directory for a copy nobody can run: ") + std::strerror(errno);
  const std::filesystem::path copy =
      std::filesystem::path(directory.path()) / std::filesystem::path(path).filename();
  std::error_code error;
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, error);
  if (!error) ::chmod(copy.c_str(), 0755);
  // The copy is probed as well, since TMPDIR may itself lie below a directory that nobody cannot
  // enter.
  if (error || !childMayRun(copy))
    return "SKIP: nobody can run neither " + path + " nor its copy in " + directory.path();
  return copy;
}

namespace {

// Puts a seccomp filter in place for this process and what it starts from here on.
bool installFilter(sock_filter* filter, std::size_t length) {
  sock_fprog program{static_cast<unsigned short>(length), filter};
  // Without privileges the kernel accepts a filter only after no_new_privs is set, so this order
  // matters.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

bool failSystemCall(long number, int error) {
  // Jump operands count the instructions to skip: a matching number falls through to the errno
  // result, another one skips 1 and reaches ALLOW.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 1),
      BPF_STMT(BPF_RET | BPF_K,
               SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  return installFilter(filter, std::size(filter));
}

bool failSystemCallWithFlags(long number, unsigned argument, std::uint32_t flags, int error) {
  // The low half of the argument: flags fit in it.
  const auto low = static_cast<std::uint32_t>(offsetof(seccomp_data, args) + argument * 8);
  // Both misses end at ALLOW, the last instruction: a different number skips 3 from the second
  // one, and an argument with none of the bits set skips 1 from the fourth.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, flags, 0, 1),
      BPF_STMT(BPF_RET | BPF_K,
               SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  return installFilter(filter, std::size(filter));
}

PipedRun finishPipedRun(pid_t pid, int inWrite, int outRead, int errRead, std::string_view input,
                        int quietMs) {
  PipedRun run;
  // A child that ends before it reads its input (a refusal at once) must fail the write,
  // not end the test with SIGPIPE; the test processes never rely on that signal.
  static const bool pipeSignalIgnored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)pipeSignalIgnored;
  // Nothing reads the child's output yet, so an input beyond the pipe's capacity could leave both
  // sides blocked.
  const ssize_t written = ::write(inWrite, input.data(), input.size());
  run.inputWritten =
      written == static_cast<ssize_t>(input.size()) || (written < 0 && errno == EPIPE);
  ::close(inWrite);
  pollfd fds[2] = {{outRead, POLLIN, 0}, {errRead, POLLIN, 0}};
  int open = 2;
  // The time limit starts again at each poll, so quietMs bounds a silence and not the whole run.
  while (open > 0 && ::poll(fds, 2, quietMs) > 0) {
    for (auto& fd : fds) {
      // revents can hold POLLHUP without POLLIN when the child has closed its end, so a nonzero
      // value leads to a read, which then returns 0.
      if (fd.fd < 0 || fd.revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fd.fd);
        // poll skips entries with a negative descriptor, so the closed stream no longer wakes the
        // loop.
        fd.fd = -1;
        --open;
        continue;
      }
      (fd.fd == outRead ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
    }
  }
  for (const auto& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // An exit with code 2 gives status 2 and signal 0; an end by signal 9 gives status -1 and signal
  // 9.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return run;
}

}  // namespace support
