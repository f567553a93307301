#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <set>
#include <sstream>

extern char** environ;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Output that reaches the pty just before the child exits may still be on its way through
// the kernel's flip buffer when waitpid reports the exit; reading until this long passes
// without output collects it.
constexpr Milliseconds ExitDrainQuiet{30};
// How often a wait looks whether the child has ended while no output comes.
constexpr Milliseconds PollSlice{10};

// Variables through which the caller's own terminal would leak into the child.
const std::set<std::string, std::less<>> TerminalVariables = {
    "TERM",     "LANG",      "LANGUAGE",        "COLUMNS",     "LINES",
    "NO_COLOR", "ESCDELAY",  "COLORTERM",       "TMUX",        "TMUX_PANE",
    "STY",      "TERM_PROGRAM", "TERM_PROGRAM_VERSION", "KITTY_WINDOW_ID", "VTE_VERSION"};

std::string variableName(std::string_view entry) {
  return std::string(entry.substr(0, entry.find('=')));
}

std::vector<std::string> childEnvironment(const PtyOptions& options) {
  std::vector<std::string> result;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string name = variableName(*entry);
    const bool removed = TerminalVariables.count(name) != 0 || name.rfind("LC_", 0) == 0 ||
                         options.environment.count(name) != 0 ||
                         std::find(options.unsetEnvironment.begin(),
                                   options.unsetEnvironment.end(),
                                   name) != options.unsetEnvironment.end();
    if (!removed) result.emplace_back(*entry);
  }
  if (options.environment.count("TERM") == 0) result.emplace_back("TERM=xterm-256color");
  if (options.environment.count("LANG") == 0) result.emplace_back("LANG=C.UTF-8");
  for (const auto& [name, value] : options.environment) result.push_back(name + "=" + value);
  return result;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

Colour colourOf(const VTermColor& colour, bool isDefault) {
  if (isDefault) return Colour{};
  if (VTERM_COLOR_IS_INDEXED(&colour)) return Colour::indexed(colour.indexed.idx);
  return Colour::rgb(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
}

long millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
  return std::max<long>(left, 0);
}

std::string quoted(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 2);
  result.push_back('"');
  result.append(text);
  result.push_back('"');
  return result;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void failInChild(int errorPipe) {
  const int error = errno;
  [[maybe_unused]] const ssize_t written = write(errorPipe, &error, sizeof error);
  _exit(127);
}

}  // namespace

struct PtySession::Emulator {
  VTerm* vterm = nullptr;
  VTermScreen* screen = nullptr;

  Emulator(int rows, int columns) : vterm(vterm_new(rows, columns)) {
    vterm_set_utf8(vterm, 1);
    screen = vterm_obtain_screen(vterm);
    vterm_screen_enable_altscreen(screen, 1);
  }
  ~Emulator() { vterm_free(vterm); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;
};

// libvterm's callbacks, with the session as their user data.
struct EmulatorCallbacks {
  static PtySession& session(void* user) { return *static_cast<PtySession*>(user); }

  static int setTermProp(VTermProp prop, VTermValue* value, void* user) {
    PtySession& s = session(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE: s.cursorVisible_ = value->boolean != 0; break;
      case VTERM_PROP_CURSORBLINK: s.cursorBlink_ = value->boolean != 0; break;
      case VTERM_PROP_ALTSCREEN: s.alternateScreen_ = value->boolean != 0; break;
      case VTERM_PROP_CURSORSHAPE: s.cursorShape_ = static_cast<CursorShape>(value->number); break;
      default: break;
    }
    return 1;
  }
  static int bell(void* user) {
    ++session(user).bells_;
    return 1;
  }
  static void output(const char* bytes, std::size_t length, void* user) {
    PtySession& s = session(user);
    if (s.replies_.family() != TerminalFamily::Silent) s.queueReply({bytes, length});
  }

