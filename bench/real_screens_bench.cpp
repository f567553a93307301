// The benchmark of razereze's screens, run by bench/run_bench: razereze's file-name prompt
// (also in kitty's keyboard mode, on a terminal without REP and on one that answers no
// query), its hidden password prompt and its hot-key dialog, beside a minimal curses
// program (bench/ncurses_peer.c), dialog --inputbox and whiptail --inputbox, each started
// in turn in an 80 x 25 pseudo-terminal (TERM=xterm-256color, ESCDELAY=25), the programs
// interleaved run by run. It prints a table of every figure (median [minimum-maximum]
// over the runs, and the ratio to the curses program's, taken run by run) and the goals,
// each "met" or "missed":
//   - the time from start to the first byte and to the last byte of the first complete
//     frame, and the frame's bytes;
//   - the bytes and latency of each keystroke in the field (or dialog), and the latency
//     of as many more with the benchmark and the program on one CPU;
//   - a 30-character paste in one write, to the settled screen;
//   - a full redraw (a size change) once the terminal's answers are in, its bytes;
//   - 50 size changes 1 ms apart, the bytes to the settled screen;
//   - on a terminal that answers none of the start-up queries, the time until the first
//     frame shows, and 15 keys typed 20 ms apart from then or the time the first frame
//     takes on a terminal that answers, whichever is later: how long the first and the
//     longest held one waited to be shown, and that each came once; then Escape, and the
//     time from the start to the exit;
//   - on a link whose answers take 20 ms to come back, the time until the first frame
//     shows;
//   - the peak resident memory (VmHWM) just before the end;
//   - the time from a bare Escape to the program's exit;
//   - with --valgrind PATH, callgrind's count of user-space instructions from start to exit
//     with no key, and per typed key (the difference to a run with keys), noise-free.
//
//   real_screens_bench --razereze PATH --ncurses PATH [--dialog PATH] [--whiptail PATH]
//                      [--valgrind PATH] [--runs N] [--keys N] [--quiet-ms N]
//
// "Complete" or "settled" means the screen shows what the program draws and no byte has
// come for the quiet time; the time reported is that of the last byte, so the quiet wait
// is not in it.

#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pty_measurement.h"
#include "support/pty_session.h"

namespace {

namespace fs = std::filesystem;
using namespace bench;  // the measurements both benchmarks take

using Predicate = std::function<bool(const PtySession&)>;

// The table's columns: the program each row of figures belongs to.
enum class Column { Razereze, Ncurses, Dialog, Whiptail };
constexpr std::array<const char*, 4> ColumnNames = {"razereze", "minimal ncurses", "dialog",
                                                    "whiptail"};

// What a row is measured for: the main rows of each program get every measurement, the
// others the run with typed keys only.
enum class Variant { Main, Kitty, NoRepeat, Password, HotKeyDialog };

struct Peer {
  std::string name{};
  Column column = Column::Razereze;
  Variant variant = Variant::Main;
  std::string program{};
  std::vector<std::string> arguments{};
  Predicate frameDrawn{};
  // Brings the program from its first frame to the field measured (not timed); may be empty.
  std::function<bool(PtySession&)> toField{};
  // The bytes of the k-th key (1-based), and whether the screen shows that it arrived.
  std::function<std::string(int)> key{};
  std::function<bool(const PtySession&, int)> keyShown{};
  // Whether the field shows exactly this text from its start (main rows only).
  std::function<bool(const PtySession&, const std::string&)> fieldShows{};
  // Whether the Escape that ends it is a bare Escape at a prompt (a cancel), worth timing.
  bool bareEscape = true;
  e2e::TerminalFamily family = e2e::TerminalFamily::Plain;
  e2e::RepeatSupport repeats = e2e::RepeatSupport::All;
  std::string escape = "\x1b";  // the Escape key as the terminal sends it
};

struct Figures {
  Series firstByteMs, frameMs, frameBytes, keyBytes, keyMs, keyMsAnyCpu, peakKb, exitMs;
  Series pasteMs, pasteBytes, redrawBytes, stormBytes;
  Series silentFrameMs, heldFirstMs, heldMostMs, silentExitMs, slowLinkFrameMs;
  Series instructionsToExit, instructionsPerKey;
  int failures = 0;
  int lostOrDoubled = 0;  // runs on the silent terminal whose field did not show each key once
};

// Peak resident memory so far, from /proc/<pid>/status.
std::optional<double> peakKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6));
  }
  return std::nullopt;
}

