// Power loss during `razereze --set` and `razereze --image DISK.IMG --set`: the run is
// recorded with strace, its calls are replayed into every state a crash can leave under
// the persistence model of crash/crash_states.h (ext4 with data=ordered, at the least it
// promises), and each state is laid out in a fresh directory. In each, the target's name
// (or the image's) must hold the old file or the new one, whole, and after a crash that
// followed the run's success the new one; and the next run must recover: succeed, leave
// the record it was asked for, keep as ZOD.BAK what the target held, and leave nothing
// behind.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "crash/crash_states.h"
#include "crash/recorded_calls.h"
#include "support/byte_files.h"
#include "support/fat_image.h"
#include "support/sample_image.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using support::Bytes;

struct Ran {
  int status = -1;  // the exit status, 128 + n for signal n
  std::string output;
};

// Runs `arguments` in `directory` with standard input from `input` and both output streams
// into one file beside it.
Ran runIn(const fs::path& directory, const std::vector<std::string>& arguments,
          const fs::path& input) {
  const fs::path output = input.string() + ".out";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in < 0 || out < 0 || ::chdir(directory.c_str()) != 0 || ::dup2(in, 0) < 0 ||
        ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
      ::_exit(126);
    // LeakSanitizer cannot run under a tracer.
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  Ran ran;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid)
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(output);
  std::stringstream text;
  text << in.rdbuf();
  ran.output = text.str();
  return ran;
}

// The files a state is told apart by, each with the word that names it.
using KnownContents = std::vector<std::pair<std::string, Bytes>>;

// For a file of the first known one's size: "original with 3 sectors changed".
std::optional<std::string> changeOf(const Bytes& bytes, const KnownContents& known) {
  constexpr std::size_t Sector = 512;
  if (known.empty() || bytes.size() != known[0].second.size()) return std::nullopt;
  const Bytes& from = known[0].second;
  std::size_t changed = 0;
  for (std::size_t at = 0; at < bytes.size(); at += Sector) {
    const auto start = static_cast<std::ptrdiff_t>(at);
    const auto end = static_cast<std::ptrdiff_t>(std::min(at + Sector, bytes.size()));
    if (!std::equal(bytes.begin() + start, bytes.begin() + end, from.begin() + start)) ++changed;
  }
  return known[0].first + " with " + std::to_string(changed) + " sectors changed";
}

// A short file of text as its text, quoted, bytes other than printable ASCII as \xNN:
// "text \"RPL\x00\"". Nothing for anything longer than a line or not mostly text.
std::optional<std::string> shortText(const Bytes& bytes) {
  constexpr std::size_t Longest = 80;
  if (bytes.size() > Longest) return std::nullopt;
  std::string text = "text \"";
  std::size_t printable = 0;
  for (const std::uint8_t byte : bytes) {
    if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '"') {
      text += static_cast<char>(byte);
      ++printable;
    } else {
      static const char* const Digits = "0123456789abcdef";
      text += "\\x";
      text += Digits[byte >> 4];
      text += Digits[byte & 15];
    }
  }
  if (printable * 2 < bytes.size()) return std::nullopt;
  return text + "\"";
}

// What a file holds, in a word: a known one's, "original[0,512)" for its first bytes,
// the first known one's with some sectors changed, "empty", or "other (N bytes)".
std::string contentOf(const Bytes& bytes, const KnownContents& known) {
  if (bytes.empty()) return "empty";
  if (auto text = shortText(bytes)) return *text;
  for (const auto& [word, content] : known)
    if (bytes == content) return word;
  for (const auto& [word, content] : known)
    if (bytes.size() < content.size() && std::equal(bytes.begin(), bytes.end(), content.begin()))
      return word + "[0," + std::to_string(bytes.size()) + ")";
  if (auto change = changeOf(bytes, known)) return *change;
  return "other (" + std::to_string(bytes.size()) + " bytes)";
}

std::string contentOf(const std::optional<Bytes>& bytes, const KnownContents& known) {
  return bytes ? contentOf(*bytes, known) : "nothing";
}

