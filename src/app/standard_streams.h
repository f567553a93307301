#pragma once

#include <optional>
#include <string>
#include <vector>

namespace app {

// Gives each of descriptors 0, 1 and 2 that is closed a harmless file (/dev/null, or the
// root directory where that cannot be opened), so that no file the run opens later takes
// one of their numbers: a console line written to a closed standard output would
// otherwise go into the target or its working copy. Call it before anything opens a file.
// False only when a number could not be filled at all; the run must not go on then.
[[nodiscard]] bool fillClosedStandardStreams();

// Flushes standard output. A write that failed (a full disk, a file-size limit), or a
// standard output that was closed at the start (fillClosedStandardStreams), is said in one
// line on standard error; a pipe whose reader has gone is not, as a pipeline ends quietly
// there. False when anything printed was lost.
[[nodiscard]] bool flushStandardOutput();

// Standard output or standard error that writes into one of an edit's files (`>> ZOD.COM`,
// `1<>disk.img`): the same device and inode, whatever the name. Any line the run printed
// there would change the file the edit is about to copy or replace.
struct StreamsIntoFile {
  bool output = false;
  bool error = false;
  std::string file;  // the first of the files that a stream writes into
};

// Nothing when neither stream writes into one of `files`.
[[nodiscard]] std::optional<StreamsIntoFile> standardStreamsInto(
    const std::vector<std::string>& files);

// The refusal, one line naming the file and why, on the stream that does not write into
// it; nothing when both do (the exit status still says it).
void printStreamsRefusal(const StreamsIntoFile& streams);

// Both of the above: true when the edit is refused.
[[nodiscard]] bool refuseStreamsInto(const std::vector<std::string>& files);

}  // namespace app
