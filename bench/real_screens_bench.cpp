// The benchmark of razereze's own screens, run by hand (bench/run_real_screens_bench):
// razereze's file-name prompt, its hidden password prompt and its hot-key dialog, beside
// dialog --inputbox, dialog --passwordbox, whiptail --inputbox and a minimal curses
// program, each started in turn in an 80 x 25 pseudo-terminal (TERM=xterm-256color,
// ESCDELAY=25), the programs interleaved run by run. For each it reports the median
// [minimum-maximum] of
//   - the time from start to the last byte of the first complete frame, and its bytes,
//   - the bytes and latency of each keystroke in the field (or dialog),
//   - the peak resident memory (VmHWM) just before the end,
//   - the time from a bare Escape to the program's exit,
// the first frame's ratio to the curses program's, and the goals.
//
//   real_screens_bench --razereze PATH --ncurses PATH [--dialog PATH] [--whiptail PATH]
//                      [--runs N] [--keys N] [--quiet-ms N]
//
// "Complete" means the screen shows what the program draws and no byte has come for the
// quiet time; the time reported is that of the last byte, so the quiet wait is not in it.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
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

struct Peer {
  std::string name;
  std::string program;
  std::vector<std::string> arguments;
  Predicate frameDrawn;
  // Brings the program from its first frame to the field measured (not timed); may be empty.
  std::function<bool(PtySession&)> toField;
  // The bytes of the k-th key (1-based), and whether the screen shows that it arrived.
  std::function<std::string(int)> key;
  std::function<bool(const PtySession&, int)> keyShown;
  // Whether the Escape that ends it is a bare Escape at a prompt (a cancel), worth timing.
  bool bareEscape = true;
  bool isRazereze = false;
  e2e::TerminalFamily family = e2e::TerminalFamily::Plain;
  std::string escape = "\x1b";  // the Escape key as the terminal sends it
};

struct Figures {
  std::vector<double> frameMs, frameBytes, keyBytes, keyMs, peakKb, exitMs;
  int failures = 0;
};

// Peak resident memory so far, from /proc/<pid>/status.
std::optional<double> peakKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6));
  }
  return std::nullopt;
}

// A target for razereze in a directory of its own, fresh for every run.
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

void fail(const Peer& peer, const char* what, const PtySession& session, Figures& figures) {
  std::fprintf(stderr, "%s: %s; screen:\n%s", peer.name.c_str(), what,
               session.screenDump().c_str());
  ++figures.failures;
}

void runOnce(const Peer& peer, int keys, Milliseconds quiet, Scratch& scratch, Figures& figures) {
  e2e::PtyOptions options;
  options.program = peer.program;
  options.arguments = peer.arguments;
  options.environment = {{"TERM", "xterm-256color"}, {"ESCDELAY", "25"}};
  options.family = peer.family;
  if (peer.isRazereze) {
    scratch.reset();
    options.workingDirectory = scratch.path();
  }
  const auto started = Clock::now();
  PtySession session(options);
  if (!session.started()) {
    std::fprintf(stderr, "%s: %s\n", peer.name.c_str(), session.startError().c_str());
    ++figures.failures;
    return;
  }
  const auto frame = settle(session, started, peer.frameDrawn, quiet);
  if (!frame) return fail(peer, "no complete first frame", session, figures);
  figures.frameMs.push_back(frame->ms);
  figures.frameBytes.push_back(static_cast<double>(frame->bytes));
  if (peer.toField && !peer.toField(session))
    return fail(peer, "the field did not come", session, figures);

  for (int k = 1; k <= keys; ++k) {
    const auto sent = Clock::now();
    session.send(peer.key(k));
    const auto shown = settle(
        session, sent, [&](const PtySession& s) { return peer.keyShown(s, k); }, quiet);
    if (!shown)
      return fail(peer, ("key " + std::to_string(k) + " not shown").c_str(), session, figures);
    figures.keyBytes.push_back(static_cast<double>(shown->bytes));
    figures.keyMs.push_back(shown->ms);
  }
  if (const auto peak = peakKb(session.pid())) figures.peakKb.push_back(*peak);

  const auto escaped = Clock::now();
  session.send(peer.escape);
  const auto exitMs = bench::msToExit(session, escaped);
  if (!exitMs) return fail(peer, "did not end on Escape", session, figures);
  if (peer.bareEscape) figures.exitMs.push_back(*exitMs);
}

// --- What each program shows -------------------------------------------------------------

// razereze's prompts: the field of the file-name prompt starts at screen column 46 of row 6,
// the password field at column 41 of row 13; the dialog's choice line is screen row 14.
constexpr int NameRow = 6, NameColumn = 46, PasswordRow = 13, PasswordColumn = 41, ChoiceRow = 14;

