/*
 * Replays an strace log against an in-memory tree and writes down the changes to names and data,
 * and the flushes, as Operations. recordCalls feeds lines to parseLine, which joins interrupted
 * calls, and passes completed ones to Recorder::take. The methods behind take sort them by call
 * name, and what they record goes through emit, which applies it to the live tree and stores it.
 * Descriptor tables and working directories are kept per process, so that a number or a relative
 * name can be traced to a node. Order matters: each operation is understood against the tree the
 * earlier ones left.
 */
#include "crash/recorded_calls.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace crash {

// The list uses strace's syntax, where a leading '?' lets a call be missing on the platform
// without an error. A call the Recorder handles has to be listed here too, or a trace taken with
// this list will not show it.
const char* const TracedCalls =
    "?open,?openat,?openat2,?creat,?close,?dup,?dup2,?dup3,?fcntl,?read,?readv,?lseek,"
    "?write,?writev,?pwrite64,?pwritev,?pwritev2,?ftruncate,?truncate,?fallocate,?fsync,"
    "?fdatasync,?sync,?syncfs,?link,?linkat,?unlink,?unlinkat,?rmdir,?rename,?renameat,"
    "?renameat2,?mkdir,?mkdirat,?symlink,?symlinkat,?chdir,?fchdir,?clone,?clone3,?fork,"
    "?vfork,?copy_file_range,?sendfile,?splice,?mmap,?ioctl";

namespace {

// One completed call as strace printed it.
struct Call {
  int pid = 0;
  std::string name;
  std::vector<std::string> arguments;
  // Also set for a result of "?", where strace saw no return value.
  bool isFailed = false;
  long long result = 0;
  std::string resultPath;  // a returned descriptor's path
  // The text without the pid, with both halves joined if the call was interrupted; fail quotes it.
  std::string line;
};

[[noreturn]] void fail(const Call& call, const std::string& why) {
  throw std::runtime_error("recorded call \"" + call.line + "\": " + why);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of strace's escaped text (the inside of quotes or of <...>).
std::string unescape(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      bytes += text[i];
      continue;
    }
    const char kind = text[++i];
    if (kind == 'x' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
        hexDigit(text[i + 2]) >= 0) {
      // "\x41" gives 4 * 16 + 1 = 65, the letter A.
      bytes += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
      i += 2;
    } else if (kind >= '0' && kind <= '7') {
      int value = 0;
      std::size_t digits = 0;
      for (; digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++digits, ++i)
        value = value * 8 + (text[i] - '0');
      // The inner loop stopped one past the last octal digit, and the outer ++i would skip that
      // character. "\101" gives (1 * 8 + 0) * 8 + 1 = 65.
      --i;
      bytes += static_cast<char>(value);
    } else {
      static const std::map<char, char> named{{'n', '\n'}, {'t', '\t'},  {'r', '\r'}, {'v', '\v'},
                                              {'f', '\f'}, {'\\', '\\'}, {'"', '"'}};
      const auto found = named.find(kind);
      bytes += found == named.end() ? kind : found->second;
    }
  }
  return bytes;
}

// Splits "a, {b, c}, "d"" at its top-level commas.
std::vector<std::string> splitArguments(std::string_view text) {
  // Brackets, braces and the <...> of a descriptor's path raise the depth, so "3</r/a,b>, 5"
  // splits into two parts, not three.
  std::vector<std::string> parts;
  int depth = 0;
  bool isQuoted = false;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (isQuoted) {
      // The escaped character is copied along with its backslash, so that \" does not end the
      // string; quoted decodes the pair later.
      if (c == '\\' && i + 1 < text.size()) {
        current += c;
        current += text[++i];
        continue;
      }
      if (c == '"') isQuoted = false;
    } else if (c == '"') {
      isQuoted = true;
    } else if (c == '(' || c == '[' || c == '{' || c == '<') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}' || c == '>') {
      --depth;
    } else if (c == ',' && depth == 0) {
      parts.push_back(current);
      current.clear();
      if (i + 1 < text.size() && text[i + 1] == ' ') ++i;
      continue;
    }
    current += c;
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

