// The screen benchmark, run by hand (bench/run_screen_bench): the kit demo, a minimal
// curses program that draws the same screen, and dialog, each started in turn in an
// 80 x 25 pseudo-terminal with TERM=xterm-256color, several times over. For each it
// reports the median, minimum and maximum of
//   - the time from start to the first byte, and to the last byte of the first complete
//     frame,
//   - the bytes written up to then (terminal set-up included),
//   - the bytes and latency of each typed key (shown field) or cursor move (hidden field),
//   - the time from Escape to exit.
//
//   screen_bench --kit PATH --ncurses PATH [--kit-static PATH] [--dialog PATH]
//                [--runs N] [--keys N] [--quiet-ms N]
//
// --kit-static is the kit demo linked with the C++ runtime, measured beside the other.
//
// "Complete" means the screen shows what the program draws and no byte has come for the
// quiet time; the time reported is that of the last byte, so the quiet wait is not in it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pty_measurement.h"
#include "support/pty_session.h"

namespace {

using namespace bench;  // the measurements both benchmarks take

// Screen coordinates of the field in the kit demo and the curses peer.
constexpr int FieldRow = 6;
constexpr int FieldColumn = 46;
const std::string FieldFill(30, '_');

struct Peer {
  std::string name;
  std::string program;
  std::vector<std::string> arguments;
  std::function<bool(const PtySession&)> frameDrawn;
  // Whether the screen shows the k-th key (1-based) typed as 'a' + k - 1.
  std::function<bool(const PtySession&, int)> keyShown;
};

struct Figures {
  std::vector<double> firstByteMs, startMs, frameBytes, keyBytes, keyMs, exitMs;
  int failures = 0;
};

void runOnce(const Peer& peer, int keys, Milliseconds quiet, Figures& figures) {
  e2e::PtyOptions options;
  options.program = peer.program;
  options.arguments = peer.arguments;
  options.environment = {{"TERM", "xterm-256color"}, {"ESCDELAY", "25"}};
  const auto started = Clock::now();
  PtySession session(options);
  if (!session.started()) {
    std::fprintf(stderr, "%s: %s\n", peer.name.c_str(), session.startError().c_str());
    ++figures.failures;
    return;
  }
  const auto frame = settle(session, started, peer.frameDrawn, quiet);
  if (!frame) {
    std::fprintf(stderr, "%s: no complete first frame; screen:\n%s", peer.name.c_str(),
                 session.screenDump().c_str());
    ++figures.failures;
    return;
  }
  figures.firstByteMs.push_back(frame->firstMs);
  figures.startMs.push_back(frame->ms);
  figures.frameBytes.push_back(static_cast<double>(frame->bytes));

  for (int k = 1; k <= keys; ++k) {
    const auto sent = Clock::now();
    session.send(std::string(1, static_cast<char>('a' + k - 1)));
    const auto key = settle(
        session, sent, [&](const PtySession& s) { return peer.keyShown(s, k); }, quiet);
    if (!key) {
      std::fprintf(stderr, "%s: key %d not shown; screen:\n%s", peer.name.c_str(), k,
                   session.screenDump().c_str());
      ++figures.failures;
      return;
    }
    figures.keyBytes.push_back(static_cast<double>(key->bytes));
    figures.keyMs.push_back(key->ms);
  }

  const auto escaped = Clock::now();
  session.send("\x1b");
  const auto exitMs = bench::msToExit(session, escaped);
  if (!exitMs) {
    std::fprintf(stderr, "%s: did not end on Escape\n", peer.name.c_str());
    ++figures.failures;
    return;
  }
  figures.exitMs.push_back(*exitMs);
}

bool kitFrame(const PtySession& s) {
  return s.rowText(FieldRow).find(FieldFill) != std::string::npos && s.cursorRow() == FieldRow &&
         s.cursorColumn() == FieldColumn;
}

bool kitKeyShown(const PtySession& s, int k) {
  return s.cell(FieldRow, FieldColumn + k - 1).text == std::string(1, char('a' + k - 1)) &&
         s.cursorColumn() == FieldColumn + k;
}

bool kitCursorMoved(const PtySession& s, int k) { return s.cursorColumn() == FieldColumn + k; }

std::string lettersUpTo(int k, char letter) {
  std::string text;
  for (int i = 0; i < k; ++i) text += letter == 0 ? static_cast<char>('a' + i) : letter;
  return text;
}

// The first four are always there, in this order: the goals are read from them.
std::vector<Peer> peersFrom(const char* kit, const char* ncurses, const char* kitStatic,
                            const char* dialog) {
  std::vector<Peer> peers = {
      {"kit demo, shown", kit, {}, kitFrame, kitKeyShown},
      {"kit demo, hidden", kit, {"--hidden"}, kitFrame, kitCursorMoved},
      {"ncurses, shown", ncurses, {}, kitFrame, kitKeyShown},
      {"ncurses, hidden", ncurses, {"--hidden"}, kitFrame, kitCursorMoved},
  };
  if (kitStatic != nullptr) {
    peers.push_back({"kit, static runtime", kitStatic, {}, kitFrame, kitKeyShown});
  }
  if (dialog != nullptr) {
    const auto dialogFrame = [](const PtySession& s) {
      return s.screenContains("Text to be typed") && s.screenContains("Cancel");
    };
    peers.push_back(
        {"dialog --inputbox",
         dialog,
         {"--inputbox", "Text to be typed:", "10", "60"},
         dialogFrame,
         [](const PtySession& s, int k) { return s.screenContains(lettersUpTo(k, 0)); }});
    peers.push_back(
        {"dialog --passwordbox",
         dialog,
         {"--insecure", "--passwordbox", "Text to be typed:", "10", "60"},
         dialogFrame,
         [](const PtySession& s, int k) { return s.screenContains(lettersUpTo(k, '*')); }});
  }
  return peers;
}

}  // namespace