// The intent record's identity of the copy (device and inode after the path's 0 byte)
// differs from run to run; a label shows it as "<copy>" so that labels stay the same.
Bytes recordWithoutIdentity(const Bytes& bytes) {
  const std::string header = "razereze replacement\n";
  if (bytes.size() < header.size() || !std::equal(header.begin(), header.end(), bytes.begin()))
    return bytes;
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  if (end == bytes.end() || end + 1 == bytes.end()) return bytes;
  Bytes shown(bytes.begin(), end + 1);
  for (const char c : std::string("<copy>\n")) shown.push_back(static_cast<std::uint8_t>(c));
  return shown;
}

// The state in one line: "$$ZOD.TMP=edited ZOD.BAK=original ZOD.COM=same file as ZOD.BAK".
std::string labelOf(const crash::FileTree& tree, const KnownContents& known) {
  std::string label;
  std::map<int, std::string> firstName;
  for (const auto& [name, number] : tree.names) {
    const crash::Node& node = tree.nodes.at(number);
    if (node.kind == crash::NodeKind::Directory) continue;
    if (!label.empty()) label += ' ';
    label += name + "=";
    if (const auto first = firstName.find(number); first != firstName.end()) {
      label += "same file as " + first->second;
    } else if (node.kind == crash::NodeKind::SymbolicLink) {
      label += "link to " + std::string(node.data.begin(), node.data.end());
    } else {
      firstName[number] = name;
      label += contentOf(recordWithoutIdentity(node.data), known);
    }
  }
  return label;
}

bool canTrace() {
  return runIn(".", {"strace", "-qq", "-o", "/dev/null", "true"}, "/dev/null").status == 0;
}

// How the file system lets a replacement move names.
enum class Names {
  HardLinks,  // link() works
  Exchange,   // no hard links (as FAT has none), but two names can be exchanged
  Renames,    // neither: renameat2() fails with EINVAL, as before Linux 3.15 or on vfat before 6.0
};

// strace recording `calls` into `traceFile` ("/dev/null" for none), with link() failing
// with EPERM when the file system is to have no hard links, and renameat2() with EINVAL
// when it is to have no exchange either.
std::vector<std::string> tracer(const std::string& traceFile, const std::string& calls,
                                Names names) {
  std::vector<std::string> arguments{"strace",  "-f", "-qq",     "-y", "-xx",           "-s",
                                     "2097152", "-o", traceFile, "-e", "trace=" + calls};
  if (names != Names::HardLinks) {
    arguments.emplace_back("-e");
    arguments.emplace_back("inject=linkat,link:error=EPERM");
  }
  if (names == Names::Renames) {
    arguments.emplace_back("-e");
    arguments.emplace_back("inject=renameat2:error=EINVAL");
  }
  return arguments;
}

// The verdicts on the crash states of one case. A state with a problem fails the test,
// unless its label is listed as a known failure: those are printed, and a listed one that
// only ever passes, or that no crash leaves, fails the test, so that the list stays exact.
class Ledger {
 public:
  Ledger(std::string caseName, std::set<std::string> knownFailures)
      : caseName_(std::move(caseName)), knownFailures_(std::move(knownFailures)) {}

  // `label` names the state, `how` says where it came from, `problem` is empty when none.
  void judge(const std::string& label, const std::string& how, const std::string& problem) {
    Verdicts& verdicts = verdicts_[label];
    if (problem.empty()) {
      ++verdicts.passed;
      return;
    }
    ++verdicts.failed;
    if (knownFailures_.contains(label)) {
      if (verdicts.failed == 1) knownFailuresSeen_.push_back(label + " -- " + problem);
      return;
    }
    ADD_FAILURE() << "crash state " << label << "\n  from " << how << "\n  " << problem;
  }

  void finish() const {
    for (const std::string& label : knownFailures_) {
      if (!label.starts_with(caseName_ + ":") && !label.starts_with(caseName_ + ",")) continue;
      const auto verdicts = verdicts_.find(label);
      if (verdicts == verdicts_.end())
        ADD_FAILURE() << "no crash leaves this any more, take it off the known failures: " << label;
      else if (verdicts->second.failed == 0)
        ADD_FAILURE() << "now recovered, take it off the known failures: " << label;
    }
    if (knownFailuresSeen_.empty()) return;
    std::cout << "Known failures (states the next run does not yet recover from):\n";
    for (const std::string& failure : knownFailuresSeen_) std::cout << "  " << failure << "\n";
  }