bool nameFrame(const PtySession& s) {
  return s.rowContains(NameRow, "File To Be Altered  ZOD.COM___") && s.rowContains(24, "╝") &&
         s.cursorRow() == NameRow && s.cursorColumn() == NameColumn;
}

std::string letter(int k) { return std::string(1, static_cast<char>('a' + (k - 1) % 26)); }

bool nameKeyShown(const PtySession& s, int k) {
  return s.cell(NameRow, NameColumn + k - 1).text == letter(k) &&
         s.cursorColumn() == NameColumn + k;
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

std::string lettersUpTo(int k, char shown) {
  std::string text;
  for (int i = 1; i <= k; ++i) text += shown == 0 ? letter(i) : std::string(1, shown);
  return text;
}

// The curses reference program's field: row 6 from column 46 (bench/ncurses_peer.c).
bool cursesFrame(const PtySession& s) {
  return s.rowText(6).find(std::string(30, '_')) != std::string::npos && s.cursorRow() == 6 &&
         s.cursorColumn() == 46;
}

// Rows of the table the goals are read from.
constexpr std::size_t NameRowIndex = 0, KittyRowIndex = 1, PasswordRowIndex = 2, CursesRow = 4;

std::vector<Peer> peersFrom(const char* razereze, const char* ncurses, const char* dialog,
                            const char* whiptail) {
  const auto typed = [](const PtySession& s, int k) { return s.screenContains(lettersUpTo(k, 0)); };
  std::vector<Peer> peers = {
      {"razereze, file name", razereze, {}, nameFrame, nullptr, letter, nameKeyShown, true, true},
      {"razereze, file name, kitty",
       razereze,
       {},
       nameFrame,
       nullptr,
       letter,
       nameKeyShown,
       true,
       true,
       e2e::TerminalFamily::Kitty,
       "\x1b[27u"},
      {"razereze, password",
       razereze,
       {},
       nameFrame,
       toPassword,
       letter,
       passwordCursorMoved,
       true,
       true},
      {"razereze, hot-key dialog",
       razereze,
       {},
       nameFrame,
       toDialog,
       altLetter,
       choiceShown,
       false,
       true},
      {"ncurses, shown",
       ncurses,
       {},
       cursesFrame,
       nullptr,
       letter,
       [](const PtySession& s, int k) {
         return s.cursorColumn() == 46 + k && s.cell(6, 45 + k).text == letter(k);
       }},
      {"ncurses, hidden",
       ncurses,
       {"--hidden"},
       cursesFrame,
       nullptr,
       letter,
       [](const PtySession& s, int k) { return s.cursorColumn() == 46 + k; }},
  };
  if (dialog != nullptr) {
    const auto dialogFrame = [](const PtySession& s) {
      return s.screenContains("Text to be typed") && s.screenContains("Cancel");
    };
    peers.push_back({"dialog --inputbox",
                     dialog,
                     {"--inputbox", "Text to be typed:", "10", "60"},
                     dialogFrame,
                     nullptr,
                     letter,
                     typed});
    peers.push_back(
        {"dialog --passwordbox",
         dialog,
         {"--insecure", "--passwordbox", "Text to be typed:", "10", "60"},
         dialogFrame,
         nullptr,
         letter,
         [](const PtySession& s, int k) { return s.screenContains(lettersUpTo(k, '*')); }});
  }
  if (whiptail != nullptr) {
    peers.push_back({"whiptail --inputbox",
                     whiptail,
                     {"--inputbox", "Text to be typed:", "10", "60"},
                     [](const PtySession& s) {
                       return s.screenContains("Text to be typed") && s.screenContains("<Cancel>");
                     },
                     nullptr,
                     letter,
                     typed});
  }
  return peers;
}

}  // namespace

