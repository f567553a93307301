/*
 * Builds DOS disk images with command-line tools, then stores, lists and fetches files in them
 * through mtools. The FatImage constructor writes a private mtools configuration and a link to the
 * image before it formats anything, and later calls depend on both, so they live as long as the
 * object. runMtools adds the link, the offset of the file system and the configuration to a
 * command, and runTool starts it and collects its output. No contents are cached: a call looks at
 * the image as it is now, including bytes changed directly with writeFileRange. The functions at
 * the end work on raw file bytes without a tool.
 */
#include "support/fat_image.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "support/byte_files.h"
#include "support/scratch_directory.h"

extern char** environ;

namespace support {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t Sector = 512;
constexpr std::uint64_t Mebibyte = 1024 * 1024;

// The partitioned disk: a Linux partition first, so that "the first FAT partition" is not
// the first one, then the FAT16 one.
constexpr std::uint64_t LinuxStart = 2048, LinuxSectors = 4096;
// In sectors: the Linux partition ends at 2048 + 4096 = 6144, where this one starts. It ends at
// 6144 + 65536 = 71680, within the 73728 sectors of a 36 MiB image. Changing one of these numbers
// means checking the others.
constexpr std::uint64_t Fat16Start = 6144, Fat16Sectors = 65536;
constexpr std::uint64_t PartitionedSize = 36 * Mebibyte;

constexpr std::uint64_t FloppySize = 1440 * 1024;
constexpr std::uint64_t Fat32Size = 40 * Mebibyte;

// This process's environment with `added` ("NAME=value") in place of the same names.
std::vector<std::string> environmentWith(const std::vector<std::string>& added) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    // The "=" is part of the comparison, so "PATH=" replaces PATH but leaves a variable such as
    // PATHEXT alone.
    for (const std::string& item : added)
      if (text.substr(0, text.find('=') + 1) == item.substr(0, item.find('=') + 1)) replaced = true;
    if (!replaced) result.push_back(text);
  }
  result.insert(result.end(), added.begin(), added.end());
  return result;
}

// The pointers lead into `texts`, which must outlive them and stay unchanged while they are in
// use. The closing null marks the end of the list for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

void resize(const fs::path& path, std::uint64_t size) {
  { std::ofstream create(path, std::ios::binary); }
  // resize_file needs an existing file, and the stream above has created or emptied it. The added
  // length reads as zeros, so an older file at this path leaves nothing behind in the image.
  fs::resize_file(path, size);
}

void writeAt(const fs::path& path, std::uint64_t offset, const Bytes& bytes) {
  // Opening for both reading and writing keeps the existing contents; with out alone the image
  // would be cut to nothing. A failed open is caught by the check after the write.
  std::fstream stream(path, std::ios::binary | std::ios::in | std::ios::out);
  stream.seekp(static_cast<std::streamoff>(offset));
  stream.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  if (!stream) throw std::runtime_error("cannot write into " + path.string());
}

void mustRun(const std::vector<std::string>& arguments, const std::vector<std::string>& env = {},
             const fs::path& input = "/dev/null") {
  const ToolRun run = runTool(arguments, env, input);
  if (run.status != 0)
    throw std::runtime_error(arguments.front() + " failed (" + std::to_string(run.status) +
                             "): " + run.output);
}