// The position of the ')' that closes the argument list opened just before `start`.
std::size_t closingParenthesis(std::string_view text, std::size_t start) {
  // The opening parenthesis is already behind `start`, hence depth 1; for "sync()" the answer is
  // `start` itself.
  int depth = 1;
  bool isQuoted = false;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (isQuoted) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        isQuoted = false;
    } else if (c == '"') {
      isQuoted = true;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (--depth == 0) return i;
    }
  }
  return std::string_view::npos;
}

// A quoted argument's bytes; a string strace cut short ("..."...) throws.
std::string quoted(const Call& call, std::string_view argument) {
  if (argument.size() < 2 || argument.front() != '"') fail(call, "expected a string");
  // The last quote closes the string, since quotes inside it are escaped and a trailing "..."
  // holds none.
  const auto end = argument.rfind('"');
  if (argument.substr(end + 1).starts_with("..."))
    fail(call, "a string was cut short: trace with a larger -s");
  return unescape(argument.substr(1, end - 1));
}

// A descriptor argument "3<path>", "3<path>(deleted)", "AT_FDCWD<path>" or "AT_FDCWD".
struct Descriptor {
  bool isCurrentDirectory = false;
  int number = -1;
  std::string path;  // empty when strace gave none
  bool isDeleted = false;
};

Descriptor descriptor(std::string_view argument) {
  Descriptor d;
  const auto open = argument.find('<');
  const std::string_view head = argument.substr(0, open);
  d.isCurrentDirectory = head == "AT_FDCWD";
  if (!d.isCurrentDirectory) d.number = std::atoi(std::string(head).c_str());
  if (open != std::string_view::npos) {
    // The last '>' is taken, as a path may contain one itself. "3</r/A>(deleted)" gives number 3,
    // path "/r/A" and isDeleted.
    const auto close = argument.rfind('>');
    d.path = unescape(argument.substr(open + 1, close - open - 1));
    d.isDeleted = argument.substr(close + 1).starts_with("(deleted)");
  }
  return d;
}

long long number(const Call& call, std::string_view argument) {
  char* end = nullptr;
  const std::string text(argument);
  // Base 0 also reads 0x and octal forms. Reading stops at the first other character, so "4096]"
  // gives 4096, which offsetOf relies on; text that does not start with a number throws.
  const long long value = std::strtoll(text.c_str(), &end, 0);
  if (end == text.c_str()) fail(call, "expected a number, not " + text);
  return value;
}

bool hasFlag(std::string_view flags, std::string_view flag) {
  std::size_t at = 0;
  while ((at = flags.find(flag, at)) != std::string_view::npos) {
    const std::size_t end = at + flag.size();
    // Only a whole word between bars counts. "O_CREAT" is found in "O_RDWR|O_CREAT" because it
    // follows a bar and ends the text, while a longer word that merely begins with it is passed
    // over.
    const bool startsWord = at == 0 || flags[at - 1] == '|';
    const bool endsWord = end == flags.size() || flags[end] == '|';
    if (startsWord && endsWord) return true;
    at = end;
  }
  return false;
}

