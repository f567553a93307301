/*
 * Keeps a small file system in memory as two maps, names to node numbers and node numbers to
 * contents, so hard links are names that share a number. apply changes a tree by one operation and
 * serves both the recorder's live tree and the replay of crash states. readTree and layOut carry a
 * tree from and to a real directory, while fingerprint and describe turn it into text for
 * comparing and for messages. Removing or replacing a name leaves its node in place, so a write
 * through a descriptor still open finds its file.
 */
#include "crash/file_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace crash {

namespace fs = std::filesystem;

std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

namespace {

[[noreturn]] void fail(const Operation& operation, const std::string& why) {
  throw std::runtime_error(operation.call + ": " + why);
}

int nodeAt(const FileTree& tree, const std::string& path, const Operation& operation) {
  const auto found = tree.names.find(path);
  if (found == tree.names.end()) fail(operation, "no name " + path);
  return found->second;
}

// The slash test keeps "sub2/A" from counting as below "sub"; the size test comes first so that
// the index is in range.
bool isBelow(const std::string& name, const std::string& directory) {
  return name.size() > directory.size() && name.starts_with(directory) &&
         name[directory.size()] == '/';
}

// Every name at or below `path`, so that a directory moves with what it holds.
std::vector<std::pair<std::string, int>> takeNamesAt(FileTree& tree, const std::string& path) {
  std::vector<std::pair<std::string, int>> taken;
  // The whole map is scanned because the names below a directory need not follow it directly:
  // "sub.txt" sorts between "sub" and "sub/A". Suffixes keep their slash, so taking "sub" yields
  // "" and "/A", and putting those at "new" gives "new" and "new/A".
  for (auto it = tree.names.begin(); it != tree.names.end();) {
    if (it->first == path || isBelow(it->first, path)) {
      taken.emplace_back(it->first.substr(path.size()), it->second);
      it = tree.names.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

void putNamesAt(FileTree& tree, const std::string& path,
                const std::vector<std::pair<std::string, int>>& names) {
  for (const auto& [suffix, node] : names) tree.names[path + suffix] = node;
}

void addNode(FileTree& tree, const Operation& operation, NodeKind kind, Bytes data = {}) {
  if (tree.names.contains(operation.path)) fail(operation, operation.path + " exists already");
  tree.nodes[operation.node] = Node{kind, std::move(data)};
  tree.names[operation.path] = operation.node;
}

// Looks up by number, not by name, so data operations still land after the file was renamed or
// unlinked.
Node& fileNode(FileTree& tree, const Operation& operation) {
  const auto found = tree.nodes.find(operation.node);
  if (found == tree.nodes.end()) fail(operation, "unknown node");
  return found->second;
}

}  // namespace

void apply(FileTree& tree, const Operation& operation) {
  using Kind = Operation::Kind;
  switch (operation.kind) {
    case Kind::Create:
      addNode(tree, operation, NodeKind::File);
      break;
    case Kind::MakeDirectory:
      addNode(tree, operation, NodeKind::Directory);
      break;
    case Kind::MakeLink:
      addNode(tree, operation, NodeKind::SymbolicLink, operation.bytes);
      break;
    case Kind::HardLink:
      if (tree.names.contains(operation.otherPath))
        fail(operation, operation.otherPath + " exists already");
      // The right side is evaluated first, so a missing source throws before the new name is
      // inserted.
      tree.names[operation.otherPath] = nodeAt(tree, operation.path, operation);
      break;
    case Kind::Remove:
      // Called only for its check: erasing an absent name would pass silently.
      nodeAt(tree, operation.path, operation);
      tree.names.erase(operation.path);
      break;
    case Kind::Rename: {
      nodeAt(tree, operation.path, operation);
      if (operation.path == operation.otherPath) break;
      const auto moved = takeNamesAt(tree, operation.path);
      // Dropping the result clears the target and what lies below it, so that no old name survives
      // beside the moved ones.
      takeNamesAt(tree, operation.otherPath);
      putNamesAt(tree, operation.otherPath, moved);
      break;
    }
    case Kind::Exchange: {
      nodeAt(tree, operation.path, operation);
      nodeAt(tree, operation.otherPath, operation);
      // Both sides are taken out before either is put back; otherwise names from one side would
      // mix with or overwrite those of the other.
      const auto first = takeNamesAt(tree, operation.path);
      const auto second = takeNamesAt(tree, operation.otherPath);
      putNamesAt(tree, operation.otherPath, first);
      putNamesAt(tree, operation.path, second);
      break;
    }
    case Kind::Write: {
      Bytes& data = fileNode(tree, operation).data;
      const std::size_t end = operation.offset + operation.bytes.size();
      // A write past the end fills the gap with zeros: 10 bytes at offset 200 of a 100-byte file
      // make it 210 long, with bytes 100 to 199 zero.
      if (data.size() < end) data.resize(end, 0);
      std::copy(operation.bytes.begin(), operation.bytes.end(),
                data.begin() + static_cast<std::ptrdiff_t>(operation.offset));
      break;
    }
    case Kind::Resize:
      fileNode(tree, operation).data.resize(operation.offset, 0);
      break;
    // A flush changes no tree; it matters when crashBefore decides what must survive.
    case Kind::SyncFile:
    case Kind::SyncDirectory:
    case Kind::SyncAll:
      break;
  }
}

FileTree readTree(const fs::path& directory) {
  FileTree tree;
  // Device and inode number identify a file, so its second hard link finds the first one's node
  // number.
  std::map<std::pair<dev_t, ino_t>, int> seen;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    const std::string name = entry.path().lexically_relative(directory).string();
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0)
      throw std::runtime_error("cannot look at " + entry.path().string());
    // The root already takes one place in nodes, so the first entry gets number 1 and the next new
    // one 2.
    const auto [known, isNew] =
        seen.emplace(std::pair{info.st_dev, info.st_ino}, static_cast<int>(tree.nodes.size()));
    tree.names[name] = known->second;
    if (!isNew) continue;
    Node node;
    if (S_ISDIR(info.st_mode)) {
      node.kind = NodeKind::Directory;
    } else if (S_ISLNK(info.st_mode)) {
      node.kind = NodeKind::SymbolicLink;
      const std::string target = fs::read_symlink(entry.path()).string();
      node.data.assign(target.begin(), target.end());
    } else if (S_ISREG(info.st_mode)) {
      std::ifstream in(entry.path(), std::ios::binary);
      node.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      throw std::runtime_error("not a file, directory or link: " + entry.path().string());
    }
    tree.nodes[known->second] = std::move(node);
  }
  return tree;
}

void layOut(const FileTree& tree, const fs::path& directory) {
  std::map<int, std::string> firstName;
  // A parent's name sorts before the names below it.
  for (const auto& [name, number] : tree.names) {
    const fs::path path = directory / name;
    const Node& node = tree.nodes.at(number);
    if (const auto first = firstName.find(number); first != firstName.end()) {
      fs::create_hard_link(directory / first->second, path);
      continue;
    }
    firstName[number] = name;
    switch (node.kind) {
      case NodeKind::Directory:
        fs::create_directory(path);
        break;
      case NodeKind::SymbolicLink:
        fs::create_symlink(std::string(node.data.begin(), node.data.end()), path);
        break;
      case NodeKind::File: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // A short write counts as a failure, and an empty file passes with 0 == 0. O_EXCL also
        // makes the open fail if the file is already there.
        const bool isWritten = fd >= 0 && ::write(fd, node.data.data(), node.data.size()) ==
                                              static_cast<ssize_t>(node.data.size());
        // Closed before the throw, so a failed write leaks no descriptor.
        if (fd >= 0) ::close(fd);
        if (!isWritten) throw std::runtime_error("cannot write " + path.string());
        break;
      }
    }
  }
}