// The tool's path: on PATH, or in the system directories that a user's PATH may lack
// (mkfs.fat, fsck.fat and sfdisk live in /usr/sbin). Empty when it is nowhere.
std::string locate(const std::string& tool) {
  if (tool.find('/') != std::string::npos) return tool;
  // The system directories come last, so a tool on the user's PATH wins over them.
  std::string directories = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  directories += ":/usr/sbin:/sbin:/usr/bin:/bin";
  for (std::size_t start = 0; start <= directories.size();) {
    std::size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    const std::string candidate = directories.substr(start, end - start) + "/" + tool;
    // An empty part, as from "::" or an unset PATH, is passed over, so the root directory is not
    // searched by accident.
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

}  // namespace

const char* describe(DiskKind kind) {
  switch (kind) {
    case DiskKind::Floppy:
      return "floppy";
    case DiskKind::PartitionedFat16:
      return "FAT16 partition";
    case DiskKind::Fat32:
      return "FAT32";
  }
  return "?";
}

ToolRun runTool(const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, const fs::path& input) {
  int output[2];
  // Close-on-exec keeps the original descriptors out of the tool. Its copies at standard output
  // and error, made by dup2, do not carry the flag and stay open.
  if (::pipe2(output, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
  // posix_spawn takes pointers to non-const characters, so the strings are copied into vectors
  // that live past the call.
  std::vector<std::string> argv = arguments;
  std::vector<std::string> envp = environmentWith(environment);
  const std::string program = locate(argv.front());
  pid_t pid = -1;
  // posix_spawn returns its error number and does not report through errno, so a tool that was not
  // found can share the same path as ENOENT. The tool still sees the name as the caller wrote it
  // in its first argument.
  const int spawned = program.empty() ? ENOENT
                                      : ::posix_spawn(&pid, program.c_str(), &actions, nullptr,
                                                      pointers(argv).data(), pointers(envp).data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  ToolRun run;
  if (spawned != 0) {
    ::close(output[0]);
    run.output = argv.front() + ": " + std::strerror(spawned);
    return run;
  }
  std::array<char, 4096> buffer{};
  // The output is drained before the wait, or a tool with much to say would block on a full pipe.
  // The loop ends once no process holds the write end, which is why the parent closed its own
  // first.
  for (ssize_t n; (n = ::read(output[0], buffer.data(), buffer.size())) > 0;)
    run.output.append(buffer.data(), static_cast<std::size_t>(n));
  ::close(output[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::optional<std::string> missingImageTool() {
  for (const char* tool :
       {"mformat", "mcopy", "mdir", "mmd", "mattrib", "mkfs.fat", "fsck.fat", "sfdisk"})
    if (locate(tool).empty()) return tool;
  return std::nullopt;
}

// configuration_ is set from scratch_, and members are initialized in the order of their
// declaration, so scratch_ must stay declared before it.
FatImage::FatImage(fs::path path, DiskKind kind)
    : path_(std::move(path)), kind_(kind), scratch_("mtools"), configuration_(scratch_.path()) {
  std::ofstream(configuration_ / "mtoolsrc") << "mtools_skip_check=1\n";
  // The target is made absolute because a relative one would be looked up from the link's own
  // directory. The link may be made before the image exists.
  fs::create_symlink(fs::absolute(path_), configuration_ / "disk");
  switch (kind) {
    case DiskKind::Floppy:
      resize(path_, FloppySize);
      mustRun({"mformat", "-i", mtoolsName(), "-f", "1440", "::"},
              {"MTOOLSRC=" + (configuration_ / "mtoolsrc").string()});
      break;
    case DiskKind::PartitionedFat16: {
      resize(path_, PartitionedSize);
      // sfdisk counts start and size in sectors here and reads the type as hexadecimal: 83 is
      // Linux, 6 is FAT16.
      const std::string table = "label: dos\nstart=" + std::to_string(LinuxStart) +
                                ", size=" + std::to_string(LinuxSectors) +
                                ", type=83\nstart=" + std::to_string(Fat16Start) +
                                ", size=" + std::to_string(Fat16Sectors) + ", type=6\n";
      std::ofstream(configuration_ / "table") << table;
      // sfdisk reads the table from standard input.
      mustRun({"sfdisk", "-q", path_.string()}, {}, configuration_ / "table");
      // Bytes that a write at the wrong offset would change.
      writeAt(path_, LinuxStart * Sector, patternedBytes(LinuxSectors * Sector, 7, 5));
      // The units differ: --offset counts sectors, while the last argument counts blocks of 1024
      // bytes, 65536 * 512 / 1024 = 32768. The explicit size keeps the file system inside its
      // partition, as the image goes on for 2048 sectors after it.
      mustRun({"mkfs.fat", "-F", "16", "--offset", std::to_string(Fat16Start), path_.string(),
               std::to_string(Fat16Sectors * Sector / 1024)});
      break;
    }
    case DiskKind::Fat32:
      resize(path_, Fat32Size);
      // FAT32 needs at least 65525 clusters. One sector per cluster gives nearly 81920 in 40 MiB,
      // while two would give about half of that, too few.
      mustRun({"mkfs.fat", "-F", "32", "-s", "1", path_.string()});
      break;
  }
}

std::string FatImage::mtoolsName() const { return (configuration_ / "disk").string(); }

std::uint64_t FatImage::fatOffset() const {
  // 6144 * 512 = 3145728 for the partition.
  return kind_ == DiskKind::PartitionedFat16 ? Fat16Start * Sector : 0;
}

std::uint64_t FatImage::fatSize() const {
  switch (kind_) {
    case DiskKind::Floppy:
      return FloppySize;
    case DiskKind::PartitionedFat16:
      return Fat16Sectors * Sector;
    case DiskKind::Fat32:
      return Fat32Size;
  }
  return 0;
}

ToolRun FatImage::runMtools(const std::string& tool,
                            const std::vector<std::string>& arguments) const {
  // The image argument ends in "@@3145728" for the partitioned disk and in "@@0" for the other
  // two.
  std::vector<std::string> words = {tool, "-i", mtoolsName() + "@@" + std::to_string(fatOffset())};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return runTool(words, {"MTOOLSRC=" + (configuration_ / "mtoolsrc").string()});
}

void FatImage::put(const std::string& dosPath, const Bytes& bytes, bool readOnly) const {
  // Goes through the parent directories from the outside in: "A/B/C.COM" gives "A" and then "A/B",
  // so a parent exists before its child is made.
  for (std::size_t slash = dosPath.find('/'); slash != std::string::npos;
       slash = dosPath.find('/', slash + 1)) {
    const std::string directory = dosPath.substr(0, slash);
    // For "A" the parent is "", the root, and the leaf "A"; for "A/B" they are "A" and "B".
    const std::string parent =
        directory.substr(0, directory.rfind('/') == std::string::npos ? 0 : directory.rfind('/'));
    const std::string leaf = directory.substr(directory.rfind('/') + 1);
    // names ends directories with a slash, so a plain file of the same name does not pass for one.
    // The comparison uses the case as stored.
    if (names(parent).count(leaf + "/") == 0) {
      const ToolRun made = runMtools("mmd", {"::" + directory});
      if (made.status != 0) throw std::runtime_error("mmd " + directory + ": " + made.output);
    }
  }
  const fs::path source = configuration_ / "put.bin";
  writeFile(source, bytes);
  // -o overwrites an existing file without asking; standard input is /dev/null, so a question
  // would find no answer.
  const ToolRun copied = runMtools("mcopy", {"-o", source.string(), "::" + dosPath});
  if (copied.status != 0) throw std::runtime_error("mcopy to " + dosPath + ": " + copied.output);
  // The attribute is set after the copy, since it belongs to a file that must already be there.
  if (readOnly) {
    const ToolRun marked = runMtools("mattrib", {"+r", "::" + dosPath});
    if (marked.status != 0) throw std::runtime_error("mattrib " + dosPath + ": " + marked.output);
  }
}

std::optional<Bytes> FatImage::get(const std::string& dosPath) const {
  const fs::path target = configuration_ / "get.bin";
  std::error_code ignored;
  // Clears the result of an earlier call, so that old bytes cannot be taken for this file's.
  fs::remove(target, ignored);
  // A failure of mcopy for another reason than an absent file also gives nothing.
  if (runMtools("mcopy", {"-n", "::" + dosPath, target.string()}).status != 0) return std::nullopt;
  return readFile(target);
}

std::set<std::string> FatImage::names(const std::string& dosDirectory) const {
  // -b prints one full path per line, and -a includes hidden files.
  const ToolRun listed = runMtools("mdir", {"-a", "-b", "::/" + dosDirectory});
  std::set<std::string> result;
  // A directory that cannot be listed therefore looks the same as an empty one.
  if (listed.status != 0) return result;
  std::size_t start = 0;
  while (start < listed.output.size()) {
    std::size_t end = listed.output.find('\n', start);
    if (end == std::string::npos) end = listed.output.size();
    std::string line = listed.output.substr(start, end - start);
    start = end + 1;
    // The output also carries standard error, so lines that are not paths are dropped.
    if (!line.starts_with("::/")) continue;
    const bool directory = line.ends_with("/");
    // The slash has to go before the last part is cut out: "::/My Dir/" becomes "::/My Dir", then
    // "My Dir", and goes into the set as "My Dir/".
    if (directory) line.pop_back();
    std::string name = line.substr(line.rfind('/') + 1);
    if (name == "." || name == ".." || name.empty()) continue;
    result.insert(directory ? name + "/" : name);
  }
  return result;
}

// A result of 0 means a full file system, but also a listing that failed or did not contain the
// expected words.
std::uint64_t FatImage::freeBytes() const {
  const ToolRun listed = runMtools("mdir", {"::/"});
  // "      1 456 128 bytes free": the digits before the words, grouped by spaces.
  const std::size_t words = listed.output.find(" bytes free");
  if (listed.status != 0 || words == std::string::npos) return 0;
  // With no line break before the words, rfind gives npos, and adding 1 wraps to 0, the start of
  // the text.
  const std::size_t lineStart = listed.output.rfind('\n', words) + 1;
  std::uint64_t count = 0;
  for (std::size_t i = lineStart; i < words; ++i)
    if (listed.output[i] >= '0' && listed.output[i] <= '9')
      count = count * 10 + static_cast<std::uint64_t>(listed.output[i] - '0');
  return count;
}

bool FatImage::readOnly(const std::string& dosPath) const {
  const ToolRun shown = runMtools("mattrib", {"::" + dosPath});
  // mattrib prints the attribute letters ahead of the name, so the search stops at "::"; otherwise
  // the R in "README" would count as the attribute.
  const std::size_t name = shown.output.find("::");
  return shown.status == 0 && name != std::string::npos &&
         shown.output.substr(0, name).find('R') != std::string::npos;
}

std::string FatImage::fileSystemFaults() const {
  fs::path checked = path_;
  if (kind_ == DiskKind::PartitionedFat16) {
    const std::optional<Bytes> partition = fileRange(path_, fatOffset(), fatSize());
    if (!partition) return "the partition cannot be read";
    checked = configuration_ / "partition.bin";
    writeFile(checked, *partition);
  }
  // -n makes fsck.fat check without changing the image. If the tool cannot start, status is -1 and
  // the reason is returned as a fault, not as "".
  const ToolRun run = runTool({"fsck.fat", "-n", checked.string()});
  return run.status == 0 ? "" : run.output;
}

std::optional<std::uint64_t> fileDigest(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return std::nullopt;
  std::uint64_t digest = 1469598103934665603ULL;
  std::array<char, 65536> buffer{};
  while (stream) {
    stream.read(buffer.data(), buffer.size());
    // The last read usually comes up short and sets the stream's fail state, yet gcount still
    // tells how many bytes arrived, and they are digested before the loop ends. An empty file
    // gives the starting value.
    for (std::streamsize i = 0; i < stream.gcount(); ++i) {
      // The cast stops sign extension: where char is signed, a byte of 0xFF would otherwise flip
      // all 64 bits and not just the low 8. The multiplication wraps modulo 2^64, as FNV-1a
      // intends.
      digest ^= static_cast<unsigned char>(buffer[static_cast<std::size_t>(i)]);
      digest *= 1099511628211ULL;
    }
  }
  return digest;
}

std::optional<Bytes> fileRange(const fs::path& path, std::uint64_t offset, std::uint64_t length) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return std::nullopt;
  stream.seekg(static_cast<std::streamoff>(offset));
  Bytes bytes(length);
  stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
  // A range that runs past the end of the file gives nothing, not a shortened or zero-padded
  // result.
  if (stream.gcount() != static_cast<std::streamsize>(length)) return std::nullopt;
  return bytes;
}

void writeFileRange(const fs::path& path, std::uint64_t offset, const Bytes& bytes) {
  std::fstream stream(path, std::ios::binary | std::ios::in | std::ios::out);
  stream.seekp(static_cast<std::streamoff>(offset));
  stream.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  // Flushing first brings out write errors that would otherwise appear in the stream's destructor,
  // where nobody sees them. A failed open ends here too.
  if (!stream.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace support