// Reads one strace line into `call`; false for lines that are no completed call (signals,
// exits, the first half of an interrupted call, which is kept in `pending`).
bool parseLine(const std::string& line, std::map<int, std::string>& pending, Call& call) {
  std::size_t at = 0;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
  if (at == 0) return false;
  // The caller reuses one Call, so values from the line before must not linger.
  call = Call{};
  call.pid = std::atoi(line.substr(0, at).c_str());
  while (at < line.size() && line[at] == ' ') ++at;
  std::string rest = line.substr(at);
  if (rest.starts_with("+++") || rest.starts_with("---")) return false;
  if (rest.starts_with("<... ")) {
    const auto resumed = rest.find(" resumed>");
    if (resumed == std::string::npos || !pending.contains(call.pid)) return false;
    // The 9 is the length of " resumed>". With "fsync(3</r/A>" pending, the line "<... fsync
    // resumed>) = 0" is read as "fsync(3</r/A>) = 0", so the call counts from where it returned,
    // not from where it began.
    rest = pending[call.pid] + rest.substr(resumed + 9);
    pending.erase(call.pid);
  }
  constexpr std::string_view Unfinished = " <unfinished ...>";
  if (rest.ends_with(Unfinished)) {
    // Keyed by pid: a thread can be inside just one call at a time, so one entry for each is
    // enough.
    pending[call.pid] = rest.substr(0, rest.size() - Unfinished.size());
    return false;
  }
  call.line = rest;
  const auto open = rest.find('(');
  if (open == std::string::npos) return false;
  call.name = rest.substr(0, open);
  const auto close = closingParenthesis(rest, open + 1);
  if (close == std::string::npos) return false;
  call.arguments = splitArguments(std::string_view(rest).substr(open + 1, close - open - 1));
  // Searched from the closing parenthesis on, so that " = " inside an argument is not taken for
  // the result.
  const auto equals = rest.find(" = ", close);
  if (equals == std::string::npos) return false;
  const std::string result = rest.substr(equals + 3);
  // Still a completed call, so true is returned; take is what drops it.
  if (result.starts_with("?") || result.starts_with("-1 ")) {
    call.isFailed = true;
    return true;
  }
  call.result = std::strtoll(result.c_str(), nullptr, 0);
  if (const auto path = result.find('<'); path != std::string::npos)
    call.resultPath = descriptor(result.substr(0, result.find(' '))).path;
  return true;
}

struct OpenFile {
  int node = -1;
  std::uint64_t offset = 0;
  bool isAppending = false;
};

struct Process {
  std::string directory;  // the working directory, absolute
  // By descriptor number; files outside the root have no entry.
  std::map<int, OpenFile> files;
};

class Recorder {
 public:
  Recorder(const FileTree& start, std::string root) : live_(start), root_(std::move(root)) {
    // New numbers start above the largest in use, so a created node cannot overwrite one of the
    // start tree.
    for (const auto& [number, node] : start.nodes) nextNode_ = std::max(nextNode_, number + 1);
  }

  void take(const Call& call);
  [[nodiscard]] std::vector<Operation> operations() && { return std::move(operations_); }

 private:
  Process& process(int pid);
  [[nodiscard]] std::optional<std::string> insideRoot(const std::string& absolute) const;
  [[nodiscard]] std::optional<int> lookUp(const std::string& path) const;
  [[nodiscard]] std::string absolutePath(const Call& call, const Descriptor& directory,
                                         const std::string& name);
  [[nodiscard]] std::optional<std::string> pathArgument(const Call& call, std::size_t directory,
                                                        std::size_t name);
  [[nodiscard]] std::optional<int> nodeOf(const Call& call, std::string_view argument);
  void emit(const Call& call, Operation operation);
  void open(const Call& call, const std::string& flags, std::optional<std::string> path);
  void write(const Call& call, std::string_view descriptorArgument, std::string bytes,
             std::optional<std::uint64_t> offset);
  void twoNames(const Call& call, Operation::Kind kind, std::size_t from, std::size_t to,
                std::ptrdiff_t directoryShift);
  bool takeDescriptorCall(const Call& call);
  bool takeDataCall(const Call& call);
  bool takeNameCall(const Call& call);
  bool takeProcessCall(const Call& call);
  void resize(const Call& call, int node, std::uint64_t size);
  void copyRange(const Call& call);
  void clone(const Call& call);
  [[nodiscard]] std::uint64_t offsetOf(const Call& call, std::string_view descriptorArgument,
                                       std::string_view offsetArgument, std::uint64_t length);

  // The tree as the running program sees it, with nothing lost; emit moves it on, and names, sizes
  // and the bytes of copies are looked up in it.
  FileTree live_;
  // Compared as text with normalized paths, so it has to be absolute, normalized and without a
  // trailing slash.
  std::string root_;
  std::map<int, Process> processes_;
  int firstPid_ = -1;
  int nextNode_ = 1;
  // Counts operations per call name, not calls: a clone, which emits two, is labelled "ioctl #1"
  // and "ioctl #2".
  std::map<std::string, int> callCounts_;
  std::vector<Operation> operations_;
};