  static constexpr VTermScreenCallbacks ScreenCallbacks = {
      nullptr,      // damage
      nullptr,      // moverect
      nullptr,      // movecursor
      setTermProp,  // settermprop
      bell,         // bell
      nullptr,      // resize
      nullptr,      // sb_pushline
      nullptr,      // sb_popline
  };
};

std::string ExitStatus::describe() const {
  switch (kind) {
    case Kind::Exited: return "exited with " + std::to_string(value);
    case Kind::Signalled: return "killed by signal " + std::to_string(value);
    case Kind::TimedOut: return "timed out (killed)";
    case Kind::NotStarted: return "not started";
  }
  return "?";
}
void PrintTo(const ExitStatus& status, std::ostream* out) { *out << status.describe(); }

std::string Colour::describe() const {
  switch (kind) {
    case Kind::Default: return "default";
    case Kind::Indexed: return "index " + std::to_string(index);
    case Kind::Rgb:
      return "rgb " + std::to_string(red) + "," + std::to_string(green) + "," +
             std::to_string(blue);
  }
  return "?";
}
void PrintTo(const Colour& colour, std::ostream* out) { *out << colour.describe(); }

PtySession::PtySession(const PtyOptions& options)
    : rows_(options.rows),
      columns_(options.columns),
      replies_(TerminalTraits{options.family, options.repeats, options.alternateScreen,
                              options.reportsCursorStyle}) {
  emulator_ = std::make_unique<Emulator>(rows_, columns_);
  vterm_output_set_callback(emulator_->vterm, EmulatorCallbacks::output, this);
  vterm_screen_set_callbacks(emulator_->screen, &EmulatorCallbacks::ScreenCallbacks, this);
  vterm_screen_reset(emulator_->screen, 1);
  start(options);
}

PtySession::~PtySession() {
  if (running()) {
    kill(pid_, SIGKILL);
    reapChild(true);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

void PtySession::start(const PtyOptions& options) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    startError_ = std::string("openpty: ") + std::strerror(errno);
    return;
  }
  // Other sessions' children must not inherit this pty.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  tcgetattr(slave_, &initialSettings_);

  // Everything the child needs is built before fork: it may not allocate afterwards.
  std::vector<std::string> argvStrings{options.program};
  argvStrings.insert(argvStrings.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> envStrings = childEnvironment(options);
  std::vector<char*> argv = pointersTo(argvStrings);
  std::vector<char*> envp = pointersTo(envStrings);
  const std::string directory = options.workingDirectory.string();

  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) {
    startError_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    startError_ = std::string("fork: ") + std::strerror(errno);
    close(errorPipe[0]);
    close(errorPipe[1]);
    return;
  }
  if (pid == 0) {
    close(errorPipe[0]);
    if (setsid() < 0 || ioctl(slave_, TIOCSCTTY, 0) != 0) failInChild(errorPipe[1]);
    for (int fd = 0; fd <= 2; ++fd) {
      if (dup2(slave_, fd) < 0) failInChild(errorPipe[1]);
    }
    if (!directory.empty() && chdir(directory.c_str()) != 0) failInChild(errorPipe[1]);
    // A test run from a non-interactive shell inherits ignored SIGINT and SIGQUIT; the
    // program must meet the dispositions a terminal session gives it.
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv.data(), envp.data());
    failInChild(errorPipe[1]);
  }
  close(errorPipe[1]);
  int childError = 0;
  ssize_t got;
  do {
    got = read(errorPipe[0], &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  close(errorPipe[0]);
  if (got > 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    startError_ = "cannot start " + options.program + ": " + std::strerror(childError);
    return;
  }
  pid_ = pid;
}

void PtySession::queueReply(std::string_view bytes) {
  input_.append(bytes);
  pendingInput_.append(bytes);
}

void PtySession::send(std::string_view bytes) {
  queueReply(bytes);
  flushInput();
}

void PtySession::sendKeys(const std::vector<std::string>& keys, Milliseconds pause) {
  for (const std::string& key : keys) {
    send(key);
    const auto until = Clock::now() + pause;
    while (Clock::now() < until) pump(Milliseconds{millisecondsLeft(until)});
  }
}

void PtySession::flushInput() {
  while (!pendingInput_.empty() && master_ >= 0) {
    const ssize_t written = write(master_, pendingInput_.data(), pendingInput_.size());
    if (written <= 0) return;  // the pty's input queue is full: retried on the next pump
    pendingInput_.erase(0, static_cast<std::size_t>(written));
  }
}

void PtySession::handleOutput(const char* bytes, std::size_t length) {
  output_.append(bytes, length);
  // libvterm gets the bytes up to the end of each query before the family's reply is
  // queued, so replies go back in the order of the queries, libvterm's own included.
  std::string screen;
  for (std::size_t i = 0; i < length; ++i) {
    if (std::optional<std::string> reply = replies_.feed(bytes[i], screen)) {
      vterm_input_write(emulator_->vterm, screen.data(), screen.size());
      screen.clear();
      queueReply(*reply);
    }
  }
  vterm_input_write(emulator_->vterm, screen.data(), screen.size());
}

bool PtySession::pump(Milliseconds timeout) {
  if (master_ < 0) return false;
  const auto deadline = Clock::now() + timeout;
  bool gotOutput = false;
  for (;;) {
    flushInput();
    pollfd fd{master_, static_cast<short>(POLLIN | (pendingInput_.empty() ? 0 : POLLOUT)), 0};
    // Once output has come, only what is ready now is read, so callers see it at once.
    const long wait = gotOutput ? 0 : std::min<long>(millisecondsLeft(deadline), PollSlice.count());
    const int ready = poll(&fd, 1, static_cast<int>(wait));
    if (ready < 0 && errno != EINTR) return gotOutput;
    if (ready > 0 && (fd.revents & POLLIN)) {
      std::array<char, 65536> buffer;
      const ssize_t got = read(master_, buffer.data(), buffer.size());
      if (got > 0) {
        handleOutput(buffer.data(), static_cast<std::size_t>(got));
        gotOutput = true;
        continue;
      }
    }
    if (ready > 0 && (fd.revents & POLLOUT)) continue;
    if (gotOutput) return true;
    if (reapChild(false) || Clock::now() >= deadline) return false;
  }
}

::testing::AssertionResult PtySession::waitFor(
    std::string_view what, const std::function<bool(const PtySession&)>& predicate,
    Milliseconds timeout) {
  const auto start = Clock::now();
  const auto deadline = start + timeout;
  for (;;) {
    if (predicate(*this)) return ::testing::AssertionSuccess();
    const bool ended = exit_.has_value();
    if (Clock::now() >= deadline || ended) {
      // A child that has ended writes nothing more: one last look at what was left.
      if (ended && pump(ExitDrainQuiet) && predicate(*this)) {
        return ::testing::AssertionSuccess();
      }
      const auto waited = std::chrono::duration_cast<Milliseconds>(Clock::now() - start);
      auto failure = ::testing::AssertionFailure();
      failure << (ended ? "the program " + exit_->describe() + " before "
                        : "timed out after " + std::to_string(waited.count()) + " ms waiting for ")
              << what << "\nscreen " << rows_ << "x" << columns_ << ", cursor at row "
              << cursorRow() << " col " << cursorColumn()
              << (cursorVisible_ ? " (visible)" : " (hidden)")
              << (alternateScreen_ ? ", alternate screen" : ", normal screen") << ":\n"
              << screenDump();
      return failure;
    }
    pump(Milliseconds{millisecondsLeft(deadline)});
  }
}

::testing::AssertionResult PtySession::waitForText(std::string_view text, Milliseconds timeout) {
  return waitFor(quoted(text) + " on the screen",
                 [text](const PtySession& s) { return s.screenContains(text); }, timeout);
}

::testing::AssertionResult PtySession::waitForRowText(int row, std::string_view text,
                                                      Milliseconds timeout) {
  return waitFor(quoted(text) + " on row " + std::to_string(row),
                 [row, text](const PtySession& s) { return s.rowContains(row, text); }, timeout);
}

::testing::AssertionResult PtySession::waitForQuiet(Milliseconds quiet, Milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  auto lastOutput = Clock::now();
  for (;;) {
    const auto now = Clock::now();
    if (now - lastOutput >= quiet || (exit_.has_value() && !pump(ExitDrainQuiet))) {
      return ::testing::AssertionSuccess();
    }
    if (now >= deadline) {
      return ::testing::AssertionFailure()
             << "output did not pause for " << quiet.count() << " ms within " << timeout.count()
             << " ms; screen:\n"
             << screenDump();
    }
    const auto untilQuiet = std::chrono::duration_cast<Milliseconds>(lastOutput + quiet - now);
    if (pump(std::min(untilQuiet, Milliseconds{millisecondsLeft(deadline)}))) {
      lastOutput = Clock::now();
    }
  }
}

ExitStatus PtySession::waitForExit(Milliseconds timeout) {
  if (!started()) return ExitStatus{};
  const auto deadline = Clock::now() + timeout;
  while (!reapChild(false) && Clock::now() < deadline) {
    pump(std::min(PollSlice, Milliseconds{millisecondsLeft(deadline)}));
  }
  if (!exit_) {
    kill(pid_, SIGKILL);
    reapChild(true);
    exit_ = ExitStatus{ExitStatus::Kind::TimedOut, SIGKILL};
  }
  while (pump(ExitDrainQuiet)) {
  }
  return *exit_;
}

bool PtySession::reapChild(bool wait) {
  if (exit_) return true;
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid_, &status, wait ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got != pid_) return false;
  if (WIFEXITED(status)) {
    exit_ = ExitStatus::exited(WEXITSTATUS(status));
  } else {
    exit_ = ExitStatus::signalled(WTERMSIG(status));
  }
  return true;
}

void PtySession::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  // The emulator first, so that what the program draws after SIGWINCH lands at the new size.
  vterm_set_size(emulator_->vterm, rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &size);
}