// A target for razereze in a directory of its own, laid anew for every run.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "razereze-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Scratch() {
    if (!path_.empty()) fs::remove_all(path_);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  void reset() {
    for (const auto& entry : fs::directory_iterator(path_)) fs::remove_all(entry.path());
    std::ofstream image(path_ / "ZOD.COM", std::ios::binary);
    const std::string bytes(1083, '\x01');
    image.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct RunContext {
  std::size_t round = 0;
  int keys = 5;
  Milliseconds quiet{100};
  Scratch* scratch = nullptr;
};

// How long the terminal's answers take to come back on the slow link measured.
constexpr Milliseconds SlowLinkRoundTrip{20};

void fail(const Peer& peer, const std::string& what, const PtySession& session, Figures& figures) {
  std::fprintf(stderr, "%s: %s; screen:\n%s", peer.name.c_str(), what.c_str(),
               session.screenDump().c_str());
  ++figures.failures;
}

e2e::PtyOptions optionsFor(const Peer& peer, const RunContext& context) {
  e2e::PtyOptions options;
  options.program = peer.program;
  options.arguments = peer.arguments;
  options.environment = {{"TERM", "xterm-256color"}, {"ESCDELAY", "25"}};
  options.terminal.family = peer.family;
  options.terminal.repeats = peer.repeats;
  if (peer.column == Column::Razereze) {
    context.scratch->reset();
    options.workingDirectory = context.scratch->path();
  }
  return options;
}

std::string letter(int k) { return std::string(1, static_cast<char>('a' + (k - 1) % 26)); }

std::string lettersUpTo(int k, char shown) {
  std::string text;
  for (int i = 1; i <= k; ++i) text += shown == 0 ? letter(i) : std::string(1, shown);
  return text;
}

// --- The measurements --------------------------------------------------------------------

// The benchmark and one measured program on one CPU, the same for every program, while
// this lives; both get their CPUs back after. Where the scheduler puts a process
// just started moves a key's round trip through the pseudo-terminal by a third from run
// to run on this machine, far more than any program's own work per key: on one CPU the
// latency is what the programs do, both sides of the ratio measured alike.
class OneCpu {
 public:
  explicit OneCpu(pid_t program) : program_(program) {
    if (sched_getaffinity(0, sizeof benchCpus_, &benchCpus_) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(chosenCpu(benchCpus_), &one);
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0 &&
              sched_setaffinity(program_, sizeof one, &one) == 0;
  }
  ~OneCpu() {
    sched_setaffinity(program_, sizeof benchCpus_, &benchCpus_);
    sched_setaffinity(0, sizeof benchCpus_, &benchCpus_);
  }
  OneCpu(const OneCpu&) = delete;
  OneCpu& operator=(const OneCpu&) = delete;
  [[nodiscard]] bool pinned() const { return pinned_; }

 private:
  // The highest the benchmark may use: the lowest take most of the interrupts.
  static int chosenCpu(const cpu_set_t& allowed) {
    for (int cpu = CPU_SETSIZE - 1; cpu > 0; --cpu)
      if (CPU_ISSET(cpu, &allowed)) return cpu;
    return 0;
  }
  pid_t program_;
  cpu_set_t benchCpus_{};
  bool pinned_ = false;
};

// Keys `first` to `last`, each once the screen before it has settled: the bytes and the
// time to the settled screen of each. False (the run failed) when one is not shown.
bool timeKeys(const Peer& peer, PtySession& session, const RunContext& context, int first, int last,
              Series& ms, Figures& figures) {
  for (int k = first; k <= last; ++k) {
    const auto sent = Clock::now();
    session.send(peer.key(k));
    const auto shown = settle(
        session, sent, [&](const PtySession& s) { return peer.keyShown(s, k); }, context.quiet);
    if (!shown) {
      fail(peer, "key " + std::to_string(k) + " not shown", session, figures);
      return false;
    }
    figures.keyBytes.add(context.round, static_cast<double>(shown->bytes));
    ms.add(context.round, shown->ms);
  }
  return true;
}

// The first frame, the typed keys one by one, the memory, and Escape.
void measureKeys(const Peer& peer, const RunContext& context, Figures& figures) {
  // The options (razereze's scratch directory laid anew) are made before the clock starts.
  const e2e::PtyOptions options = optionsFor(peer, context);
  const auto started = Clock::now();
  PtySession session(options);
  if (!session.started()) return fail(peer, session.startError(), session, figures);
  const auto frame = settle(session, started, peer.frameDrawn, context.quiet);
  if (!frame) return fail(peer, "no complete first frame", session, figures);
  figures.firstByteMs.add(context.round, frame->firstMs);
  figures.frameMs.add(context.round, frame->ms);
  figures.frameBytes.add(context.round, static_cast<double>(frame->bytes));
  if (peer.toField && !peer.toField(session))
    return fail(peer, "the field did not come", session, figures);

  // The keys where the scheduler puts them, then as many more on one CPU (main rows only).
  if (!timeKeys(peer, session, context, 1, context.keys, figures.keyMsAnyCpu, figures)) return;
  if (peer.variant == Variant::Main) {
    const OneCpu oneCpu(session.pid());
    if (!oneCpu.pinned()) return fail(peer, "cannot put it on one CPU", session, figures);
    if (!timeKeys(peer, session, context, context.keys + 1, 2 * context.keys, figures.keyMs,
                  figures))
      return;
  }
  if (const auto peak = peakKb(session.pid())) figures.peakKb.add(context.round, *peak);

  const auto escaped = Clock::now();
  session.send(peer.escape);
  const auto exitMs = bench::msToExit(session, escaped);
  if (!exitMs) return fail(peer, "did not end on Escape", session, figures);
  if (peer.bareEscape) figures.exitMs.add(context.round, *exitMs);
}

// Sizes a window being dragged goes through, all holding 80 x 25; the last is 80 x 25.
struct TerminalSize {
  int rows;
  int columns;
};
constexpr TerminalSize StormSizes[] = {{30, 100}, {27, 91}, {40, 132}, {26, 81}, {25, 80}};
constexpr int StormResizes = 50;
constexpr Milliseconds StormPause{1};

const std::string PasteText = lettersUpTo(30, 0);

// Once the first frame has settled (the terminal's answers in): the whole screen drawn
// anew after a size change that keeps the layout (26 x 80), its bytes; then back to 80 x 25.
void measureRedraw(const Peer& peer, PtySession& session, const RunContext& context,
                   Figures& figures) {
  const std::size_t before = session.output().size();
  session.resize(26, 80);
  const auto redrawn = settle(
      session, Clock::now(), [&](const PtySession& s) { return peer.frameDrawn(s); },
      context.quiet);
  if (!redrawn) return fail(peer, "no redraw after a size change", session, figures);
  figures.redrawBytes.add(context.round, static_cast<double>(session.output().size() - before));
  session.resize(25, 80);
  if (!settle(session, Clock::now(), peer.frameDrawn, context.quiet))
    fail(peer, "no redraw at 80 x 25", session, figures);
}

// A full redraw, a 30-character paste in one write, then a storm of size changes, each to a
// settled screen.
void measureBursts(const Peer& peer, const RunContext& context, Figures& figures) {
  // The options (razereze's scratch directory laid anew) are made before the clock starts.
  const e2e::PtyOptions options = optionsFor(peer, context);
  const auto started = Clock::now();
  PtySession session(options);
  if (!session.started()) return fail(peer, session.startError(), session, figures);
  if (!settle(session, started, peer.frameDrawn, context.quiet))
    return fail(peer, "no complete first frame", session, figures);
  const int failuresBefore = figures.failures;
  measureRedraw(peer, session, context, figures);
  if (figures.failures != failuresBefore) return;

  const auto pasted = Clock::now();
  session.send(PasteText);
  const auto paste = settle(
      session, pasted, [&](const PtySession& s) { return peer.fieldShows(s, PasteText); },
      context.quiet);
  if (!paste) return fail(peer, "the paste was not shown", session, figures);
  figures.pasteMs.add(context.round, paste->ms);
  figures.pasteBytes.add(context.round, static_cast<double>(paste->bytes));

  const std::size_t before = session.output().size();
  for (int i = 0; i < StormResizes; ++i) {
    const TerminalSize size = StormSizes[i % std::size(StormSizes)];
    session.resize(size.rows, size.columns);
    const auto until = Clock::now() + StormPause;
    while (Clock::now() < until) session.pump(e2e::timeLeft(until));
  }
  const auto storm = settle(
      session, Clock::now(),
      [&](const PtySession& s) { return s.rows() == 25 && peer.fieldShows(s, PasteText); },
      context.quiet);
  if (!storm) return fail(peer, "no settled screen after the size changes", session, figures);
  figures.stormBytes.add(context.round, static_cast<double>(session.output().size() - before));
  session.send(peer.escape);
  static_cast<void>(bench::msToExit(session, Clock::now()));
}

// Whether the first frame shows, whatever was typed into it: the frame's bottom row of
// razereze and the curses program, the prompt of dialog and whiptail.
bool frameShows(const PtySession& s) {
  return s.rowContains(24, "╝") || s.screenContains("Text to be typed");
}

constexpr int SilentKeys = 15;
constexpr Milliseconds SilentKeyPause{20};

// On a terminal that answers nothing: the time until the first frame shows, then 15 keys
// 20 ms apart from then or the time the first frame takes on a terminal that answers
// (this round's figure), whichever is later. A key is held from when it was sent to when
// the screen shows it. Each key must come exactly once.
void measureSilentTerminal(const Peer& peer, const RunContext& context, Figures& figures) {
  Peer silent = peer;
  silent.family = e2e::TerminalFamily::Silent;
  // The options (razereze's scratch directory laid anew) are made before the clock starts.
  const e2e::PtyOptions options = optionsFor(silent, context);
  const auto started = Clock::now();
  PtySession session(options);
  if (!session.started()) return fail(peer, session.startError(), session, figures);
  const auto deadline = started + Milliseconds{10'000};
  const auto canShow = started + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double, std::milli>(
                                         figures.frameMs.roundMedian(context.round).value_or(0)));
  // The first frame is timed as it arrives: each pump returns as soon as output comes. The
  // keys start once it shows: a program that takes its terminal only after its first bytes
  // (dialog, whiptail) would otherwise lose a key typed before, as a user's would be.
  std::optional<Clock::time_point> frameShown;
  while ((!frameShown || Clock::now() < canShow) && Clock::now() < deadline) {
    session.pump(std::max(e2e::timeLeft(canShow), Milliseconds{1}));
    if (!frameShown && peer.frameDrawn(session)) frameShown = Clock::now();
  }
  const auto firstByte = Clock::now();

  std::vector<Clock::time_point> sentAt;
  std::vector<double> heldMs;
  while (heldMs.size() < static_cast<std::size_t>(SilentKeys) && Clock::now() < deadline) {
    const int next = static_cast<int>(sentAt.size()) + 1;
    if (next <= SilentKeys && Clock::now() >= firstByte + SilentKeyPause * (next - 1)) {
      sentAt.push_back(Clock::now());
      session.send(letter(next));
    }
    session.pump(Milliseconds{1});
    const auto now = Clock::now();
    if (!frameShown && frameShows(session)) frameShown = now;
    // Keys show in order, so the field showing the first k letters shows key k.
    while (heldMs.size() < sentAt.size() &&
           peer.fieldShows(session, lettersUpTo(static_cast<int>(heldMs.size()) + 1, 0)))
      heldMs.push_back(msBetween(sentAt[heldMs.size()], now));
  }
  if (heldMs.size() < static_cast<std::size_t>(SilentKeys))
    return fail(peer, "keys not shown on the silent terminal", session, figures);
  if (frameShown) figures.silentFrameMs.add(context.round, msBetween(started, *frameShown));
  figures.heldFirstMs.add(context.round, heldMs.front());
  figures.heldMostMs.add(context.round, *std::max_element(heldMs.begin(), heldMs.end()));
  // The field shows the letters in order and nothing after them.
  static_cast<void>(session.waitForQuiet(context.quiet));
  if (!peer.fieldShows(session, lettersUpTo(SilentKeys, 0) + "_")) {
    std::fprintf(stderr, "%s: a key was lost or doubled on the silent terminal:\n%s",
                 peer.name.c_str(), session.screenDump().c_str());
    ++figures.lostOrDoubled;
  }
  // The answers razereze still waits for never come: its ending waits for them only up to
  // a second after the questions, which went out with the first frame.
  session.send(peer.escape);
  if (bench::msToExit(session, Clock::now()))
    figures.silentExitMs.add(context.round, msBetween(started, Clock::now()));
}

// On a link whose answers take SlowLinkRoundTrip to come back: the time until the screen
// shows the whole first frame (each pump returns as soon as output comes).
void measureSlowLink(const Peer& peer, const RunContext& context, Figures& figures) {
  // The options (razereze's scratch directory laid anew) are made before the clock starts.
  e2e::PtyOptions options = optionsFor(peer, context);
  options.answers.late = SlowLinkRoundTrip;
  const auto started = Clock::now();
  PtySession session(options);
  if (!session.started()) return fail(peer, session.startError(), session, figures);
  const auto deadline = started + Milliseconds{10'000};
  while (!peer.frameDrawn(session) && Clock::now() < deadline) {
    if (!session.pump(Milliseconds{1}) && !session.running()) break;
  }
  if (!peer.frameDrawn(session))
    return fail(peer, "no first frame on the slow link", session, figures);
  figures.slowLinkFrameMs.add(context.round, msBetween(started, Clock::now()));
  static_cast<void>(session.waitForQuiet(context.quiet));
  session.send(peer.escape);
  static_cast<void>(bench::msToExit(session, Clock::now()));
}

// callgrind's instruction count of one run with `keys` keys typed, from start to exit.
std::optional<double> instructions(const Peer& peer, const RunContext& context,
                                   const std::string& valgrind, int keys) {
  const fs::path out = fs::temp_directory_path() /
                       ("razereze-bench-callgrind-" + std::to_string(::getpid()) + ".out");
  Peer counted = peer;
  counted.program = valgrind;
  counted.arguments = {"--tool=callgrind", "-q", "--callgrind-out-file=" + out.string(),
                       peer.program};
  counted.arguments.insert(counted.arguments.end(), peer.arguments.begin(), peer.arguments.end());
  Figures ignored;
  {
    PtySession session(optionsFor(counted, context));
    if (!session.started()) return std::nullopt;
    if (!settle(session, Clock::now(), peer.frameDrawn, context.quiet)) {
      fail(peer, "no first frame under callgrind", session, ignored);
      return std::nullopt;
    }
    for (int k = 1; k <= keys; ++k) {
      session.send(peer.key(k));
      if (!settle(
              session, Clock::now(), [&](const PtySession& s) { return peer.keyShown(s, k); },
              context.quiet)) {
        fail(peer, "a key not shown under callgrind", session, ignored);
        return std::nullopt;
      }
    }
    session.send(peer.escape);
    static_cast<void>(session.waitForExit(Milliseconds{30'000}));
  }
  std::ifstream file(out);
  std::optional<double> total;
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
      total = std::stod(line.substr(line.find(':') + 1));
  }
  fs::remove(out);
  return total;
}

void measureInstructions(const Peer& peer, const RunContext& context, const std::string& valgrind,
                         Figures& figures) {
  const auto none = instructions(peer, context, valgrind, 0);
  const auto typed = instructions(peer, context, valgrind, context.keys);
  if (!none || !typed) {
    ++figures.failures;
    return;
  }
  figures.instructionsToExit.add(context.round, *none);
  figures.instructionsPerKey.add(context.round, (*typed - *none) / context.keys);
}

// --- What each program shows -------------------------------------------------------------

// razereze's prompts: the field of the file-name prompt starts at screen column 46 of row 6,
// the password field at column 41 of row 13; the dialog's choice line is screen row 14.
// The curses program's field is where razereze's file-name field is (bench/ncurses_peer.c).
constexpr int NameRow = 6, NameColumn = 46, PasswordRow = 13, PasswordColumn = 41, ChoiceRow = 14;

bool nameFrame(const PtySession& s) {
  return s.rowContains(NameRow, "File To Be Altered  ZOD.COM___") && s.rowContains(24, "╝") &&
         s.cursorRow() == NameRow && s.cursorColumn() == NameColumn;
}

bool fieldKeyShown(const PtySession& s, int k) {
  return s.cell(NameRow, NameColumn + k - 1).text == letter(k) &&
         s.cursorColumn() == NameColumn + k;
}

bool fieldShows(const PtySession& s, const std::string& text) {
  return s.textAt(NameRow, NameColumn, static_cast<int>(text.size())) == text;
}

bool passwordCursorMoved(const PtySession& s, int k) {
  return s.cursorRow() == PasswordRow && s.cursorColumn() == PasswordColumn + std::min(k, 7);
}

bool waitUntil(PtySession& s, const Predicate& done) {
  return static_cast<bool>(s.waitFor("the next screen", done));
}

bool toPassword(PtySession& s) {
  s.send("\r");
  return waitUntil(s, [](const PtySession& p) { return passwordCursorMoved(p, 0); });
}

bool toDialog(PtySession& s) {
  if (!toPassword(s)) return false;
  s.send("abc\r");
  return waitUntil(s,
                   [](const PtySession& p) { return p.screenContains("The current Hot Key is"); });
}

// Alt with a letter, as xterm with metaSendsEscape sends it; letters cycle so that each
// choice differs from the one before.
std::string altLetter(int k) {
  std::string bytes(1, '\x1b');
  return bytes += letter(k);
}

bool choiceShown(const PtySession& s, int k) {
  std::string name = "ALT-" + letter(k);
  name.back() = static_cast<char>(name.back() - 'a' + 'A');
  return s.rowContains(ChoiceRow, "You have selected  " + name);
}

bool cursesFrame(const PtySession& s) {
  return s.rowText(NameRow).find(std::string(30, '_')) != std::string::npos &&
         s.cursorRow() == NameRow && s.cursorColumn() == NameColumn;
}

std::vector<Peer> peersFrom(const std::string& razereze, const char* ncurses, const char* dialog,
                            const char* whiptail) {
  Peer name{.name = "razereze, file name",
            .program = razereze,
            .frameDrawn = nameFrame,
            .key = letter,
            .keyShown = fieldKeyShown,
            .fieldShows = fieldShows};
  Peer kitty = name;
  kitty.name = "razereze, file name, kitty";
  kitty.variant = Variant::Kitty;
  kitty.family = e2e::TerminalFamily::Kitty;
  kitty.escape = "\x1b[27u";
  Peer noRepeat = name;
  noRepeat.name = "razereze, file name, no REP";
  noRepeat.variant = Variant::NoRepeat;
  noRepeat.repeats = e2e::RepeatSupport::None;
  Peer password = name;
  password.name = "razereze, password";
  password.variant = Variant::Password;
  password.toField = toPassword;
  password.keyShown = passwordCursorMoved;
  Peer hotKey = name;
  hotKey.name = "razereze, hot-key dialog";
  hotKey.variant = Variant::HotKeyDialog;
  hotKey.toField = toDialog;
  hotKey.key = altLetter;
  hotKey.keyShown = choiceShown;
  hotKey.bareEscape = false;
  std::vector<Peer> peers = {name, kitty, noRepeat, password, hotKey};
  peers.push_back({.name = "ncurses",
                   .column = Column::Ncurses,
                   .program = ncurses,
                   .frameDrawn = cursesFrame,
                   .key = letter,
                   .keyShown = fieldKeyShown,
                   .fieldShows = fieldShows});

  const auto typed = [](const PtySession& s, int k) { return s.screenContains(lettersUpTo(k, 0)); };
  // dialog and whiptail show the typed text at the field's start; a key typed once more
  // or lost shows as a longer or different text there.
  const auto shows = [](const PtySession& s, const std::string& text) {
    const std::string bare = text.back() == '_' ? text.substr(0, text.size() - 1) : text;
    return s.screenContains(bare) && !s.screenContains(bare + bare.back());
  };
  if (dialog != nullptr) {
    peers.push_back({.name = "dialog --inputbox",
                     .column = Column::Dialog,
                     .program = dialog,
                     .arguments = {"--inputbox", "Text to be typed:", "10", "60"},
                     .frameDrawn =
                         [](const PtySession& s) {
                           return s.screenContains("Text to be typed") &&
                                  s.screenContains("Cancel");
                         },
                     .key = letter,
                     .keyShown = typed,
                     .fieldShows = shows});
  }
  if (whiptail != nullptr) {
    peers.push_back({.name = "whiptail --inputbox",
                     .column = Column::Whiptail,
                     .program = whiptail,
                     .arguments = {"--inputbox", "Text to be typed:", "10", "60"},
                     .frameDrawn =
                         [](const PtySession& s) {
                           return s.screenContains("Text to be typed") &&
                                  s.screenContains("<Cancel>");
                         },
                     .key = letter,
                     .keyShown = typed,
                     .fieldShows = shows});
  }
  return peers;
}

// --- The report ----------------------------------------------------------------------------

struct Table {
  const std::vector<Peer>& peers;
  const std::vector<Figures>& figures;

  [[nodiscard]] const Figures* find(Column column, Variant variant) const {
    for (std::size_t p = 0; p < peers.size(); ++p)
      if (peers[p].column == column && peers[p].variant == variant) return &figures[p];
    return nullptr;
  }
  [[nodiscard]] const Figures& curses() const { return *find(Column::Ncurses, Variant::Main); }
  [[nodiscard]] const Figures& razereze(Variant variant = Variant::Main) const {
    return *find(Column::Razereze, variant);
  }

  // One row: for each program the figure's cell, with its ratio to the curses program's
  // where `ratio` is set.
  void row(const char* figure, Series Figures::*series, int decimals, bool ratio,
           Variant variant = Variant::Main) const {
    std::printf("| %s |", figure);
    for (std::size_t c = 0; c < ColumnNames.size(); ++c) {
      const Figures* f = find(static_cast<Column>(c), variant);
      if (f == nullptr || (f->*series).empty()) {
        std::printf(" |");
        continue;
      }
      std::string text = cell((f->*series).all(), decimals);
      if (ratio && static_cast<Column>(c) != Column::Ncurses) {
        const auto ratios = ratiosByRound(f->*series, curses().*series);
        if (!ratios.empty()) text += " (" + cell(ratios, 2) + " x)";
      }
      std::printf(" %s |", text.c_str());
    }
    std::printf("\n");
  }
};

struct Goal {
  std::string text;
  std::string measured;
  bool measuredAtAll;
  bool met;
};

std::string format(const char* pattern, double a, double b = 0) {
  char text[128];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

std::vector<Goal> goalsOf(const Table& t) {
  const Figures& rz = t.razereze();
  const Figures& curses = t.curses();
  const auto median = [](const Series& s) { return s.spread().median; };
  const auto most = [](const Series& s) { return s.spread().max; };
  const auto ratio = [](const Series& of, const Series& to) {
    return spreadOf(ratiosByRound(of, to)).median;
  };
  const auto both = [](const Series& a, const Series& b) { return !a.empty() && !b.empty(); };
  std::vector<Goal> goals;
  goals.push_back({"first frame time at most the curses program's (ratio, median)",
                   format("%.2f x", ratio(rz.frameMs, curses.frameMs)),
                   both(rz.frameMs, curses.frameMs), ratio(rz.frameMs, curses.frameMs) <= 1.0});
  goals.push_back({"first frame instructions (start to exit) at most the curses program's",
                   format("%.2f x", ratio(rz.instructionsToExit, curses.instructionsToExit)),
                   both(rz.instructionsToExit, curses.instructionsToExit),
                   ratio(rz.instructionsToExit, curses.instructionsToExit) <= 1.0});
  goals.push_back({"silent terminal: first frame at most the curses program's time (ratio)",
                   format("%.2f x", ratio(rz.silentFrameMs, curses.silentFrameMs)),
                   both(rz.silentFrameMs, curses.silentFrameMs),
                   ratio(rz.silentFrameMs, curses.silentFrameMs) <= 1.0});
  const double slowLinkLead = median(rz.slowLinkFrameMs) - median(curses.slowLinkFrameMs);
  goals.push_back({"20 ms link: first frame at most the curses program's time + 1 ms",
                   format("%+.2f ms", slowLinkLead),
                   both(rz.slowLinkFrameMs, curses.slowLinkFrameMs), slowLinkLead <= 1.0});
  // The first frame goes out before any answer, so it is the same with or without REP.
  const Figures& noRepeat = t.razereze(Variant::NoRepeat);
  const double firstFrameBytes = std::max(most(rz.frameBytes), most(noRepeat.frameBytes));
  goals.push_back({"first frame at most the curses program's bytes (largest, REP or not)",
                   format("%.0f vs %.0f bytes", firstFrameBytes, median(curses.frameBytes)),
                   both(rz.frameBytes, curses.frameBytes),
                   firstFrameBytes <= median(curses.frameBytes)});
  goals.push_back({"a full redraw once REP is verified at most 800 bytes (largest)",
                   format("%.0f bytes", most(rz.redrawBytes)), !rz.redrawBytes.empty(),
                   most(rz.redrawBytes) <= 800});
  const Figures& password = t.razereze(Variant::Password);
  const double keyBytes = std::max(most(rz.keyBytes), most(password.keyBytes));
  goals.push_back({"at most 4 bytes per key, file-name and password fields (largest)",
                   format("%.0f bytes", keyBytes), both(rz.keyBytes, password.keyBytes),
                   keyBytes <= 4});
  double peak = 0;
  for (const Variant v :
       {Variant::Main, Variant::Kitty, Variant::NoRepeat, Variant::Password, Variant::HotKeyDialog})
    peak = std::max(peak, most(t.razereze(v).peakKb));
  goals.push_back({"peak memory at most the curses program's (razereze's largest)",
                   format("%.0f vs %.0f kB", peak, median(curses.peakKb)),
                   peak > 0 && !curses.peakKb.empty(), peak <= median(curses.peakKb)});
  // Leaving takes the same time whichever key ends the run; kitty's reports end it at
  // once, so the difference is how long a bare Escape waited to be told from a sequence.
  const Figures& kitty = t.razereze(Variant::Kitty);
  const double escapeWait = median(rz.exitMs) - median(kitty.exitMs);
  goals.push_back({"a bare Escape waits no longer than ESCDELAY (25 ms)",
                   format("%.1f ms", escapeWait), both(rz.exitMs, kitty.exitMs), escapeWait <= 26});
  goals.push_back({"Escape at once in kitty's keyboard mode (< 5 ms)",
                   format("%.1f ms", median(kitty.exitMs)), !kitty.exitMs.empty(),
                   median(kitty.exitMs) < 5});
  goals.push_back({"instructions per typed key at most half the curses program's",
                   format("%.2f x", ratio(rz.instructionsPerKey, curses.instructionsPerKey)),
                   both(rz.instructionsPerKey, curses.instructionsPerKey),
                   ratio(rz.instructionsPerKey, curses.instructionsPerKey) <= 0.5});
  goals.push_back({"key to screen latency at most the curses program's (one CPU, median)",
                   format("%.2f x", ratio(rz.keyMs, curses.keyMs)), both(rz.keyMs, curses.keyMs),
                   ratio(rz.keyMs, curses.keyMs) <= 1.0});
  goals.push_back({"a 30-character paste at most the curses program's time (ratio, median)",
                   format("%.2f x", ratio(rz.pasteMs, curses.pasteMs)),
                   both(rz.pasteMs, curses.pasteMs), ratio(rz.pasteMs, curses.pasteMs) <= 1.0});
  goals.push_back({"silent terminal: the end waits at most to 1 s after the start (largest)",
                   format("%.0f ms", most(rz.silentExitMs)), !rz.silentExitMs.empty(),
                   most(rz.silentExitMs) <= 1050});
  goals.push_back({"silent terminal: no key lost or doubled",
                   format("%.0f runs with one", static_cast<double>(rz.lostOrDoubled)),
                   !rz.heldMostMs.empty(), rz.lostOrDoubled == 0});
  // Measured against a full redraw with what the answers showed (REP where it works).
  const double frames = most(rz.stormBytes) / median(rz.redrawBytes);
  goals.push_back({"50 size changes at most 3 full frames of bytes (largest)",
                   format("%.0f bytes, %.1f frames", most(rz.stormBytes), frames),
                   both(rz.stormBytes, rz.redrawBytes), frames <= 3});
  return goals;
}

}  // namespace

int main(int argc, char** argv) {
  const char* razereze = nullptr;
  const char* ncurses = nullptr;
  const char* dialog = nullptr;
  const char* whiptail = nullptr;
  const char* valgrind = nullptr;
  RunOptions settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (takeRunOption(argv[i], argv[i + 1], settings)) continue;
    if (std::strcmp(argv[i], "--razereze") == 0)
      razereze = argv[i + 1];
    else if (std::strcmp(argv[i], "--ncurses") == 0)
      ncurses = argv[i + 1];
    else if (std::strcmp(argv[i], "--dialog") == 0)
      dialog = argv[i + 1];
    else if (std::strcmp(argv[i], "--whiptail") == 0)
      whiptail = argv[i + 1];
    else if (std::strcmp(argv[i], "--valgrind") == 0)
      valgrind = argv[i + 1];
  }
  if (razereze == nullptr || ncurses == nullptr || settings.runs < 1 || settings.keys < 1) {
    std::fprintf(stderr,
                 "usage: real_screens_bench --razereze PATH --ncurses PATH [--dialog PATH] "
                 "[--whiptail PATH] [--valgrind PATH] [--runs N] [--keys N] [--quiet-ms N]\n");
    return 64;
  }

  // razereze runs in a directory of its own.
  const std::vector<Peer> peers =
      peersFrom(fs::absolute(razereze).string(), ncurses, dialog, whiptail);
  std::vector<Figures> figures(peers.size());
  Scratch scratch;
  RunContext context{
      .keys = settings.keys, .quiet = Milliseconds{settings.quietMs}, .scratch = &scratch};
  // Interleaved, so that a change in the machine's load touches every program alike.
  for (int run = 0; run < settings.runs; ++run) {
    context.round = static_cast<std::size_t>(run);
    for (std::size_t p = 0; p < peers.size(); ++p) {
      measureKeys(peers[p], context, figures[p]);
      if (peers[p].variant != Variant::Main) continue;
      measureBursts(peers[p], context, figures[p]);
      measureSilentTerminal(peers[p], context, figures[p]);
      measureSlowLink(peers[p], context, figures[p]);
    }
  }
  // Counted once: the instructions do not change from run to run.
  if (valgrind != nullptr) {
    context.round = 0;
    for (std::size_t p = 0; p < peers.size(); ++p)
      if (peers[p].variant == Variant::Main)
        measureInstructions(peers[p], context, valgrind, figures[p]);
  }

  std::printf(
      "80 x 25, TERM=xterm-256color, ESCDELAY=25, %d runs, %d keys each (and %d more on one "
      "CPU); median [min-max], and (ratio to the curses program's, run by run)\n\n",
      settings.runs, settings.keys, settings.keys);
  std::printf("| figure | %s | %s | %s | %s |\n|---|---|---|---|---|\n", ColumnNames[0],
              ColumnNames[1], ColumnNames[2], ColumnNames[3]);
  const Table table{peers, figures};
  table.row("first byte, ms", &Figures::firstByteMs, 2, true);
  table.row("first frame, ms", &Figures::frameMs, 2, true);
  table.row("start to exit, no key: instructions (callgrind)", &Figures::instructionsToExit, 0,
            true);
  table.row("first frame, bytes", &Figures::frameBytes, 0, false);
  table.row("first frame, bytes, terminal without REP", &Figures::frameBytes, 0, false,
            Variant::NoRepeat);
  table.row("bytes per key", &Figures::keyBytes, 0, false);
  table.row("bytes per key, password field", &Figures::keyBytes, 0, false, Variant::Password);
  table.row("bytes per choice, hot-key dialog", &Figures::keyBytes, 0, false,
            Variant::HotKeyDialog);
  table.row("peak memory, kB", &Figures::peakKb, 0, false);
  table.row("Escape to exit, ms", &Figures::exitMs, 1, false);
  table.row("Escape to exit in kitty's keyboard mode, ms", &Figures::exitMs, 1, false,
            Variant::Kitty);
  table.row("instructions per typed key (callgrind)", &Figures::instructionsPerKey, 0, true);
  table.row("key to screen latency, ms", &Figures::keyMsAnyCpu, 2, true);
  table.row("key to screen latency, bench and program on one CPU, ms", &Figures::keyMs, 2, true);
  table.row("30-character paste to the settled screen, ms", &Figures::pasteMs, 2, true);
  table.row("30-character paste, bytes", &Figures::pasteBytes, 0, false);
  table.row("full redraw (a size change) once the answers are in, bytes", &Figures::redrawBytes, 0,
            false);
  table.row("silent terminal: first frame, ms", &Figures::silentFrameMs, 2, true);
  table.row("20 ms link: first frame, ms", &Figures::slowLinkFrameMs, 2, true);
  table.row("silent terminal: first key held, ms", &Figures::heldFirstMs, 1, false);
  table.row("silent terminal: longest hold of 15 keys typed 20 ms apart, ms", &Figures::heldMostMs,
            1, false);
  table.row("silent terminal: start to exit, Escape after the keys, ms", &Figures::silentExitMs, 0,
            false);
  table.row("50 size changes 1 ms apart, bytes", &Figures::stormBytes, 0, false);

  std::printf("\ngoals:\n");
  for (const Goal& goal : goalsOf(table))
    std::printf("  %-74s %-22s %s\n", goal.text.c_str(), goal.measured.c_str(),
                verdict(goal.measuredAtAll, goal.met));
  int failed = 0;
  for (const Figures& f : figures) failed += f.failures;
  if (failed > 0) std::printf("\n%d runs failed (see above)\n", failed);
  return failed == 0 ? 0 : 1;
}