// A process first seen is a child of the first one (strace may show a child's calls before
// its parent's fork returns): it starts with that one's directory and descriptors.
Process& Recorder::process(int pid) {
  if (firstPid_ < 0) {
    firstPid_ = pid;
    processes_[pid].directory = root_;
  }
  if (!processes_.contains(pid)) processes_[pid] = processes_[firstPid_];
  return processes_[pid];
}

std::optional<std::string> Recorder::insideRoot(const std::string& absolute) const {
  // Dots are resolved as text. With root "/r", "/r/sub/../A" gives "A", "/r" gives "", and "/r2/A"
  // gives nothing, because the prefix is compared with its slash.
  std::string path = std::filesystem::path(absolute).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == root_) return std::string();
  if (path.starts_with(root_ + "/")) return path.substr(root_.size() + 1);
  return std::nullopt;
}

// The node a name inside the root leads to ("" is the root itself).
std::optional<int> Recorder::lookUp(const std::string& path) const {
  if (path.empty()) return FileTree::Root;
  const auto found = live_.names.find(path);
  if (found == live_.names.end()) return std::nullopt;
  return found->second;
}

std::string Recorder::absolutePath(const Call& call, const Descriptor& directory,
                                   const std::string& name) {
  if (name.starts_with("/")) return name;
  std::string base = directory.path;
  // The trace may give AT_FDCWD no path, and then the directory tracked through chdir and fchdir
  // takes its place.
  if (directory.isCurrentDirectory && base.empty()) base = process(call.pid).directory;
  if (base.empty()) fail(call, "a relative name from a descriptor without a path");
  return base + "/" + name;
}

// The name given by arguments `name` and `directory` (npos: the working directory), inside
// the root, or nothing when it is outside.
std::optional<std::string> Recorder::pathArgument(const Call& call, std::size_t directory,
                                                  std::size_t name) {
  if (name >= call.arguments.size()) fail(call, "too few arguments");
  Descriptor base;
  base.isCurrentDirectory = true;
  if (directory != std::string::npos) base = descriptor(call.arguments.at(directory));
  return insideRoot(absolutePath(call, base, quoted(call, call.arguments[name])));
}

// The node a descriptor argument is open on, nothing when it is outside the root.
std::optional<int> Recorder::nodeOf(const Call& call, std::string_view argument) {
  const Descriptor d = descriptor(argument);
  auto& files = process(call.pid).files;
  // The table comes before the printed path: after a rename or removal the descriptor is still
  // open on the same node, though its path may no longer lead there.
  if (const auto known = files.find(d.number); known != files.end()) return known->second.node;
  if (d.path.empty()) return std::nullopt;
  const auto inside = insideRoot(d.path);
  if (!inside) return std::nullopt;
  const auto node = lookUp(*inside);
  // The path is inside the root, so ignoring the call would lose a change; it throws instead.
  if (d.isDeleted || !node) fail(call, "a descriptor the recording cannot place");
  // From here on the descriptor is tracked, which lets write find its entry right after calling
  // this.
  files[d.number] = OpenFile{*node, 0, false};
  return node;
}

void Recorder::emit(const Call& call, Operation operation) {
  operation.call = call.name + " #" + std::to_string(++callCounts_[call.name]);
  if (operation.isOnDirectory()) {
    const auto directoryOf = [this](const std::string& path) {
      const std::string parent = parentOf(path);
      return parent.empty() ? FileTree::Root : live_.names.at(parent);
    };
    operation.directories.push_back(directoryOf(operation.path));
    // Empty for operations on one name. Renaming "sub/A" to "B" lists the node of "sub" and the
    // root; within one directory the node is listed once.
    if (!operation.otherPath.empty()) {
      const int other = directoryOf(operation.otherPath);
      if (other != operation.directories.front()) operation.directories.push_back(other);
    }
  }
  // Applied before the move, which gives `operation` away; an operation the tree refuses throws
  // here and is not stored.
  apply(live_, operation);
  operations_.push_back(std::move(operation));
}