void PtySession::sendSignal(int signal) {
  if (running()) kill(pid_, signal);
}

Cell PtySession::cell(int row, int column) const {
  Cell result;
  VTermScreenCell raw{};
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_ ||
      vterm_screen_get_cell(emulator_->screen, VTermPos{row, column}, &raw) == 0) {
    return result;
  }
  // libvterm marks the right half of a wide character with (uint32_t)-1.
  if (raw.chars[0] == static_cast<std::uint32_t>(-1)) {
    result.text = "";
  } else if (raw.chars[0] == 0) {
    result.text = " ";
  } else {
    for (std::size_t i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) {
      appendUtf8(result.text, raw.chars[i]);
    }
  }
  result.foreground = colourOf(raw.fg, VTERM_COLOR_IS_DEFAULT_FG(&raw.fg));
  result.background = colourOf(raw.bg, VTERM_COLOR_IS_DEFAULT_BG(&raw.bg));
  result.bold = raw.attrs.bold != 0;
  result.underline = raw.attrs.underline != 0;
  result.blink = raw.attrs.blink != 0;
  result.reverse = raw.attrs.reverse != 0;
  return result;
}

std::string PtySession::textAt(int row, int column, int count) const {
  std::string text;
  for (int c = column; c < column + count && c < columns_; ++c) text += cell(row, c).text;
  return text;
}

