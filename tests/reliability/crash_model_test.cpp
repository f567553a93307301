// The replay behind the power-loss test: strace's lines read into operations, and the
// crash states the persistence model gives for small recordings whose answer is known.

#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crash/crash_states.h"
#include "crash/recorded_calls.h"

namespace {

using crash::FileTree;
using crash::NodeKind;
using crash::Operation;
using Kind = Operation::Kind;

// Text as strace -xx prints it.
std::string hex(const std::string& text) {
  static const char* const Digits = "0123456789abcdef";
  std::string out;
  // The loop variable must be unsigned: where char is signed, a byte from 0x80 up would be
  // negative and its shift would index before Digits. The high half comes first, so '/' (0x2f)
  // gives \x2f.
  for (const unsigned char c : text) {
    out += "\\x";
    out += Digits[c >> 4];
    out += Digits[c & 15];
  }
  return out;
}

// The directory that record() hands to the recorder and that the trace lines place their files
// under. The expected operations name files relative to it, so /r/ZOD.COM appears there as
// ZOD.COM.
const std::string Root = "/r";
// The path strace -y puts after a descriptor; a test writes the number in front, as in "5" +
// at(...). quoted() gives the form of a path or data argument instead.
std::string at(const std::string& path) { return "<" + hex(path) + ">"; }
std::string quoted(const std::string& text) { return "\"" + hex(text) + "\""; }

crash::Bytes bytesOf(const std::string& text) { return crash::Bytes(text.begin(), text.end()); }

// A tree with the given files at the root.
FileTree treeWith(const std::vector<std::pair<std::string, std::string>>& files) {
  FileTree tree;
  // Nodes are numbered from 1 in the order the files are listed. The crash-state tests rely on
  // this when they refer to a file by number, and a file they create takes the next free one: 3
  // after two files. A name must be listed once, or the second entry would take the name and leave
  // the first node without one.
  int next = 1;
  for (const auto& [name, content] : files) {
    tree.nodes[next] = crash::Node{NodeKind::File, bytesOf(content)};
    tree.names[name] = next++;
  }
  return tree;
}

// An operation in one line: "Write ZOD.COM 4+3", "Rename $$ZOD.TMP ZOD.COM".
std::string summary(const Operation& operation, const FileTree& before) {
  // Writes, resizes and flushes carry a node number and no path, so the name is looked up in the
  // tree as it stands just before the operation. A node that has no name there stays "?".
  std::string nodeName = "?";
  for (const auto& [name, node] : before.names)
    if (node == operation.node) nodeName = name;
  switch (operation.kind) {
    case Kind::Create:
      return "Create " + operation.path;
    case Kind::MakeDirectory:
      return "MakeDirectory " + operation.path;
    case Kind::MakeLink:
      return "MakeLink " + operation.path;
    case Kind::HardLink:
      return "HardLink " + operation.path + " " + operation.otherPath;
    case Kind::Remove:
      return "Remove " + operation.path;
    case Kind::Rename:
      return "Rename " + operation.path + " " + operation.otherPath;
    case Kind::Exchange:
      return "Exchange " + operation.path + " " + operation.otherPath;
    case Kind::Write:
      return "Write " + nodeName + " " + std::to_string(operation.offset) + "+" +
             std::string(operation.bytes.begin(), operation.bytes.end());
    case Kind::Resize:
      // For a resize the offset field holds the new length, so a truncating open reads "Resize
      // ZOD.COM 0".
      return "Resize " + nodeName + " " + std::to_string(operation.offset);
    case Kind::SyncFile:
      return "SyncFile " + nodeName;
    case Kind::SyncDirectory:
      // The top directory has no entry among the names, so a lookup that finds nothing is shown as
      // "." here.
      return "SyncDirectory " + (nodeName == "?" ? "." : nodeName);
    case Kind::SyncAll:
      return "SyncAll";
  }
  return "?";
}

std::vector<std::string> summaries(const crash::Recording& recording) {
  std::vector<std::string> lines;
  // A private copy that follows the recording step by step, so that each operation is described
  // with the names valid at that moment. In the first row below, the write finds $$ZOD.TMP because
  // the Create has been applied, and the same node would be called ZOD.COM once the Rename has
  // been.
  FileTree live = recording.start;
  for (const Operation& operation : recording.operations) {
    // This must come before apply(), since summary() expects the tree without the operation's own
    // effect.
    lines.push_back(summary(operation, live));
    crash::apply(live, operation);
  }
  return lines;
}

crash::Recording record(const FileTree& start, const std::vector<std::string>& lines) {
  // Each string becomes one line of the trace, and their order in the vector is the order of
  // events, which matters for offsets and for calls split into an unfinished and a resumed part.
  std::stringstream trace;
  for (const std::string& line : lines) trace << line << "\n";
  return crash::recordCalls(start, Root, trace);
}

TEST(RecordedCalls, TraceLinesBecomeTheOperationsOnTheDirectory) {
  const std::string cwd = "AT_FDCWD" + at(Root);
  const std::string copy = at(Root + "/$$ZOD.TMP");
  const std::string target = at(Root + "/ZOD.COM");
  struct Row {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> operations;
  };
  // Offsets follow from the calls. In the second row the read of 2 bytes puts the write at 2, and
  // the lseek puts the next at 10. In the copy row, [2] and [0] are explicit offsets, which leave
  // those of the descriptors alone: the first copy takes "cde" from 2, and the second, with NULL
  // for both, reads "fg" at 5, where lseek went, and writes at 0, where descriptor 4 still stands.
  const Row rows[] = {
      {"a copy made, flushed and renamed over the target",
       {"7 openat(" + cwd + ", " + quoted("$$ZOD.TMP") +
            ", O_RDWR|O_CREAT|O_EXCL|O_CLOEXEC, 0600) = 5" + copy,
        "7 pwrite64(5" + copy + ", " + quoted("new") + ", 3, 114) = 3",
        "7 fsync(5" + copy + ") = 0",
        "7 rename(" + quoted("$$ZOD.TMP") + ", " + quoted("ZOD.COM") + ") = 0",
        "7 openat(" + cwd + ", " + quoted(".") + ", O_RDONLY|O_DIRECTORY) = 4" + at(Root),
        "7 fsync(4" + at(Root) + ") = 0"},
       {"Create $$ZOD.TMP", "Write $$ZOD.TMP 114+new", "SyncFile $$ZOD.TMP",
        "Rename $$ZOD.TMP ZOD.COM", "SyncDirectory ."}},
      {"write() goes where reads and lseek left the offset",
       {"7 openat(" + cwd + ", " + quoted("ZOD.COM") + ", O_RDWR) = 3" + target,
        "7 read(3" + target + ", " + quoted("ab") + ", 2) = 2",
        "7 write(3" + target + ", " + quoted("XY") + ", 2) = 2",
        "7 lseek(3" + target + ", 10, SEEK_SET) = 10",
        "7 write(3" + target + ", " + quoted("Z") + ", 1) = 1"},
       {"Write ZOD.COM 2+XY", "Write ZOD.COM 10+Z"}},
      {"failed calls and files elsewhere change nothing",
       {"7 unlink(" + quoted("ZOD.BAK") + ") = -1 ENOENT (No such file or directory)",
        "7 linkat(" + cwd + ", " + quoted("ZOD.COM") + ", " + cwd + ", " + quoted("ZOD.BAK") +
            ", 0) = -1 EPERM (Operation not permitted) (INJECTED)",
        "7 openat(" + cwd + ", " + quoted("/etc/x") + ", O_RDWR|O_CREAT, 0644) = 3" + at("/etc/x"),
        "7 write(3" + at("/etc/x") + ", " + quoted("x") + ", 1) = 1",
        "7 write(1" + at("/dev/pts/0") + ", " + quoted("line") + ", 4) = 4"},
       {}},
      {"a call interrupted by another process's line counts when it returns",
       {"7 renameat2(" + cwd + ", " + quoted("ZOD.COM") + ", " + cwd + ", " + quoted("ZOD.BAK") +
            ", RENAME_NOREPLACE <unfinished ...>",
        "8 unlink(" + quoted("/tmp/elsewhere") + ") = 0", "7 <... renameat2 resumed>) = 0"},
       {"Rename ZOD.COM ZOD.BAK"}},
      {"a truncating open, a hard link and an exchange",
       {"7 openat(" + cwd + ", " + quoted("ZOD.COM") + ", O_WRONLY|O_TRUNC) = 3" + target,
        "7 linkat(" + cwd + ", " + quoted("ZOD.COM") + ", " + cwd + ", " + quoted("ZOD.BAK") +
            ", 0) = 0",
        "7 renameat2(" + cwd + ", " + quoted("ZOD.COM") + ", " + cwd + ", " + quoted("ZOD.BAK") +
            ", RENAME_EXCHANGE) = 0"},
       {"Resize ZOD.COM 0", "HardLink ZOD.COM ZOD.BAK", "Exchange ZOD.COM ZOD.BAK"}},
      {"a copy between descriptors writes the bytes its source holds",
       {"7 openat(" + cwd + ", " + quoted("ZOD.COM") + ", O_RDONLY) = 3" + target,
        "7 openat(" + cwd + ", " + quoted("$$ZOD.TMP") + ", O_RDWR|O_CREAT|O_EXCL, 0600) = 4" +
            copy,
        "7 copy_file_range(3" + target + ", [2], 4" + copy + ", [0], 3, 0) = 3",
        "7 lseek(3" + target + ", 5, SEEK_SET) = 5",
        "7 copy_file_range(3" + target + ", NULL, 4" + copy + ", NULL, 2, 0) = 2"},
       {"Create $$ZOD.TMP", "Write $$ZOD.TMP 0+cde", "Write $$ZOD.TMP 0+fg"}},
      {"a reflink makes the copy the whole source",
       {"7 openat(" + cwd + ", " + quoted("ZOD.COM") + ", O_RDONLY) = 3" + target,
        "7 openat(" + cwd + ", " + quoted("$$ZOD.TMP") + ", O_RDWR|O_CREAT|O_EXCL, 0600) = 4" +
            copy,
        "7 ioctl(4" + copy + ", BTRFS_IOC_CLONE or FICLONE, 3) = 0"},
       {"Create $$ZOD.TMP", "Resize $$ZOD.TMP 0", "Write $$ZOD.TMP 0+abcdefghijkl"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row starts from a fresh tree whose one file holds twelve different letters, so the
    // bytes of a copy show which range of the source was read.
    EXPECT_EQ(summaries(record(treeWith({{"ZOD.COM", "abcdefghijkl"}}), row.lines)),
              row.operations);
  }
}

TEST(RecordedCalls, WhatTheReplayCannotPlaceIsRefused) {
  const std::string target = at(Root + "/ZOD.COM");
  // Each element is a whole trace of its own. Where it has two lines, the first is an ordinary
  // open of a file that exists at the start, so the refusal is due to the second.
  const std::vector<std::string> refused[] = {
      // strace cut the data short: the replay would write too little.
      {"7 openat(AT_FDCWD" + at(Root) + ", " + quoted("ZOD.COM") + ", O_RDWR) = 3" + target,
       "7 pwrite64(3" + target + ", " + quoted("ab") + "..., 4096, 0) = 4096"},
      // A file inside that was never opened nor there at the start.
      {"7 openat(AT_FDCWD" + at(Root) + ", " + quoted("NEW") + ", O_RDWR) = 3" + at(Root + "/NEW")},
      // A copy from a file outside, whose bytes the replay does not know.
      {"7 openat(AT_FDCWD" + at(Root) + ", " + quoted("ZOD.COM") + ", O_RDWR) = 3" + target,
       "7 copy_file_range(4" + at("/x") + ", NULL, 3" + target + ", NULL, 100, 0) = 100"},
      // A copy the replay does not model.
      {"7 openat(AT_FDCWD" + at(Root) + ", " + quoted("ZOD.COM") + ", O_RDWR) = 3" + target,
       "7 sendfile(3" + target + ", 4" + at("/x") + ", NULL, 100) = 100"},
  };
  for (const auto& lines : refused)
    EXPECT_THROW(static_cast<void>(record(treeWith({{"ZOD.COM", "abc"}}), lines)),
                 std::runtime_error);
}

// A state as "NAME=content ..." (content as text, a second name as "=>FIRST").
std::set<std::string> statesOf(const crash::Recording& recording) {
  // A set, because different choices of what persisted can leave the same files; the tests compare
  // distinct outcomes and not how many ways lead to each.
  std::set<std::string> shown;
  for (const crash::CrashState& state : crash::crashStates(recording)) {
    std::string line;
    // Maps a node to the first name it was shown under. With T linked as B, B is met first and
    // prints its content, and T then prints as "T=>B", which tells a shared node from two files
    // with equal content.
    std::map<int, std::string> first;
    for (const auto& [name, node] : state.files.names) {
      if (!line.empty()) line += ' ';
      if (first.contains(node)) {
        line += name + "=>" + first[node];
        continue;
      }
      first[node] = name;
      const crash::Bytes& data = state.files.nodes.at(node).data;
      // Above 16 bytes only the length is shown, so 1100 bytes read "<1100>" and differences in
      // the content of long files go unnoticed. An empty file reads "C=", which differs from C
      // being absent.
      line += name + "=" +
              (data.size() > 16 ? "<" + std::to_string(data.size()) + ">"
                                : std::string(data.begin(), data.end()));
    }
    shown.insert(line);
  }
  return shown;
}

// Builds an operation by hand, without a trace. Node stays -1 for operations given by path alone,
// such as Remove and Rename, while Create needs the number that later writes and flushes will use.
Operation op(Kind kind, std::string path = {}, std::string otherPath = {}, int node = -1,
             const std::string& bytes = {}, std::uint64_t offset = 0) {
  Operation operation;
  operation.kind = kind;
  operation.path = std::move(path);
  operation.otherPath = std::move(otherPath);
  operation.node = node;
  operation.offset = offset;
  operation.bytes = bytesOf(bytes);
  // The kind has to be set before this question is put to the operation. Each path in these tests
  // lies at the top, so the root is the one directory concerned.
  if (operation.isOnDirectory()) operation.directories = {FileTree::Root};
  operation.call = "call";
  return operation;
}

TEST(CrashStates, TheModelKeepsWhatWasFlushedAndDirectoryOperationsInOrder) {
  // The start: T holds "old" (node 1), B "bak" (node 2); a new file is node 3.
  const FileTree start = treeWith({{"T", "old"}, {"B", "bak"}});
  // Long enough to cross two 512-byte boundaries and end off one: the write can be kept up to 0,
  // 512, 1024 or all 1100 bytes.
  const std::string big(1100, 'n');
  struct Row {
    const char* name;
    std::vector<Operation> operations;
    std::set<std::string> states;
  };
  // What is missing from a set matters as much as what is in it. The first row has no "T=", since
  // the flush precedes the rename; the second lacks that flush, so each of the four lengths
  // appears under both C and T. In the fourth, T=OLD without N would mean that a write made after
  // the directory flush outlived the flushed name. In the last, N beside T=old would mean the same
  // for flushed data.
  const Row rows[] = {
      {"a copy flushed before it is renamed over T is never seen in part",
       {op(Kind::Create, "C", {}, 3), op(Kind::Write, {}, {}, 3, "new"),
        op(Kind::SyncFile, {}, {}, 3), op(Kind::Rename, "C", "T")},
       {"B=bak T=old", "B=bak C= T=old", "B=bak C=new T=old", "B=bak T=new"}},
      {"renamed before its flush, T can be empty or cut at each sector",
       {op(Kind::Create, "C", {}, 3), op(Kind::Write, {}, {}, 3, big), op(Kind::Rename, "C", "T")},
       {"B=bak T=old", "B=bak C= T=old", "B=bak C=<512> T=old", "B=bak C=<1024> T=old",
        "B=bak C=<1100> T=old", "B=bak T=", "B=bak T=<512>", "B=bak T=<1024>", "B=bak T=<1100>"}},
      {"directory operations persist in order: no link without the removal before it",
       {op(Kind::Remove, "B"), op(Kind::HardLink, "T", "B")},
       {"B=bak T=old", "T=old", "B=old T=>B"}},
      {"a flushed directory keeps its names when later data is kept",
       {op(Kind::Create, "N", {}, 3), op(Kind::SyncDirectory, {}, {}, FileTree::Root),
        op(Kind::Write, {}, {}, 1, "OLD")},
       {"B=bak T=old", "B=bak N= T=old", "B=bak N= T=OLD"}},
      {"a flushed file keeps its data when later names are kept",
       {op(Kind::Write, {}, {}, 1, "OLD"), op(Kind::SyncFile, {}, {}, 1),
        op(Kind::Create, "N", {}, 3)},
       {"B=bak T=old", "B=bak T=OLD", "B=bak N= T=OLD"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Equality of the sets fails both on a state the model should not allow and on one it leaves
    // out.
    EXPECT_EQ(statesOf({start, row.operations}), row.states);
  }
}

TEST(CrashStates, ALongWriteIsCutAtBoundariesSpreadFromItsFirstToItsLast) {
  // The tree starts empty here, so the new file can be node 1.
  const std::vector<Operation> operations{op(Kind::Create, "N", {}, 1),
                                          op(Kind::Write, {}, {}, 1, std::string(3000, 'x'))};
  std::set<std::size_t> sizes;
  // States from before the Create have no N and are skipped; size 0 therefore means that the file
  // exists without any of its data.
  for (const crash::CrashState& state : crash::crashStates({FileTree{}, operations}, {512, 3}))
    if (state.files.names.contains("N")) sizes.insert(state.files.nodes.at(1).data.size());
  // 3000 bytes contain five boundaries: 512, 1024, 1536, 2048 and 2560. With a limit of 3, the
  // first, the middle and the last are used, and the empty and the complete file are added to
  // them.
  EXPECT_EQ(sizes, (std::set<std::size_t>{0, 512, 1536, 2560, 3000}));
}

TEST(CrashStates, AfterTheRunOnlyFlushedNamesAreCertain) {
  const FileTree start = treeWith({{"T", "old"}});
  const std::vector<Operation> made{op(Kind::Create, "N", {}, 2)};
  const std::vector<Operation> flushed{op(Kind::Create, "N", {}, 2),
                                       op(Kind::SyncDirectory, {}, {}, FileTree::Root)};
  // Keeps just the states marked as possible once all operations have been made, leaving out those
  // that need a crash partway through.
  const auto afterTheEnd = [&start](const std::vector<Operation>& operations) {
    std::set<std::string> names;
    for (const crash::CrashState& state : crash::crashStates({start, operations}))
      if (state.canFollowTheEnd) names.insert(crash::describe(state.files));
    return names;
  };
  // Without a directory flush the new name may still be lost after the run, so both outcomes
  // remain. With the flush, below, the tree without N has to disappear.
  EXPECT_EQ(afterTheEnd(made), (std::set<std::string>{"T: file of 3 bytes\n",
                                                      "N: file of 0 bytes\nT: file of 3 bytes\n"}));
  EXPECT_EQ(afterTheEnd(flushed),
            (std::set<std::string>{"N: file of 0 bytes\nT: file of 3 bytes\n"}));
}

}  // namespace