void Recorder::open(const Call& call, const std::string& flags, std::optional<std::string> path) {
  const int fd = static_cast<int>(call.result);
  auto& files = process(call.pid).files;
  // The system reuses numbers; if the new file is outside the root, an old entry would send its
  // writes to the wrong node.
  files.erase(fd);
  // The returned descriptor's path wins over the argument: through a symbolic link the two differ,
  // and lookUp finds names without following links.
  if (!call.resultPath.empty()) path = insideRoot(call.resultPath);
  if (!path) return;
  if (!lookUp(*path)) {
    if (!hasFlag(flags, "O_CREAT")) fail(call, "opened a file the recording does not know");
    Operation create;
    create.kind = Operation::Kind::Create;
    create.path = *path;
    create.node = nextNode_++;
    // Updates live_, so the lookUp at the end finds the new node.
    emit(call, create);
  } else if (const int node = *lookUp(*path);
             hasFlag(flags, "O_TRUNC") && live_.nodes.at(node).kind == NodeKind::File) {
    // Truncation is a data operation of its own, so until a flush a crash may keep the old
    // contents although the open succeeded.
    resize(call, node, 0);
  }
  files[fd] = OpenFile{*lookUp(*path), 0, hasFlag(flags, "O_APPEND")};
}

void Recorder::write(const Call& call, std::string_view descriptorArgument, std::string bytes,
                     std::optional<std::uint64_t> offset) {
  const auto node = nodeOf(call, descriptorArgument);
  if (!node) return;
  OpenFile& file = process(call.pid).files.at(descriptor(descriptorArgument).number);
  // A short write counts only for the bytes the call reported: 100 given and 60 written leaves 60.
  bytes.resize(std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(call.result)));
  Operation operation;
  operation.kind = Operation::Kind::Write;
  operation.node = *node;
  if (offset) {
    operation.offset = *offset;
  } else {
    // Appending goes to the current end: 20 bytes onto a 100-byte file are written at 100 and
    // leave the offset at 120. A positioned write, in the branch above, leaves the offset alone.
    operation.offset = file.isAppending ? live_.nodes.at(*node).data.size() : file.offset;
    file.offset = operation.offset + bytes.size();
  }
  operation.bytes.assign(bytes.begin(), bytes.end());
  emit(call, std::move(operation));
}

// A call on two names, arguments `from` and `to`, each after its directory descriptor when
// `directoryShift` is 1 (linkat, renameat), or without one when it is 0 (link, rename).
void Recorder::twoNames(const Call& call, Operation::Kind kind, std::size_t from, std::size_t to,
                        std::ptrdiff_t directoryShift) {
  // A directory descriptor stands right before its name, so argument 3 of renameat has its
  // directory in argument 2; npos stands for the working directory.
  const auto directoryOf = [directoryShift](std::size_t name) {
    return directoryShift == 0 ? std::string::npos : name - 1;
  };
  const auto source = pathArgument(call, directoryOf(from), from);
  const auto destination = pathArgument(call, directoryOf(to), to);
  if (!source && !destination) return;
  if (!source || !destination) fail(call, "a name moves into or out of the recorded directory");
  Operation operation;
  operation.kind = kind;
  operation.path = *source;
  operation.otherPath = *destination;
  emit(call, std::move(operation));
}

// An offset argument of copy_file_range: "[N]" (or "[N => M]"), or "NULL" for the
// descriptor's own offset, which then moves on by `length`.
std::uint64_t Recorder::offsetOf(const Call& call, std::string_view descriptorArgument,
                                 std::string_view offsetArgument, std::uint64_t length) {
  // substr(1) drops the '[' and number stops at the ']'.
  if (offsetArgument != "NULL")
    return static_cast<std::uint64_t>(number(call, offsetArgument.substr(1)));
  auto& files = process(call.pid).files;
  const auto file = files.find(descriptor(descriptorArgument).number);
  if (file == files.end()) fail(call, "a descriptor's offset the recording does not know");
  const std::uint64_t offset = file->second.offset;
  file->second.offset += length;
  return offset;
}

