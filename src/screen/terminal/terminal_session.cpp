#include "screen/terminal/terminal_session.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "screen/terminal/input/console_keyboard.h"
#include "screen/terminal/input/terminfo_key_strings.h"

namespace terminal {
namespace {

constexpr int DefaultEscapeDelayMs = 25;

// One session at a time: two would fight over the terminal's settings.
bool aSessionIsOpen = false;

termios rawModeOf(termios mode) {
  // Every key reaches the program: no echo, no line editing, no signal keys (Ctrl-C,
  // Ctrl-Z, Ctrl-\), no flow control (Ctrl-S, Ctrl-Q), no CR/NL translation on input.
  mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                         IXON | IXOFF | IXANY);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  mode.c_cflag |= CS8;
  // Output processing stays as it was: the renderer sends a bare line feed only where the
  // tty turns it into a new line (lineFeedReturns), and line-mode output (the key tester)
  // keeps its usual new lines.
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  return mode;
}

// LINES or COLUMNS as curses takes them: a whole positive number, in C's notation; 0
// when unset or anything else.
int dimensionFrom(const char* value) {
  if (value == nullptr || *value == '\0') return 0;
  char* end = nullptr;
  const long number = std::strtol(value, &end, 0);
  return *end == '\0' && number > 0 && number <= std::numeric_limits<int>::max()
             ? static_cast<int>(number)
             : 0;
}

int firstPositive(int first, int second, int last) {
  if (first > 0) return first;
  return second > 0 ? second : last;
}

}  // namespace

long long TerminalSession::nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int escapeDelayFrom(const char* escdelayValue) {
  if (escdelayValue == nullptr || *escdelayValue == '\0') return DefaultEscapeDelayMs;
  const char* end = escdelayValue + std::strlen(escdelayValue);
  int value = 0;
  const auto [stop, error] = std::from_chars(escdelayValue, end, value);
  if (error != std::errc() || stop != end || value < 0 || value > 10000)
    return DefaultEscapeDelayMs;
  return value;
}

std::unique_ptr<TerminalSession> TerminalSession::open() {
  // The screen and the keys are on one terminal, so that its answers to the questions
  // asked with the screen come back where the keys are read: standard input and output
  // where they are that terminal, otherwise the controlling one. A stream that is a file,
  // a pipe or another terminal is left to the caller: with the screen on one terminal and
  // the keys on another, the first one's answers would reach its shell.
  if (posix::standardStreamsAreOneTerminal())
    return std::make_unique<TerminalSession>(STDIN_FILENO, STDOUT_FILENO);
  posix::FileDescriptor controlling = posix::openControllingTerminal();
  if (!controlling.isOpen()) {
    const bool twoTerminals = ::isatty(STDIN_FILENO) != 0 && ::isatty(STDOUT_FILENO) != 0 &&
                              !posix::sameTerminal(STDIN_FILENO, STDOUT_FILENO);
    return std::unique_ptr<TerminalSession>(new TerminalSession(
        NoTerminal{}, twoTerminals ? "no terminal: standard input and output are different "
                                     "terminals and /dev/tty cannot be opened"
                                   : "no terminal: standard input and output are not a "
                                     "terminal and /dev/tty cannot be opened"));
  }
  auto session = std::make_unique<TerminalSession>(controlling.get(), controlling.get());
  session->ownedFd_ = std::move(controlling);
  return session;
}

TerminalSession::TerminalSession(NoTerminal, std::string why)
    : inputFd_(-1), outputFd_(-1), failure_(std::move(why)), restored_(true) {}