namespace {

// FNV-1a.
std::uint64_t digest(const Bytes& bytes) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211ULL;
  return hash;
}

}  // namespace

std::string fingerprint(const FileTree& tree) {
  std::string text;
  std::map<int, std::string> firstName;
  for (const auto& [name, number] : tree.names) {
    text += name;
    text += '\0';
    if (const auto first = firstName.find(number); first != firstName.end()) {
      // Refers to the node by its first name instead of its number, so trees numbered differently
      // still give the same text. The "=" cannot be mistaken for a first entry, which starts with
      // a digit.
      text += "=" + first->second;
    } else {
      firstName[number] = name;
      const Node& node = tree.nodes.at(number);
      // The size tells where the data ends, as the bytes may hold '\0' themselves. A file "A"
      // holding "abc" becomes "A", '\0', "0:3:abc", '\0'.
      text += std::to_string(static_cast<int>(node.kind)) + ":" + std::to_string(node.data.size()) +
              ":";
      if (node.data.size() <= 4096)
        text.append(node.data.begin(), node.data.end());
      else
        text += std::to_string(digest(node.data));
    }
    text += '\0';
  }
  return text;
}

std::string describe(const FileTree& tree) {
  std::string text;
  std::map<int, std::string> firstName;
  // Names come out sorted, and the root, having none, gets no line.
  for (const auto& [name, number] : tree.names) {
    text += name + ": ";
    const Node& node = tree.nodes.at(number);
    if (const auto first = firstName.find(number); first != firstName.end()) {
      text += "same " + std::string(node.kind == NodeKind::Directory ? "directory" : "file") +
              " as " + first->second;
    } else {
      firstName[number] = name;
      switch (node.kind) {
        case NodeKind::Directory:
          text += "directory";
          break;
        case NodeKind::SymbolicLink:
          text += "link to " + std::string(node.data.begin(), node.data.end());
          break;
        case NodeKind::File:
          text += "file of " + std::to_string(node.data.size()) + " bytes";
          break;
      }
    }
    text += "\n";
  }
  return text;
}

}  // namespace crash