// copy_file_range(in, inOffset, out, outOffset, length, flags): a write of the bytes the
// source holds there.
void Recorder::copyRange(const Call& call) {
  const auto& a = call.arguments;
  const auto destination = nodeOf(call, a.at(2));
  if (!destination) return;
  const auto source = nodeOf(call, a.at(0));
  if (!source) fail(call, "a copy from outside the recorded directory");
  // The bytes actually copied, which may be fewer than asked for.
  const auto length = static_cast<std::uint64_t>(call.result);
  const std::uint64_t from = offsetOf(call, a.at(0), a.at(1), length);
  const std::uint64_t to = offsetOf(call, a.at(2), a.at(3), length);
  const Bytes& data = live_.nodes.at(*source).data;
  if (from + length > data.size()) fail(call, "copies past the end of its source");
  Operation write;
  write.kind = Operation::Kind::Write;
  write.node = *destination;
  write.offset = to;
  // Copied out before emit, which changes live_ and may reallocate the very data this refers to.
  write.bytes.assign(data.begin() + static_cast<std::ptrdiff_t>(from),
                     data.begin() + static_cast<std::ptrdiff_t>(from + length));
  emit(call, std::move(write));
}

// ioctl(out, FICLONE, in): the destination becomes a copy of the whole source.
void Recorder::clone(const Call& call) {
  const auto destination = nodeOf(call, call.arguments.at(0));
  if (!destination) return;
  auto& files = process(call.pid).files;
  const auto source = files.find(static_cast<int>(number(call, call.arguments.at(2))));
  if (source == files.end()) fail(call, "a clone of a file the recording does not know");
  // Emptied first, or a longer old file would keep its tail behind the clone. As these are two
  // operations, a crash can fall between them and leave the file empty.
  resize(call, *destination, 0);
  Operation write;
  write.kind = Operation::Kind::Write;
  write.node = *destination;
  write.bytes = live_.nodes.at(source->second.node).data;
  emit(call, std::move(write));
}

// The bytes of every iov_base in a writev argument, in order.
std::string vectorBytes(const Call& call, std::string_view vector) {
  std::string bytes;
  constexpr std::string_view Base = "iov_base=";
  std::size_t at = 0;
  while ((at = vector.find(Base, at)) != std::string_view::npos) {
    at += Base.size();
    // Each buffer's quoted text ends at its length field. [{iov_base="ab", iov_len=2},
    // {iov_base="c", iov_len=1}] gives "abc"; write then trims the result to what the call
    // accepted.
    const auto end = vector.find(", iov_len=", at);
    bytes += quoted(call, vector.substr(at, end - at));
    at = end;
  }
  return bytes;
}

void Recorder::take(const Call& call) {
  if (call.isFailed) return;
  // Each method returns true once it knows the call's name, which stops the chain; a name none of
  // them knows is ignored.
  static_cast<void>(takeDescriptorCall(call) || takeDataCall(call) || takeNameCall(call) ||
                    takeProcessCall(call));
}

// Opening, closing, duplicating and moving descriptors.
bool Recorder::takeDescriptorCall(const Call& call) {
  Process& self = process(call.pid);
  const auto& a = call.arguments;
  const std::string& name = call.name;
  if (name == "openat") {
    open(call, a.at(2), pathArgument(call, 0, 1));
  } else if (name == "open") {
    open(call, a.at(1), pathArgument(call, std::string::npos, 0));
  } else if (name == "creat") {
    open(call, "O_CREAT|O_WRONLY|O_TRUNC", pathArgument(call, std::string::npos, 0));
  } else if (name == "openat2") {
    if (pathArgument(call, 0, 1)) fail(call, "openat2 is not modelled");
  } else if (name == "close") {
    self.files.erase(descriptor(a.at(0)).number);
  } else if (name == "dup" || name == "dup2" || name == "dup3" ||
             (name == "fcntl" && a.size() > 1 && a[1].starts_with("F_DUPFD"))) {
    const auto from = self.files.find(descriptor(a.at(0)).number);
    const int to = static_cast<int>(call.result);
    // A duplicate of an untracked descriptor still takes over the number `to`, so what was tracked
    // there has to go.
    if (from != self.files.end())
      self.files[to] = from->second;
    else
      self.files.erase(to);
  } else if (name == "read" || name == "readv") {
    if (const auto file = self.files.find(descriptor(a.at(0)).number); file != self.files.end())
      file->second.offset += static_cast<std::uint64_t>(call.result);
  } else if (name == "lseek") {
    // lseek returns the new offset from the start of the file, whichever origin was given.
    if (const auto file = self.files.find(descriptor(a.at(0)).number); file != self.files.end())
      file->second.offset = static_cast<std::uint64_t>(call.result);
  } else {
    return false;
  }
  return true;
}

