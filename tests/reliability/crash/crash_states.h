#pragma once

// The states a power loss can leave after a recorded run, under a stated persistence model.
//
// The model is ext4 mounted with data=ordered, taken at the least it promises:
//
// - Directory operations (creating, linking, removing and renaming names) each reach the
//   disk whole, and in the order they were made, as ext4's journal commits them: a crash
//   keeps the first m of them, for some m. A flush of a directory (fsync on it) that
//   returned keeps every operation made before it that changed that directory, and so,
//   by the order, every one before those. A flush of a file keeps none of them.
// - A file's data and size are kept as of its last flush (fsync, fdatasync) that returned.
//   Of the writes since then, a crash keeps the first p, for some p; the last one kept
//   may be cut after any whole sector it covers (its first bytes up to a sector boundary),
//   and a file grows only by what was kept (data=ordered shows no stale blocks). Each
//   file's writes are kept independently of the other files' and of the directory
//   operations.
// - sync and syncfs keep everything made before them.
//
// The states are bounded: every crash point between two calls, every m and p the rules
// allow there, and for the last write kept only cuts at sector boundaries, not any subset
// of its sectors; a write with more boundaries than maxCutsPerWrite is cut at that many,
// spread evenly from its first boundary to its last. States that are alike (the same
// names, kinds and bytes) are counted once.

#include <cstddef>
#include <string>
#include <vector>

#include "crash/file_tree.h"
#include "crash/recorded_calls.h"

namespace crash {

struct PersistenceModel {
  std::size_t sectorSize = 512;
  std::size_t maxCutsPerWrite = 8;
  // More states than this throws: the run did more than the test was sized for.
  std::size_t stateLimit = 5000;
};

struct CrashState {
  FileTree files;
  // Which crash and which choices first gave this state, for messages.
  std::string how;
  // A crash after the run had ended (and told its outcome) can leave this state.
  bool canFollowTheEnd = false;
};

[[nodiscard]] std::vector<CrashState> crashStates(const Recording& recording,
                                                  const PersistenceModel& model = {});

}  // namespace crash