int main(int argc, char** argv) {
  const char* razereze = nullptr;
  const char* ncurses = nullptr;
  const char* dialog = nullptr;
  const char* whiptail = nullptr;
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
  }
  if (razereze == nullptr || ncurses == nullptr || settings.runs < 1 || settings.keys < 1) {
    std::fprintf(stderr,
                 "usage: real_screens_bench --razereze PATH --ncurses PATH [--dialog PATH] "
                 "[--whiptail PATH] [--runs N] [--keys N] [--quiet-ms N]\n");
    return 64;
  }

  // razereze runs in a directory of its own.
  const std::string razerezePath = fs::absolute(razereze).string();
  const std::vector<Peer> peers = peersFrom(razerezePath.c_str(), ncurses, dialog, whiptail);
  std::vector<Figures> figures(peers.size());
  Scratch scratch;
  // Interleaved, so that a change in the machine's load touches every program alike.
  for (int run = 0; run < settings.runs; ++run) {
    for (std::size_t p = 0; p < peers.size(); ++p)
      runOnce(peers[p], settings.keys, Milliseconds{settings.quietMs}, scratch, figures[p]);
  }

  const Spread curses = spreadOf(figures[CursesRow].frameMs);
  std::printf(
      "80 x 25, TERM=xterm-256color, ESCDELAY=25, %d runs, %d keys each; median [min-max]\n\n",
      settings.runs, settings.keys);
  std::printf("%-26s %-20s %-8s %-18s %-14s %-18s %-20s %-18s\n", "program", "first frame ms",
              "ratio", "frame bytes", "bytes per key", "key latency ms", "peak memory kB",
              "Escape to exit ms");
  for (std::size_t p = 0; p < peers.size(); ++p) {
    const Figures& f = figures[p];
    char ratio[16] = "-";
    if (!f.frameMs.empty() && curses.median > 0)
      std::snprintf(ratio, sizeof ratio, "%.2f", spreadOf(f.frameMs).median / curses.median);
    std::printf("%-26s %-20s %-8s %-18s %-14s %-18s %-20s %-18s%s\n", peers[p].name.c_str(),
                cell(f.frameMs, 2).c_str(), ratio, cell(f.frameBytes, 0).c_str(),
                cell(f.keyBytes, 0).c_str(), cell(f.keyMs, 2).c_str(), cell(f.peakKb, 0).c_str(),
                cell(f.exitMs, 1).c_str(),
                f.failures ? ("  (" + std::to_string(f.failures) + " failed runs)").c_str() : "");
  }

  // The goals, against razereze's figures.
  const auto verdict = [](bool measured, bool met) {
    return !measured ? "not measured" : met ? "met" : "MISSED";
  };
  const auto most = [](const std::vector<double>& values) { return spreadOf(values).max; };
  const auto median = [](const std::vector<double>& values) { return spreadOf(values).median; };
  const Figures& name = figures[NameRowIndex];
  std::printf("\ngoals (bytes are the largest seen, times the medians):\n");
  std::printf(
      "  %-46s %.2f ms vs %.2f ms  %s\n",
      "first frame no slower than ncurses:", median(name.frameMs), curses.median,
      verdict(!name.frameMs.empty() && curses.median > 0, median(name.frameMs) <= curses.median));
  std::printf("  %-46s %.0f  %s\n", "file-name screen <= 1250 bytes:", most(name.frameBytes),
              verdict(!name.frameBytes.empty(), most(name.frameBytes) <= 1250));
  std::printf("  %-46s %.0f  %s\n", "keystroke, file-name field <= 4 bytes:", most(name.keyBytes),
              verdict(!name.keyBytes.empty(), most(name.keyBytes) <= 4));
  const Figures& password = figures[PasswordRowIndex];
  std::printf("  %-46s %.0f  %s\n",
              "keystroke, password field <= 4 bytes:", most(password.keyBytes),
              verdict(!password.keyBytes.empty(), most(password.keyBytes) <= 4));
  for (std::size_t p = 0; p < peers.size(); ++p) {
    if (peers[p].name != "dialog --inputbox") continue;
    double peak = 0;
    for (std::size_t r = 0; r < CursesRow; ++r) peak = std::max(peak, most(figures[r].peakKb));
    std::printf("  %-46s %.0f kB vs %.0f kB  %s\n", "peak memory below dialog's:", peak,
                median(figures[p].peakKb), verdict(peak > 0, peak < median(figures[p].peakKb)));
  }
  // Leaving takes the same time whichever key ends the run; kitty's reports end it at once,
  // so the difference is how long a bare Escape waited to be told from a sequence.
  const double escapeWait = median(name.exitMs) - median(figures[KittyRowIndex].exitMs);
  std::printf(
      "  %-46s %.1f ms  %s\n",
      "the same at once in kitty's reports (< 5 ms):", median(figures[KittyRowIndex].exitMs),
      verdict(!figures[KittyRowIndex].exitMs.empty(), median(figures[KittyRowIndex].exitMs) < 5));
  std::printf(
      "  %-46s %.1f ms  %s\n", "bare Escape waits no longer than ESCDELAY 25:", escapeWait,
      verdict(!name.exitMs.empty() && !figures[KittyRowIndex].exitMs.empty(), escapeWait <= 26));
  int failed = 0;
  for (const Figures& f : figures) failed += f.failures;
  return failed == 0 ? 0 : 1;
}