void Recorder::resize(const Call& call, int node, std::uint64_t size) {
  Operation operation;
  operation.kind = Operation::Kind::Resize;
  operation.node = node;
  operation.offset = size;
  emit(call, std::move(operation));
}

// Writes, sizes, copies and flushes of file data.
bool Recorder::takeDataCall(const Call& call) {
  const auto& a = call.arguments;
  const std::string& name = call.name;
  using Kind = Operation::Kind;
  if (name == "write") {
    write(call, a.at(0), quoted(call, a.at(1)), std::nullopt);
  } else if (name == "pwrite64") {
    write(call, a.at(0), quoted(call, a.at(1)), static_cast<std::uint64_t>(number(call, a.at(3))));
  } else if (name == "writev") {
    write(call, a.at(0), vectorBytes(call, a.at(1)), std::nullopt);
  } else if (name == "pwritev" || name == "pwritev2") {
    write(call, a.at(0), vectorBytes(call, a.at(1)),
          static_cast<std::uint64_t>(number(call, a.at(3))));
  } else if (name == "ftruncate") {
    if (const auto node = nodeOf(call, a.at(0)))
      resize(call, *node, static_cast<std::uint64_t>(number(call, a.at(1))));
  } else if (name == "truncate") {
    if (const auto path = pathArgument(call, std::string::npos, 0)) {
      const auto node = lookUp(*path);
      if (!node) fail(call, "truncates a file the recording does not know");
      resize(call, *node, static_cast<std::uint64_t>(number(call, a.at(1))));
    }
  } else if (name == "fallocate") {
    const auto node = nodeOf(call, a.at(0));
    if (!node || hasFlag(a.at(1), "FALLOC_FL_KEEP_SIZE")) return true;
    if (a.at(1) != "0") fail(call, "this fallocate mode is not modelled");
    const auto end = static_cast<std::uint64_t>(number(call, a.at(2)) + number(call, a.at(3)));
    // A plain allocation can only lengthen: 4096 bytes from 0 grow a 1000-byte file to 4096 and
    // leave an 8000-byte one alone.
    if (end > live_.nodes.at(*node).data.size()) resize(call, *node, end);
  } else if (name == "fsync" || name == "fdatasync") {
    const auto node = nodeOf(call, a.at(0));
    if (!node) return true;
    Operation sync;
    // The same call flushes names on a directory and data on a file; crashBefore treats the two
    // separately.
    sync.kind =
        live_.nodes.at(*node).kind == NodeKind::Directory ? Kind::SyncDirectory : Kind::SyncFile;
    sync.node = *node;
    emit(call, std::move(sync));
  } else if (name == "sync" || name == "syncfs") {
    Operation sync;
    sync.kind = Kind::SyncAll;
    emit(call, std::move(sync));
  } else if (name == "copy_file_range") {
    copyRange(call);
  } else if (name == "ioctl") {
    // Tested first, since "FICLONE" is also found inside "FICLONERANGE".
    if (a.size() > 1 && a[1].find("FICLONERANGE") != std::string::npos) {
      if (nodeOf(call, a[0])) fail(call, "FICLONERANGE is not modelled");
    } else if (a.size() > 2 && a[1].find("FICLONE") != std::string::npos) {
      clone(call);
    }
  } else if (name == "sendfile" || name == "splice") {
    // The output descriptor is the first argument of sendfile and the third of splice.
    const std::size_t out = name == "sendfile" ? 0 : 2;
    if (nodeOf(call, a.at(out))) fail(call, "copies between descriptors are not modelled");
  } else if (name == "mmap") {
    // Stores through such a map change the file without a call in the trace. Protection, flags and
    // descriptor are arguments 2, 3 and 4, counted from 0.
    if (a.size() > 4 && hasFlag(a[3], "MAP_SHARED") && hasFlag(a[2], "PROT_WRITE") &&
        nodeOf(call, a[4]))
      fail(call, "a shared, writable map of a file is not modelled");
  } else {
    return false;
  }
  return true;
}

