#include "config/image/mtools_runner.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>

#include "posix/secret_bytes.h"

extern char** environ;

namespace config::image {
namespace {

// A call reads and writes a FAT and a few directories, never the files' data beyond
// FILE's, so a fixed bound serves images of every size: one that has not ended by then
// hangs (a stalled network file system, a stuck device) and is ended with what it started.
constexpr std::chrono::seconds CallTimeLimit{30};

// Taken over from this process: what finds the programs, how names are converted to the
// terminal's character set, and the local time that new files are dated with.
constexpr std::string_view KeptVariables[] = {"PATH=", "LANG=", "LC_ALL=", "LC_CTYPE=", "TZ="};

posix::FileDescriptor makeConfiguration() {
  posix::FileDescriptor file(::memfd_create("razereze-mtoolsrc", MFD_CLOEXEC));
  if (!file.isOpen()) return file;
  const std::string text = mtoolsConfiguration();
  if (posix::writeAll(file.get(), text.data(), text.size(), 0)) return posix::FileDescriptor();
  return file;
}

}  // namespace

std::string mtoolsConfiguration() {
  // Sanity checks stay on; names are written as given (long names where needed), shown
  // as stored, and dated in one fixed format.
  return "MTOOLS_SKIP_CHECK=0\n"
         "MTOOLS_LOWER_CASE=0\n"
         "MTOOLS_NO_VFAT=0\n"
         "MTOOLS_NAME_NUMERIC_TAIL=1\n"
         "MTOOLS_TWENTY_FOUR_HOUR_CLOCK=1\n"
         "MTOOLS_DATE_STRING=\"yyyy-mm-dd\"\n"
         "MTOOLS_LOCK_TIMEOUT=0\n";
}

std::vector<std::string> mtoolsEnvironment(const char* const* environment) {
  std::vector<std::string> kept;
  for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    for (const std::string_view prefix : KeptVariables)
      if (variable.starts_with(prefix)) kept.emplace_back(variable);
  }
  kept.push_back("MTOOLSRC=/dev/fd/" + std::to_string(posix::ProgramSecondFileDescriptor));
  // A directory that cannot hold a file: there is no ~/.mtoolsrc to read.
  kept.emplace_back("HOME=/dev/null");
  return kept;
}

MtoolsRunner::MtoolsRunner(int image) : image_(image), configuration_(makeConfiguration()) {
  if (!configuration_.isOpen()) configurationError_ = errno;
}

posix::ProgramResult MtoolsRunner::run(const Arguments& arguments, std::string input,
                                       std::size_t outputLimit) {
  if (!configuration_.isOpen()) {
    posix::ProgramResult failed;
    failed.startError = posix::SystemError{configurationError_ == 0 ? ENOMEM : configurationError_};
    return failed;
  }
  posix::ProgramCall call;
  call.arguments = arguments;
  call.environment = mtoolsEnvironment(environ);
  call.input = std::move(input);
  call.passedFile = image_;
  call.secondPassedFile = configuration_.get();
  call.outputLimit = outputLimit;
  call.timeLimit = CallTimeLimit;
  posix::ProgramResult result = posix::runProgram(call);
  // The input is a file to write into the image, with its password.
  posix::wipe(call.input);
  return result;
}

std::string whyCallFailed(const Arguments& arguments, const posix::ProgramResult& result) {
  const std::string program = arguments.empty() ? "mtools" : arguments.front();
  if (result.startError) {
    if (result.startError->number == ENOENT)
      return program + " is not installed (Debian package mtools)";
    return program + " could not be started: " + result.startError->reason();
  }
  if (result.timedOut)
    return program + " did not finish within " + std::to_string(CallTimeLimit.count()) +
           " seconds and was ended";
  if (result.endedBySignal)
    return program + " was ended by signal " + std::to_string(result.exitStatus - 128);
  const std::string complaint = mtoolsComplaint(result.errorOutput);
  if (!complaint.empty()) return complaint;
  return program + " failed with status " + std::to_string(result.exitStatus);
}

}  // namespace config::image
