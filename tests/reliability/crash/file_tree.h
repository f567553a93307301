#pragma once

// A small file system as data: the names below one directory, the files, directories and
// symbolic links they lead to, and the operations a traced run made on them. The recorder
// (recorded_calls.h) builds the operations from a trace, the persistence model
// (crash_states.h) picks the ones a crash keeps, and a tree is read from and laid out in
// a real directory to start from and to run the program in.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace crash {

using Bytes = std::vector<std::uint8_t>;

enum class NodeKind { File, Directory, SymbolicLink };

struct Node {
  NodeKind kind = NodeKind::File;
  Bytes data;  // a file's bytes, a symbolic link's target
};

// The root is node 0 and has no name; every other name is relative to the root, with '/'
// between its parts ("sub/ZOD.COM"). Two names of one node are hard links.
struct FileTree {
  static constexpr int Root = 0;
  std::map<std::string, int> names;
  std::map<int, Node> nodes{{Root, Node{NodeKind::Directory, {}}}};
};

struct Operation {
  enum class Kind {
    // On directories: each changes names and persists as a whole.
    Create,         // a new empty file `node` at `path`
    MakeDirectory,  // a new directory `node` at `path`
    MakeLink,       // a new symbolic link `node` at `path` to `bytes`
    HardLink,       // `otherPath` becomes a second name of what `path` names
    Remove,         // `path` is no longer a name (a file or an empty directory)
    Rename,         // what `path` names moves to `otherPath`, replacing what was there
    Exchange,       // `path` and `otherPath` swap what they name
    // On a file's data.
    Write,   // `bytes` at `offset` of `node`
    Resize,  // `node` becomes `offset` bytes long
    // Flushes that returned.
    SyncFile,       // `node`'s data and size (fsync, fdatasync)
    SyncDirectory,  // the names in directory `node`
    SyncAll,        // everything (sync, syncfs)
  };
  Kind kind = Kind::Write;
  std::string path;
  std::string otherPath;
  int node = -1;
  std::uint64_t offset = 0;
  Bytes bytes;
  // The directories whose names the operation changes (for the directory operations).
  std::vector<int> directories;
  // The call it came from, for messages: "renameat2 #1".
  std::string call;

  [[nodiscard]] bool isOnDirectory() const { return kind <= Kind::Exchange; }
  [[nodiscard]] bool isOnData() const { return kind == Kind::Write || kind == Kind::Resize; }
};

// The directory that holds `path` ("" is the root).
[[nodiscard]] std::string parentOf(const std::string& path);

// Carries out `operation` on `tree` as the running system did. Throws std::runtime_error
// when the tree cannot take it (a name that is not there), which means the recording is
// wrong.
void apply(FileTree& tree, const Operation& operation);

// What `directory` holds now, links and hard links kept. Throws std::runtime_error on
// anything but files, directories and symbolic links.
[[nodiscard]] FileTree readTree(const std::filesystem::path& directory);

// Lays `tree` out in `directory`, which must be empty: files with mode 0644, each node
// written once and linked under its other names.
void layOut(const FileTree& tree, const std::filesystem::path& directory);

// The same text for two trees when they hold the same names, with the same kinds and
// bytes, sharing nodes in the same way; node numbers do not matter. Files of more than
// 4 KiB are taken by their size and a 64-bit digest, so that states of disk images stay
// small.
[[nodiscard]] std::string fingerprint(const FileTree& tree);

// One line about each name: "sub/ZOD.COM: file of 1083 bytes", "ZOD.BAK: same file as
// ZOD.COM", for messages.
[[nodiscard]] std::string describe(const FileTree& tree);

}  // namespace crash