// Links, renames, removals and new directories and symbolic links.
bool Recorder::takeNameCall(const Call& call) {
  const auto& a = call.arguments;
  const std::string& name = call.name;
  using Kind = Operation::Kind;
  // A path outside the root arrives as nothing and is skipped. Just the two kinds that make a node
  // take a new number; Remove keeps node -1.
  const auto single = [&](Kind kind, std::optional<std::string> path, Bytes bytes = {}) {
    if (!path) return;
    Operation operation;
    operation.kind = kind;
    operation.path = *path;
    operation.bytes = std::move(bytes);
    if (kind == Kind::MakeDirectory || kind == Kind::MakeLink) operation.node = nextNode_++;
    emit(call, std::move(operation));
  };
  if (name == "link") {
    twoNames(call, Kind::HardLink, 0, 1, 0);
  } else if (name == "linkat") {
    // With this flag the new name would lead to the link's target, which lookUp does not resolve.
    if (hasFlag(a.at(4), "AT_SYMLINK_FOLLOW")) fail(call, "AT_SYMLINK_FOLLOW is not modelled");
    twoNames(call, Kind::HardLink, 1, 3, 1);
  } else if (name == "rename") {
    twoNames(call, Kind::Rename, 0, 1, 0);
  } else if (name == "renameat" || name == "renameat2") {
    const bool isExchange = name == "renameat2" && hasFlag(a.at(4), "RENAME_EXCHANGE");
    if (name == "renameat2" && hasFlag(a.at(4), "RENAME_WHITEOUT"))
      fail(call, "RENAME_WHITEOUT is not modelled");
    // RENAME_NOREPLACE needs no case: the call has succeeded, so there was nothing at the target
    // to replace.
    twoNames(call, isExchange ? Kind::Exchange : Kind::Rename, 1, 3, 1);
  } else if (name == "unlink" || name == "rmdir") {
    single(Kind::Remove, pathArgument(call, std::string::npos, 0));
  } else if (name == "unlinkat") {
    single(Kind::Remove, pathArgument(call, 0, 1));
  } else if (name == "mkdir") {
    single(Kind::MakeDirectory, pathArgument(call, std::string::npos, 0));
  } else if (name == "mkdirat") {
    single(Kind::MakeDirectory, pathArgument(call, 0, 1));
  } else if (name == "symlink" || name == "symlinkat") {
    // The target is stored as written, not resolved against the root.
    const std::string target = quoted(call, a.at(0));
    single(Kind::MakeLink,
           name == "symlink" ? pathArgument(call, std::string::npos, 1) : pathArgument(call, 1, 2),
           Bytes(target.begin(), target.end()));
  } else {
    return false;
  }
  return true;
}

// A new process, and a new working directory.
bool Recorder::takeProcessCall(const Call& call) {
  Process& self = process(call.pid);
  const std::string& name = call.name;
  if (name == "chdir") {
    Descriptor here;
    here.isCurrentDirectory = true;
    // Kept absolute, because absolutePath puts it before later relative names.
    self.directory =
        std::filesystem::path(absolutePath(call, here, quoted(call, call.arguments.at(0))))
            .lexically_normal()
            .string();
  } else if (name == "fchdir") {
    self.directory = descriptor(call.arguments.at(0)).path;
  } else if (name == "clone" || name == "clone3" || name == "fork" || name == "vfork") {
    processes_[static_cast<int>(call.result)] = self;
  } else {
    return false;
  }
  return true;
}

}  // namespace

Recording recordCalls(const FileTree& start, const std::string& root, std::istream& trace) {
  Recorder recorder(start, root);
  // Outlives the single line, as the halves of a call can have other processes' lines between
  // them. A half still waiting at the end is dropped, so a call that never returned is not
  // recorded.
  std::map<int, std::string> pending;
  std::string line;
  Call call;
  while (std::getline(trace, line))
    if (parseLine(line, pending, call)) recorder.take(call);
  return Recording{start, std::move(recorder).operations()};
}

}  // namespace crash
