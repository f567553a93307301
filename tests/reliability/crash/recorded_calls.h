#pragma once

// Turns strace's record of a run into the operations it made on the files below one
// directory, so that they can be replayed into crash states.
//
// The trace must be made with `strace -f -y -xx -s <more than any write>` (every string
// and path in hexadecimal, descriptors with their paths, nothing cut short) and trace at
// least the calls in TracedCalls. Calls that failed change nothing and are left out;
// calls on files outside the directory are left out. A call on a file inside it that the
// recorder cannot place or does not model (a shared memory map, a copy between
// descriptors) throws std::runtime_error: a replay that silently missed a write would
// prove nothing.

#include <istream>
#include <string>
#include <vector>

#include "crash/file_tree.h"

namespace crash {

// For strace's -e trace=: every call that changes, flushes or finds a file, each marked
// '?' so that a name this machine lacks is no error.
extern const char* const TracedCalls;

struct Recording {
  FileTree start;
  std::vector<Operation> operations;
};

// `start` is what `root` (an absolute path without links) held when the run began.
[[nodiscard]] Recording recordCalls(const FileTree& start, const std::string& root,
                                    std::istream& trace);

}  // namespace crash