TerminalSession::TerminalSession(int inputFd, int outputFd)
    : inputFd_(inputFd), outputFd_(outputFd) {
  if (aSessionIsOpen) {
    failure_ = "a terminal session is already open";
    restored_ = true;
    return;
  }
  termios saved{};
  if (posix::readTerminalMode(inputFd_, saved) != 0) {
    failure_ = std::string("cannot read the terminal settings: ") + std::strerror(errno);
    restored_ = true;
    return;
  }
  const termios raw = rawModeOf(saved);
  // Registered before the terminal changes, so that no signal in between leaves it raw.
  claim_.emplace(inputFd_, outputFd_, saved, raw);
  if (!claim_->registered() || posix::signalWakeFd() < 0) {
    failure_ = "cannot watch the signals that would leave the terminal raw";
    claim_.reset();
    restored_ = true;
    return;
  }
  aSessionIsOpen = true;
  savedTermios_ = saved;
  DecoderSettings decoderSettings;
  decoderSettings.escapeDelayMs = escapeDelayFrom(std::getenv("ESCDELAY"));
  // TERM's description, read once for the presentation and for the keys; it is not
  // needed afterwards.
  if (const std::optional<TerminfoEntry> entry = TerminfoEntry::load(nullptr)) {
    capabilities_ = capabilitiesOf(*entry);
    decoderSettings.keyStrings = terminfoKeyStrings(*entry);
  }
  // The one reliable hint which of 0x08 and 0x7F the Backspace key sends.
  decoderSettings.backspaceSendsCtrlH = capabilities_ && capabilities_->keyBackspace == "\b";
  decoder_ = std::make_unique<KeyDecoder>(std::move(decoderSettings));
  rounds_ = std::make_unique<ProbeRounds>(*decoder_);
  if (posix::setTerminalMode(inputFd_, TCSADRAIN, raw) != 0) {
    failure_ = std::string("cannot set the terminal to raw input: ") + std::strerror(errno);
    restoreNow();
    return;
  }
  consoleMode_ = terminal::consoleKeyboardMode(inputFd_);
  consoleNumber_ = consoleNumber(inputFd_);
  // A terminal's size changes are signalled to the foreground of the session it controls.
  sizeChangesSignalled_ = tcgetsid(outputFd_) == getsid(0);
  refreshSize();
  quietSinceMs_ = nowMs();
}

TerminalSession::~TerminalSession() { restoreNow(); }

void TerminalSession::restoreNow() {
  if (restored_) return;
  // Answers still on their way would otherwise reach the shell as typed text.
  rounds_->forgetKeyboardWish();
  finishProbe();
  awaitLateAnswers();
  readScanCodes(false);
  restored_ = true;
  {
    // No stop or ending may give the terminal back a second time meanwhile.
    const posix::SignalHold hold;
    write(restoreBytes());
    (void)posix::setTerminalMode(inputFd_, TCSANOW, savedTermios_);
    claim_.reset();
  }
  aSessionIsOpen = false;
  (void)rounds_->switchKeyboardOff();
}

void TerminalSession::refreshSize() { size_ = currentSize(); }

TerminalSize TerminalSession::size() const {
  const bool sizeMayHaveChanged =
      !sizeChangesSignalled_ || resizePending_ || posix::resizeSignalled();
  return restored_ || !sizeMayHaveChanged ? size_ : currentSize();
}