 private:
  struct Verdicts {
    std::size_t passed = 0;
    std::size_t failed = 0;
  };
  std::string caseName_;
  std::set<std::string> knownFailures_;
  std::map<std::string, Verdicts> verdicts_;
  std::vector<std::string> knownFailuresSeen_;
};

// The shared part of both kinds of edit: a run of `firstRun` in `run` (made by `prepare`)
// is recorded, the recording is checked against what the run left, and every crash state
// is laid out in a fresh directory and judged by `problemIn` (empty: no problem) into the
// ledger, under the case's name and the state's label.
struct Replay {
  std::string caseName;
  fs::path root;
  std::function<void(const fs::path&)> prepare;
  std::function<Ran(const fs::path& directory, const fs::path& trace)> firstRun;
  std::function<KnownContents(const fs::path& run)> known;
  std::function<std::string(const fs::path& directory, const crash::CrashState& state)> problemIn;
};

// The run of `run` recorded in `trace`, checked: replayed whole on `start`, it must give
// what the run left.
crash::Recording checkedRecording(const crash::FileTree& start, const fs::path& run,
                                  const fs::path& trace) {
  std::ifstream traced(trace);
  crash::Recording recording = crash::recordCalls(start, run.string(), traced);
  crash::FileTree replayed = start;
  for (const crash::Operation& operation : recording.operations) crash::apply(replayed, operation);
  const crash::FileTree left = crash::readTree(run);
  EXPECT_EQ(crash::fingerprint(replayed), crash::fingerprint(left))
      << "replayed:\n"
      << crash::describe(replayed) << "the run left:\n"
      << crash::describe(left);
  return recording;
}

void replayEveryCrash(const Replay& replay, Ledger& ledger) {
  const fs::path run = replay.root / "run";
  replay.prepare(run);
  const crash::FileTree start = crash::readTree(run);
  const fs::path trace = replay.root / "trace";
  const Ran first = replay.firstRun(run, trace);
  ASSERT_EQ(first.status, 0) << first.output;
  const KnownContents known = replay.known(run);
  const crash::Recording recording = checkedRecording(start, run, trace);

  const std::vector<crash::CrashState> states = crash::crashStates(recording);
  std::cout << replay.caseName << ": " << recording.operations.size() << " operations recorded, "
            << states.size() << " crash states:\n";
  for (std::size_t i = 0; i < states.size(); ++i) {
    const fs::path directory = replay.root / ("state-" + std::to_string(i));
    fs::create_directory(directory);
    crash::layOut(states[i].files, directory);
    const std::string label = replay.caseName + ": " + labelOf(states[i].files, known);
    const std::string problem = replay.problemIn(directory, states[i]);
    std::cout << "  " << label << (problem.empty() ? "" : " -- " + problem) << "\n";
    ledger.judge(label, states[i].how, problem);
    fs::remove_all(directory);
  }
}

// What every case starts from: a directory of its own, the passwords of the recorded run
// and of the next one, and the program images.
struct Workspace {
  support::TemporaryDirectory directory{"crash-states"};
  fs::path root = fs::canonical(directory.path());
  Bytes original = support::sampleImage();
  Bytes older = support::patternedBytes(support::ImageSize, 7, 3);
  fs::path firstPassword = root / "first-password";
  fs::path nextPassword = root / "next-password";

  Workspace() {
    support::writeFile(firstPassword, Bytes{'s', 'e', 'c', 'r', 'e', 't', '\n'});
    support::writeFile(nextPassword, Bytes{'s', 'e', 'c', 'o', 'n', 'd', '\n'});
  }
};

// ---- The directory edit: razereze --set FILE.

struct FileCase {
  const char* name;
  const char* target;   // as given on the command line
  bool hasOlderBackup;  // a ZOD.BAK from an earlier run is there
  Names names;
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

const FileCase FileCases[] = {
    {"Plain", "ZOD.COM", false, Names::HardLinks},
    {"OlderBackup", "ZOD.COM", true, Names::HardLinks},
    {"TargetInSubdirectory", "sub/ZOD.COM", false, Names::HardLinks},
    {"SymbolicLink", "LINK.COM", true, Names::HardLinks},
    {"NoHardLinks", "ZOD.COM", true, Names::Exchange},
    {"NoHardLinksInSubdirectory", "sub/ZOD.COM", false, Names::Exchange},
    {"NoHardLinksNorExchange", "ZOD.COM", true, Names::Renames},
};

// States a crash leaves that the next run cannot yet recover from on its own, printed as
// known failures; a listed state that passes, or that no crash leaves any more, fails the
// test. None is left.
const std::set<std::string> FileKnownFailures = {};

class FileCrashStates : public testing::TestWithParam<FileCase> {
 protected:
  void SetUp() override {
    if (!canTrace()) GTEST_SKIP() << "strace cannot trace processes here";
  }