int main(int argc, char** argv) {
  const char* kit = nullptr;
  const char* ncurses = nullptr;
  const char* dialog = nullptr;
  const char* kitStatic = nullptr;
  RunOptions settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (takeRunOption(argv[i], argv[i + 1], settings)) continue;
    if (std::strcmp(argv[i], "--kit") == 0)
      kit = argv[i + 1];
    else if (std::strcmp(argv[i], "--ncurses") == 0)
      ncurses = argv[i + 1];
    else if (std::strcmp(argv[i], "--dialog") == 0)
      dialog = argv[i + 1];
    else if (std::strcmp(argv[i], "--kit-static") == 0)
      kitStatic = argv[i + 1];
  }
  if (kit == nullptr || ncurses == nullptr || settings.runs < 1 || settings.keys < 1) {
    std::fprintf(stderr,
                 "usage: screen_bench --kit PATH --ncurses PATH [--kit-static PATH] "
                 "[--dialog PATH] [--runs N] [--keys N] [--quiet-ms N]\n");
    return 64;
  }

  const std::vector<Peer> peers = peersFrom(kit, ncurses, kitStatic, dialog);
  std::vector<Figures> figures(peers.size());
  // Interleaved, so that a change in the machine's load touches every program alike.
  for (int run = 0; run < settings.runs; ++run) {
    for (std::size_t p = 0; p < peers.size(); ++p) {
      runOnce(peers[p], settings.keys, Milliseconds{settings.quietMs}, figures[p]);
    }
  }

  std::printf("80 x 25, TERM=xterm-256color, %d runs, %d keys each; median [min-max]\n\n",
              settings.runs, settings.keys);
  std::printf("%-22s %-20s %-20s %-20s %-14s %-20s %-20s\n", "program", "first byte ms",
              "first frame ms", "frame bytes", "bytes per key", "key latency ms",
              "Escape to exit ms");
  for (std::size_t p = 0; p < peers.size(); ++p) {
    const Figures& f = figures[p];
    std::printf("%-22s %-20s %-20s %-20s %-14s %-20s %-20s%s\n", peers[p].name.c_str(),
                cell(f.firstByteMs, 2).c_str(), cell(f.startMs, 2).c_str(),
                cell(f.frameBytes, 0).c_str(), cell(f.keyBytes, 0).c_str(),
                cell(f.keyMs, 2).c_str(), cell(f.exitMs, 1).c_str(),
                f.failures ? ("  (" + std::to_string(f.failures) + " failed runs)").c_str() : "");
  }

  // The presenter's goals, against the kit demo's figures.
  const auto verdict = [](const std::vector<double>& measured, bool met) {
    return measured.empty() ? "not measured" : met ? "met" : "MISSED";
  };
  const Spread cursesStart = spreadOf(figures[2].startMs);
  const auto bytesGoal = [&](const char* what, const std::vector<double>& values, double most) {
    const Spread s = spreadOf(values);
    std::printf("  %-38s %6.0f  %s\n", what, s.max, verdict(values, s.max <= most));
  };
  const auto startGoal = [&](const char* what, const std::vector<double>& values) {
    const Spread s = spreadOf(values);
    std::printf("  %-38s %.2f ms vs %.2f ms (median)  %s\n", what, s.median, cursesStart.median,
                verdict(values, !figures[2].startMs.empty() && s.median <= cursesStart.median));
  };
  std::printf("\ngoals (kit demo; bytes are the largest seen):\n");
  bytesGoal("first frame <= 1250 bytes:", figures[0].frameBytes, 1250);
  bytesGoal("typed key, shown field <= 4 bytes:", figures[0].keyBytes, 4);
  bytesGoal("cursor move, hidden field <= 4 bytes:", figures[1].keyBytes, 4);
  startGoal("start-up no slower than ncurses:", figures[0].startMs);
  if (kitStatic != nullptr) startGoal("the same, C++ runtime linked in:", figures[4].startMs);
  int failed = 0;
  for (const Figures& f : figures) failed += f.failures;
  return failed == 0 ? 0 : 1;
}