TerminalSize TerminalSession::currentSize() const {
  winsize window{};
  if (ioctl(outputFd_, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 && window.ws_row > 0) {
    return {window.ws_col, window.ws_row};
  }
  // Where the terminal does not say, curses' order for each dimension on its own: the
  // environment, the description, then 80 x 24.
  const int describedColumns = capabilities_ ? capabilities_->columns : 0;
  const int describedLines = capabilities_ ? capabilities_->lines : 0;
  return {firstPositive(dimensionFrom(std::getenv("COLUMNS")), describedColumns, 80),
          firstPositive(dimensionFrom(std::getenv("LINES")), describedLines, 24)};
}

bool TerminalSession::lineFeedReturns() const {
  termios mode{};
  if (restored_ || posix::readTerminalMode(outputFd_, mode) != 0) return false;
  return (mode.c_oflag & OPOST) != 0 && (mode.c_oflag & ONLCR) != 0;
}

bool TerminalSession::write(std::string_view bytes) {
  return !posix::writeAllToStream(outputFd_, bytes).has_value();
}

void TerminalSession::setPresentationBytes(std::string_view enter, std::string_view restore) {
  presentationEnter_ = std::string(enter);
  presentationRestore_ = std::string(restore);
  updateRestoreBytes();
}

std::string TerminalSession::restoreBytes() const {
  // Keyboard modes first: kitty keeps them per screen, so they must be undone before
  // the presentation leaves the alternate screen.
  return std::string(rounds_ ? rounds_->keyboardRestore() : std::string_view{}) +
         presentationRestore_;
}

void TerminalSession::updateRestoreBytes() {
  if (!claim_) return;
  claim_->setBytes(presentationEnter_ + std::string(rounds_->keyboardEnter()), restoreBytes());
}

void TerminalSession::readScanCodes(bool on) {
  if (restored_ || on == scanCodesOn_) return;
  if (!on) {
    // What the keyboard sent so far is read as scan codes; what comes after is text.
    readInput();
    if (!scanCodesOn_) return;  // given back meanwhile
    const posix::SignalHold hold;
    (void)setConsoleKeyboardMode(inputFd_, *consoleMode_);
    claim_->setKeyboardMode(*consoleMode_, scanCodeKeyboardMode(), false);
    scanCodesOn_ = false;
    return;
  }
  if (!consoleMode_) return;  // no console: nothing to say
  if (!scanCodesAllowed_) {
    scanCodeProblem_ = "--no-scan-codes";
    return;
  }
  // Answers to the start-up questions come as text: none may arrive as scan codes.
  finishProbe();
  if (rounds_->awaitingAnswers()) {
    scanCodeProblem_ = "the console's answers to the start-up questions are still due";
    return;
  }
  // Keys typed before are text of the keymap's.
  readInput();
  const posix::SignalHold hold;
  // The way back is in place before the keyboard changes.
  claim_->setKeyboardMode(*consoleMode_, scanCodeKeyboardMode(), true);
  if (!setConsoleKeyboardMode(inputFd_, scanCodeKeyboardMode())) {
    scanCodeProblem_ = std::string("the console refuses scan codes: ") + std::strerror(errno);
    claim_->setKeyboardMode(*consoleMode_, scanCodeKeyboardMode(), false);
    return;
  }
  scanCodeProblem_.clear();
  if (scanDecoder_) {
    scanDecoder_->reset(consoleKeyboardState(inputFd_));
  } else {
    scanDecoder_.emplace(consoleKeyboardState(inputFd_));
  }
  scanCodesOn_ = true;
}

bool TerminalSession::hasKey() const {
  return decoder_->hasEvent() || (scanDecoder_ && scanDecoder_->hasKey());
}

void TerminalSession::forgetHeldModifiers() {
  // Their breaks went elsewhere: keys typed from now on must not find them held.
  if (!scanDecoder_) return;
  KeyboardState locks = scanDecoder_->state();
  locks.leftShift = locks.rightShift = locks.ctrl = locks.alt = false;
  scanDecoder_->reset(locks);
}

bool TerminalSession::switchConsole(int number) {
  if (number == consoleNumber_ || !activateConsole(inputFd_, number)) return false;
  // The modifiers held for the switch are let go on the other console.
  forgetHeldModifiers();
  switchedAway_ = true;
  leftConsole_ = false;
  switchedAtMs_ = nowMs();
  return true;
}

bool TerminalSession::consoleShownAgain() {
  // The switch happens a moment after it is asked for, or not at all.
  constexpr long long SwitchLimitMs = 1000;
  const bool shown = activeConsole(inputFd_) == consoleNumber_;
  if (!shown) leftConsole_ = true;
  if (!shown || (!leftConsole_ && nowMs() - switchedAtMs_ < SwitchLimitMs)) return false;
  switchedAway_ = false;
  return true;
}

// Bytes read from the terminal go to the decoder and leave no copy in the buffer (they
// may be a password's).
void TerminalSession::takeInput(char* bytes, std::size_t length) {
  // Alt+SysRq+R (or another program) may have given the keyboard back to the keymap: its
  // bytes are text again, and the scan codes come back with the next readScanCodes(true).
  if (scanCodesOn_ && terminal::consoleKeyboardMode(inputFd_) != scanCodeKeyboardMode()) {
    const posix::SignalHold hold;
    claim_->setKeyboardMode(*consoleMode_, scanCodeKeyboardMode(), false);
    scanCodesOn_ = false;
    scanCodeProblem_ = "the keyboard was given back to the keymap";
  }
  if (scanCodesOn_) {
    scanDecoder_->feed(std::string_view(bytes, length));
    ::explicit_bzero(bytes, length);
    quietSinceMs_ = nowMs();
    return;
  }
  rounds_->keysArrived(std::string_view(bytes, length), nowMs());
  ::explicit_bzero(bytes, length);
  quietSinceMs_ = nowMs();
  writeForRounds();
}

void TerminalSession::readInput() {
  char buffer[ReadSize];
  while (true) {
    const ssize_t got = ::read(inputFd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    takeInput(buffer, static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < sizeof buffer) return;
  }
}

}  // namespace terminal