  void prepare(const fs::path& directory) const {
    fs::create_directories(directory / "sub");
    const std::string target = GetParam().target;
    if (target == "LINK.COM") {
      support::writeFile(directory / "sub/REAL.COM", space_.original);
      fs::create_symlink("sub/REAL.COM", directory / "LINK.COM");
    } else {
      support::writeFile(directory / target, space_.original);
    }
    if (GetParam().hasOlderBackup) support::writeFile(directory / "ZOD.BAK", space_.older);
  }

  // The run recorded sets ALT-Q; the next one, which must recover, CTRL-W.
  [[nodiscard]] Ran editIn(const fs::path& directory, const std::string& traceFile,
                           const std::string& calls, const char* hotKey,
                           const fs::path& password) const {
    std::vector<std::string> arguments;
    if (!traceFile.empty()) arguments = tracer(traceFile, calls, GetParam().names);
    for (const char* word : {RAZEREZE_BINARY, "--set", "--hotkey", hotKey, "--password-stdin"})
      arguments.emplace_back(word);
    arguments.emplace_back(GetParam().target);
    return runIn(directory, arguments, password);
  }
  // The run after a crash, recorded into `traceFile` when one is given.
  [[nodiscard]] Ran nextRun(const fs::path& directory, const std::string& traceFile = "") const {
    if (!traceFile.empty())
      return editIn(directory, traceFile, crash::TracedCalls, "CTRL-W", space_.nextPassword);
    const bool isTraced = GetParam().names != Names::HardLinks;
    return editIn(directory, isTraced ? "/dev/null" : "", "linkat,link,renameat2", "CTRL-W",
                  space_.nextPassword);
  }

  [[nodiscard]] std::string problemIn(const fs::path& directory, const crash::CrashState& state,
                                      const Bytes& recovered) const {
    const KnownContents known = knownContents();
    const fs::path target = directory / GetParam().target;
    translateRecordedCopy(directory, edited_);
    if (auto empty = emptyNameProblem(directory)) return *empty;
    const std::optional<Bytes> before = targetContent(directory);
    noteAnEmptyName(directory,
                    GetParam().name + std::string(": ") + labelOf(state.files, knownContents()));
    if (state.canFollowTheEnd &&
        (before != edited_ || support::readFile(directory / "ZOD.BAK") != space_.original))
      return "a crash after the run had succeeded can leave this, losing its edit or backup";
    const bool isWhole = before == space_.original || before == edited_;
    const crash::FileTree left = crash::readTree(directory);
    const fs::path trace = space_.root / "next-trace";
    const Ran next = nextRun(directory, trace.string());
    // A target's name that is empty or mixed is a failure of its own; what the next run
    // makes of it is said too.
    if (!isWhole)
      return "the target's name holds " + contentOf(before, known) + "; the next run ends with " +
             std::to_string(next.status) + " and leaves it holding " +
             contentOf(support::readFile(target), known);
    if (next.status != 0)
      return "the next run ended with status " + std::to_string(next.status) + ": " + next.output;
    const std::optional<Bytes> after = support::readFile(target);
    if (after != recovered)
      return "after the next run the target holds " + contentOf(after, known) +
             ", not the record asked for";
    const std::optional<Bytes> backup = support::readFile(directory / "ZOD.BAK");
    if (backup != before)
      return "after the next run ZOD.BAK holds " + contentOf(backup, known) +
             ", not what the target held";
    if (support::entryExists(directory / "$$ZOD.TMP")) return "the next run left $$ZOD.TMP";
    if (support::entryExists(directory / "$$ZOD.RPL")) return "the next run left $$ZOD.RPL";
    if (GetParam().target == std::string("LINK.COM") && !fs::is_symlink(directory / "LINK.COM"))
      return "the symbolic link is gone";
    judgeCrashesDuringTheNextRun(directory, left, trace, *before, recovered);
    return {};
  }

