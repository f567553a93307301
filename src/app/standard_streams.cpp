#include "app/standard_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>

#include "config/display_name.h"
#include "posix/posix_file.h"

namespace app {
namespace {

bool isClosed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// Standard output was closed at the start and now writes into /dev/null: what the run
// prints for the caller is lost, as a write into a closed stream fails.
bool outputWasClosed = false;

// The lowest free number is the one asked for, since the lower ones are open by now.
bool fill(int fd) {
  int opened = ::open("/dev/null", (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_NOCTTY);
  // Reads and writes on a directory opened for reading fail, which is all that is needed.
  if (opened < 0) opened = ::open("/", O_RDONLY | O_DIRECTORY);
  if (opened < 0) return false;
  if (opened == fd) return true;
  const bool moved = ::dup2(opened, fd) == fd;
  ::close(opened);
  return moved;
}

// The stream's file when it is a regular one: only such a file can be one of an edit's.
std::optional<struct stat> regularFileOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return info;
}

struct StreamFiles {
  std::optional<struct stat> output;
  std::optional<struct stat> error;
};

// Looked at once: the streams' files stay the same for the run (only the filling of closed
// streams, before any edit, puts another file under them), and an edit may ask twice.
const StreamFiles& streamFiles() {
  static const StreamFiles files{regularFileOf(STDOUT_FILENO), regularFileOf(STDERR_FILENO)};
  return files;
}

bool isFile(const std::optional<struct stat>& stream, const std::string& path) {
  struct stat info {};
  return stream && ::stat(path.c_str(), &info) == 0 && info.st_dev == stream->st_dev &&
         info.st_ino == stream->st_ino;
}

}  // namespace

bool flushStandardOutput() {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && std::ferror(stdout) == 0 && !outputWasClosed) return true;
  // An earlier write may have failed while the flush itself had nothing left to write.
  const int error = outputWasClosed ? EBADF : errno != 0 ? errno : EIO;
  if (error != EPIPE)
    std::fprintf(stderr, "razereze: cannot write standard output: %s\n",
                 posix::SystemError{error}.reason().c_str());
  return false;
}

std::optional<StreamsIntoFile> standardStreamsInto(const std::vector<std::string>& files) {
  const auto& [output, error] = streamFiles();
  if (!output && !error) return std::nullopt;
  std::optional<StreamsIntoFile> found;
  for (const std::string& file : files) {
    const bool intoOutput = isFile(output, file);
    const bool intoError = isFile(error, file);
    if (!intoOutput && !intoError) continue;
    if (!found) found = StreamsIntoFile{.file = file};
    found->output = found->output || intoOutput;
    found->error = found->error || intoError;
  }
  return found;
}

void printStreamsRefusal(const StreamsIntoFile& streams) {
  if (streams.output && streams.error) return;
  const char* stream = streams.output ? "standard output" : "standard error";
  std::FILE* shown = streams.output ? stderr : stdout;
  std::fprintf(
      shown, "razereze: %s goes into %s, which this edit writes or replaces; nothing was changed\n",
      stream, config::displayName(streams.file).c_str());
  std::fflush(shown);
}

bool refuseStreamsInto(const std::vector<std::string>& files) {
  const std::optional<StreamsIntoFile> streams = standardStreamsInto(files);
  if (streams) printStreamsRefusal(*streams);
  return streams.has_value();
}

bool fillClosedStandardStreams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (!isClosed(fd)) continue;
    if (!fill(fd)) return false;
    if (fd == STDOUT_FILENO) outputWasClosed = true;
  }
  return true;
}

}  // namespace app