std::string PtySession::rowText(int row) const { return textAt(row, 0, columns_); }

bool PtySession::rowContains(int row, std::string_view text) const {
  return rowText(row).find(text) != std::string::npos;
}

bool PtySession::screenContains(std::string_view text) const {
  for (int row = 0; row < rows_; ++row) {
    if (rowContains(row, text)) return true;
  }
  return false;
}

std::string PtySession::screenDump() const {
  std::vector<std::string> lines;
  for (int row = 0; row < rows_; ++row) {
    std::string text = rowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    lines.push_back(std::move(text));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string dump;
  for (std::size_t row = 0; row < lines.size(); ++row) {
    char number[24];
    std::snprintf(number, sizeof number, "%02zu|", row);
    dump += number + lines[row] + "\n";
  }
  return dump;
}

int PtySession::cursorRow() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(emulator_->vterm), &position);
  return position.row;
}

int PtySession::cursorColumn() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(emulator_->vterm), &position);
  return position.col;
}

std::optional<termios> PtySession::terminalSettings() const {
  termios settings{};
  if (slave_ < 0 || tcgetattr(slave_, &settings) != 0) return std::nullopt;
  return settings;
}

std::string printedText(std::string_view bytes) {
  enum class State { Ground, Escape, Csi, String, StringEscape };
  State state = State::Ground;
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state) {
      case State::Ground:
        if (byte == 0x1b) {
          state = State::Escape;
        } else if (byte >= 0x20 && byte != 0x7f) {
          text.push_back(c);
        }
        break;
      case State::Escape:
        if (c == '[') {
          state = State::Csi;
        } else if (c == ']' || c == 'P' || c == '_' || c == '^') {
          state = State::String;
        } else if (byte >= 0x20 && byte <= 0x2f) {
          // An intermediate byte (charset selection ESC ( B): the final byte follows.
        } else if (byte != 0x1b) {
          state = State::Ground;
        }
        break;
      case State::Csi:
        if (byte >= 0x40 && byte <= 0x7e) state = State::Ground;
        break;
      case State::String:  // ends with BEL or ST (ESC \)
        if (byte == 0x07) state = State::Ground;
        if (byte == 0x1b) state = State::StringEscape;
        break;
      case State::StringEscape:
        state = c == '\\' ? State::Ground : State::String;
        break;
    }
  }
  return text;
}

bool sameTerminalSettings(const termios& a, const termios& b) {
  return describeTerminalSettings(a) == describeTerminalSettings(b);
}

std::string describeTerminalSettings(const termios& settings) {
  std::ostringstream out;
  out << std::hex << settings.c_iflag << ':' << settings.c_oflag << ':' << settings.c_cflag
      << ':' << settings.c_lflag;
  for (cc_t c : settings.c_cc) out << ':' << static_cast<unsigned>(c);
  out << ':' << cfgetispeed(&settings) << ':' << cfgetospeed(&settings);
  return out.str();
}

}  // namespace e2e
