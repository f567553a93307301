#pragma once

#include <cstdint>
#include <string>

#include "config/failure.h"
#include "config/image/mtools_commands.h"
#include "posix/posix_file.h"
#include "posix/process.h"

namespace config::image {

// Runs mtools on one open image file, as descriptor 3 of each call, with a configuration
// of this program's own: the user's ~/.mtoolsrc and MTOOLS_* variables are left out, so
// that no setting of theirs (a skipped check, upper-casing, a drive) changes what an
// edit does. The configuration lives in a memory file, so that nothing is left behind
// whatever ends the run. Each call may take 30 seconds; one that takes longer is ended,
// with the processes it started, and fails. An ending signal ends the call and then the
// run (posix::runProgram).
class MtoolsRunner {
 public:
  // `image` must stay open while the runner is used.
  explicit MtoolsRunner(int image);
  MtoolsRunner(const MtoolsRunner&) = delete;
  MtoolsRunner& operator=(const MtoolsRunner&) = delete;

  [[nodiscard]] posix::ProgramResult run(const Arguments& arguments, std::string input = {},
                                         std::size_t outputLimit = 1 << 20);

 private:
  int image_;
  posix::FileDescriptor configuration_;
  int configurationError_ = 0;  // why it could not be made
};

// Why a call failed, in a few words: mtools' own complaint, the signal that ended it, or
// that the program is not installed.
[[nodiscard]] std::string whyCallFailed(const Arguments& arguments,
                                        const posix::ProgramResult& result);

// The settings every call gets, after the system's /etc/mtools.conf.
[[nodiscard]] std::string mtoolsConfiguration();

// The environment of every call: PATH, the locale and the time zone of this process,
// the configuration as MTOOLSRC (descriptor 4), a HOME without a ~/.mtoolsrc; nothing
// else.
[[nodiscard]] std::vector<std::string> mtoolsEnvironment(const char* const* environment);

}  // namespace config::image