  // The next run, which recovers, may itself be cut short by a crash: in each state that
  // leaves, the target's name holds what it held before that run or what that run made of
  // it (that, after its end), and the run after recovers in its turn. Each state goes to
  // the ledger as "CASE, during the next run: LABEL".
  void judgeCrashesDuringTheNextRun(const fs::path& directory, const crash::FileTree& left,
                                    const fs::path& trace, const Bytes& held,
                                    const Bytes& recovered) const {
    const KnownContents known = {{"held", held}, {"recovered", recovered}};
    const std::vector<crash::CrashState> states =
        crash::crashStates(checkedRecording(left, directory, trace));
    statesDuringTheNextRun_ += states.size();
    for (std::size_t i = 0; i < states.size(); ++i) {
      const fs::path crashed = directory.string() + "-crash-" + std::to_string(i);
      fs::create_directory(crashed);
      crash::layOut(states[i].files, crashed);
      translateRecordedCopy(crashed, recovered);
      const std::string label = std::string(GetParam().name) +
                                ", during the next run: " + labelOf(states[i].files, known);
      noteAnEmptyName(crashed, label);
      ledger_->judge(label, states[i].how, problemAfterACrash(crashed, states[i], held, recovered));
      fs::remove_all(crashed);
    }
  }

  [[nodiscard]] std::string problemAfterACrash(const fs::path& crashed,
                                               const crash::CrashState& state, const Bytes& held,
                                               const Bytes& recovered) const {
    const KnownContents known = {{"held", held}, {"recovered", recovered}};
    const fs::path target = crashed / GetParam().target;
    if (auto empty = emptyNameProblem(crashed)) return *empty;
    const std::optional<Bytes> content = targetContent(crashed);
    if (content != held && content != recovered)
      return "the target's name holds " + contentOf(content, known);
    if (state.canFollowTheEnd && content != recovered)
      return "a crash after the next run had succeeded can leave this, losing its edit";
    const Ran after = nextRun(crashed);
    if (after.status != 0)
      return "the run after ended with " + std::to_string(after.status) + ": " + after.output;
    if (support::readFile(target) != recovered)
      return "the run after left the target holding " + contentOf(support::readFile(target), known);
    if (support::entryExists(crashed / "$$ZOD.TMP")) return "the run after left $$ZOD.TMP";
    if (support::entryExists(crashed / "$$ZOD.RPL")) return "the run after left $$ZOD.RPL";
    return {};
  }

  [[nodiscard]] KnownContents knownContents() const {
    return {{"original", space_.original}, {"edited", edited_}, {"older", space_.older}};
  }

  // What the target holds in a state's directory: what its name holds (the file a link
  // leads to), or, without hard links between the two renames, the file in ZOD.BAK that
  // the flushed record names as the target's (the next run puts it back); nothing when
  // the name is empty otherwise. Both levels of crash judge the target by this alone.
  [[nodiscard]] std::optional<Bytes> targetContent(const fs::path& directory) const {
    std::optional<Bytes> named = support::readFile(directory / GetParam().target);
    if (named || GetParam().names != Names::Renames || !hasIntentRecord(directory)) return named;
    return support::readFile(directory / "ZOD.BAK");
  }

  // Where names are exchanged, the target's name always holds a whole file.
  [[nodiscard]] std::optional<std::string> emptyNameProblem(const fs::path& directory) const {
    if (GetParam().names != Names::Exchange || support::entryExists(directory / GetParam().target))
      return std::nullopt;
    return "the target's name is empty, which the exchange of names must never leave";
  }

  // The record names the copy by its device and inode, which the recorded run's files had;
  // a state is laid out in new files, so the identity becomes that of the laid-out file
  // holding the copy's bytes (`copy`), under the target's name or the copy's.
  void translateRecordedCopy(const fs::path& directory, const Bytes& copy) const {
    const fs::path record = directory / "$$ZOD.RPL";
    const std::optional<Bytes> bytes = support::readFile(record);
    const Bytes named = intentRecord();
    if (!bytes || bytes->size() <= named.size() ||
        !std::equal(named.begin(), named.end(), bytes->begin()))
      return;
    for (const fs::path& name : {directory / GetParam().target, directory / "$$ZOD.TMP"}) {
      struct stat info {};
      if (support::readFile(name) != copy || ::stat(name.c_str(), &info) != 0) continue;
      const std::string identity =
          std::to_string(info.st_dev) + ' ' + std::to_string(info.st_ino) + '\n';
      Bytes translated = named;
      translated.insert(translated.end(), identity.begin(), identity.end());
      support::writeFile(record, translated);
      return;
    }
  }

  // A state whose target's name is empty is kept in a list the test prints, also where
  // targetContent takes it as whole, so that the moments without a name stay in sight.
  void noteAnEmptyName(const fs::path& directory, const std::string& label) const {
    if (!support::entryExists(directory / GetParam().target)) emptyNames_.insert(label);
  }

  // A record naming the target: its identity line may follow.
  [[nodiscard]] bool hasIntentRecord(const fs::path& directory) const {
    const std::optional<Bytes> bytes = support::readFile(directory / "$$ZOD.RPL");
    const Bytes named = intentRecord();
    return bytes && bytes->size() >= named.size() &&
           std::equal(named.begin(), named.end(), bytes->begin());
  }

  // The start of the record that names the target: its header and path.
  [[nodiscard]] Bytes intentRecord() const {
    std::string text = std::string("razereze replacement\n") + GetParam().target;
    text += '\0';
    return Bytes(text.begin(), text.end());
  }

  Workspace space_;
  Bytes edited_;  // what the recorded run made of the original
  mutable std::size_t statesDuringTheNextRun_ = 0;
  mutable std::optional<Ledger> ledger_;
  mutable std::set<std::string> emptyNames_;
};

TEST_P(FileCrashStates, EveryStateHoldsTheOldOrNewFileAndTheNextRunRecovers) {
  // The record the next run is asked for, as a run on the untouched files makes it.
  const fs::path reference = space_.root / "reference";
  prepare(reference);
  ASSERT_EQ(nextRun(reference).status, 0);
  const Bytes recovered = support::readFile(reference / GetParam().target).value_or(Bytes{});

  Replay replay;
  replay.caseName = GetParam().name;
  replay.root = space_.root;
  replay.prepare = [this](const fs::path& directory) { prepare(directory); };
  replay.firstRun = [this](const fs::path& directory, const fs::path& trace) {
    return editIn(directory, trace.string(), crash::TracedCalls, "ALT-Q", space_.firstPassword);
  };
  replay.known = [this](const fs::path& run) {
    edited_ = support::readFile(run / GetParam().target).value_or(Bytes{});
    return knownContents();
  };
  replay.problemIn = [this, &recovered](const fs::path& directory, const crash::CrashState& state) {
    return problemIn(directory, state, recovered);
  };
  ledger_.emplace(GetParam().name, FileKnownFailures);
  replayEveryCrash(replay, *ledger_);
  ledger_->finish();
  std::cout << GetParam().name << ": " << statesDuringTheNextRun_
            << " crash states during the next runs\n";
  if (emptyNames_.empty()) return;
  std::cout << "States with the target's name empty until the next run puts the file back:\n";
  for (const std::string& label : emptyNames_) std::cout << "  " << label << "\n";
}

INSTANTIATE_TEST_SUITE_P(Runs, FileCrashStates, testing::ValuesIn(FileCases),
                         [](const testing::TestParamInfo<FileCase>& row) {
                           return row.param.name;
                         });

// ---- The image edit: razereze --image DISK.IMG --set FILE, on a FAT12 floppy.

struct ImageCase {
  const char* name;
  bool hasOlderBackup;  // the image holds a ZOD.BAK from an earlier run
};

void PrintTo(const ImageCase& c, std::ostream* out) { *out << c.name; }

const ImageCase ImageCases[] = {
    {"Floppy", false},
    {"FloppyOlderBackup", true},
};

class ImageCrashStates : public testing::TestWithParam<ImageCase> {
 protected:
  void SetUp() override {
    if (!canTrace()) GTEST_SKIP() << "strace cannot trace processes here";
    if (const auto missing = support::missingImageTool())
      GTEST_SKIP() << *missing << " is not installed";
    // The image every run starts from, and one that mtools reads the states' images through.
    const support::FatImage made(space_.root / "start.img", support::DiskKind::Floppy);
    made.put("ZOD.COM", space_.original);
    if (GetParam().hasOlderBackup) made.put("ZOD.BAK", space_.older);
    startImage_ = support::readFile(made.path()).value_or(Bytes{});
    reader_.emplace(space_.root / "reader.img", support::DiskKind::Floppy);
  }

  void prepare(const fs::path& directory) const {
    fs::create_directories(directory);
    support::writeFile(directory / "DISK.IMG", startImage_);
  }

  [[nodiscard]] Ran editIn(const fs::path& directory, const std::string& traceFile,
                           const char* hotKey, const fs::path& password) const {
    std::vector<std::string> arguments;
    if (!traceFile.empty()) arguments = tracer(traceFile, crash::TracedCalls, Names::HardLinks);
    for (const char* word : {RAZEREZE_BINARY, "--image", "DISK.IMG", "--set", "--hotkey", hotKey,
                             "--password-stdin", "ZOD.COM"})
      arguments.emplace_back(word);
    return runIn(directory, arguments, password);
  }

  // The files inside an image, read through the reader's copy of it.
  struct Inside {
    std::optional<Bytes> file, backup;
    std::string faults;
  };
  [[nodiscard]] Inside inside(const Bytes& image) const {
    support::writeFile(reader_->path(), image);
    return {reader_->get("ZOD.COM"), reader_->get("ZOD.BAK"), reader_->fileSystemFaults()};
  }

  [[nodiscard]] std::string problemIn(const fs::path& directory, const crash::CrashState& state,
                                      const Bytes& recovered) const {
    const KnownContents known = knownContents();
    const std::optional<Bytes> before = support::readFile(directory / "DISK.IMG");
    if (before != startImage_ && before != editedImage_)
      return "the image's name holds " + contentOf(before, known);
    if (state.canFollowTheEnd && before != editedImage_)
      return "a crash after the run had succeeded can leave this, losing its edit";
    const std::optional<Bytes> fileBefore = inside(*before).file;
    const Ran next = editIn(directory, "", "CTRL-W", space_.nextPassword);
    if (next.status != 0)
      return "the next run ended with status " + std::to_string(next.status) + ": " + next.output;
    const std::optional<Bytes> after = support::readFile(directory / "DISK.IMG");
    if (!after) return "the next run left no image";
    const Inside edited = inside(*after);
    if (edited.file != recovered)
      return "after the next run ZOD.COM in the image is not the record asked for";
    if (edited.backup != fileBefore)
      return "after the next run ZOD.BAK in the image is not what ZOD.COM held";
    if (!edited.faults.empty()) return "after the next run fsck.fat finds: " + edited.faults;
    if (support::listing(directory) != std::set<std::string>{"DISK.IMG"})
      return "the next run left files beside the image";
    return {};
  }

  [[nodiscard]] KnownContents knownContents() const {
    return {{"original", startImage_}, {"edited", editedImage_}};
  }

  Workspace space_;
  Bytes startImage_;
  Bytes editedImage_;  // the image the recorded run left
  std::optional<support::FatImage> reader_;
};

TEST_P(ImageCrashStates, EveryStateHoldsTheOldOrNewImageAndTheNextRunRecovers) {
  const fs::path reference = space_.root / "reference";
  prepare(reference);
  ASSERT_EQ(editIn(reference, "", "CTRL-W", space_.nextPassword).status, 0);
  const Bytes recovered =
      inside(support::readFile(reference / "DISK.IMG").value_or(Bytes{})).file.value_or(Bytes{});

  Replay replay;
  replay.caseName = GetParam().name;
  replay.root = space_.root;
  replay.prepare = [this](const fs::path& directory) { prepare(directory); };
  replay.firstRun = [this](const fs::path& directory, const fs::path& trace) {
    return editIn(directory, trace.string(), "ALT-Q", space_.firstPassword);
  };
  replay.known = [this](const fs::path& run) {
    editedImage_ = support::readFile(run / "DISK.IMG").value_or(Bytes{});
    return knownContents();
  };
  replay.problemIn = [this, &recovered](const fs::path& directory, const crash::CrashState& state) {
    return problemIn(directory, state, recovered);
  };
  Ledger ledger(GetParam().name, {});
  replayEveryCrash(replay, ledger);
  ledger.finish();
}

INSTANTIATE_TEST_SUITE_P(Runs, ImageCrashStates, testing::ValuesIn(ImageCases),
                         [](const testing::TestParamInfo<ImageCase>& row) {
                           return row.param.name;
                         });

}  // namespace
