#include "screen/terminal/terminal_console.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <utility>
#include <vector>

#include "posix/program_endings.h"
#include "screen/terminal/input/console_keyboard.h"
#include "screen/terminal/output/cp437_glyphs.h"

namespace terminal {
namespace {

// How long the frame after a size change waits for the next change of the same storm,
// and at most after the first: a window edge dragged on and on still shows this often.
constexpr std::chrono::milliseconds ResizeQuietTime{10};
constexpr std::chrono::milliseconds ResizeStormFrameTime{50};

std::string unknownTerminalReason(const char* term) {
  if (term == nullptr || *term == '\0') return "TERM is not set, so the terminal is not known";
  // The name goes into a message on the user's terminal: printable ASCII only.
  for (const char* c = term; *c != '\0'; ++c) {
    if (*c < 0x21 || *c > 0x7E) return "terminfo has no description of this terminal (TERM)";
  }
  return std::string("terminfo has no description of the terminal type \"") + term + "\"";
}

}  // namespace

TerminalConsole::TerminalConsole() {
  session_ = TerminalSession::open();
  if (!session_->ok()) {
    noTerminal_ = session_->failure();
    session_.reset();
    return;
  }
  setUp();
}

TerminalConsole::TerminalConsole(std::unique_ptr<TerminalSession> session)
    : session_(std::move(session)) {
  if (!session_ || !session_->ok()) {
    noTerminal_ = session_ ? session_->failure() : "no terminal";
    return;
  }
  setUp();
}

TerminalConsole::~TerminalConsole() {
  if (fullScreen_) endFullScreen();
}

void TerminalConsole::setUp() {
  const auto& caps = session_->capabilities();
  if (!caps) {
    noTerminal_ = unknownTerminalReason(std::getenv("TERM"));
  } else if (caps->cursorAddress.empty()) {
    noTerminal_ = "the terminal cannot move its cursor (terminfo has no cup)";
  } else {
    RendererOptions options;
    options.utf8 = environmentLocaleIsUtf8();
    options.display = showsColour() ? pc::DisplayKind::Colour : pc::DisplayKind::Monochrome;
    options.directColour = takesDirectColour(*caps, std::getenv("COLORTERM"), std::getenv("STY"));
    if (const auto& console = session_->consoleKeyboardMode()) {
      // The Linux console decodes UTF-8 or not as its own mode says (unicode_start and
      // unicode_stop set the keyboard's with it), whatever the locale: in its 8-bit mode
      // the PC font mapping shows each glyph. It has the PC's 16 colours and no more,
      // whatever COLORTERM says.
      options.utf8 = isUnicodeKeyboardMode(*console);
      options.pcFont = !options.utf8;
      options.directColour = false;
    }
    options.lineFeedReturns = session_->lineFeedReturns();
    renderer_.emplace(*caps, options);
    rendererSize_ = session_->size();
    renderer_->setTerminalSize(rendererSize_.columns, rendererSize_.lines);
  }
}

bool TerminalConsole::showsColour() const {
  return session_ && session_->capabilities() && session_->capabilities()->colours >= 8;
}

void TerminalConsole::setDisplayKind(pc::DisplayKind display) {
  if (renderer_) renderer_->setDisplayKind(display);
}

void TerminalConsole::setPalette(Palette palette) {
  if (renderer_) renderer_->setPalette(palette);
}

std::optional<std::string> TerminalConsole::displayProblem() const {
  if (!noTerminal_.empty()) return noTerminal_;
  // A terminal too small for the screen is no reason to refuse a window: at the start as
  // after a shrink, the notice shows and the keys wait until it is big enough again, and
  // a window opened meanwhile shows then.
  return std::nullopt;
}

void TerminalConsole::beginFullScreen() {
  if (!renderer_ || fullScreen_) return;
  followSize();
  const auto& caps = *session_->capabilities();
  enterBytes_ = renderer_->enterFullScreen();
  enterBytes_ += caps.keypadTransmit;
  // The way back is in place before the terminal is changed, so that a signal in between
  // cannot leave the user on the alternate screen; the way in again serves after a stop.
  setPresentationBytes();
  fullScreen_ = true;
  session_->write(enterBytes_);
  // The terminal is asked its questions with the first frame (see askWithFirstFrame).
  if (probed_) session_->enableKeyboardModes();
}

// Only a terminal that can be driven is asked anything (on one that cannot, an editor's
// shell buffer with TERM=dumb, say, the queries would show as text), and only inside the
// alternate screen, in one write with the first frame, which draws over whatever a
// terminal made of a query it did not know. A run that ends before it draws has asked
// nothing; and the frame does not wait for the answers: it goes without what they would
// show (repeats), and they are taken in as they come (useProbeResults).
void TerminalConsole::askWithFirstFrame(std::string_view frame) {
  probed_ = true;
  ProbeQuestions questions;
  questions.repeatTests = renderer_->repeatTests();
  questions.cursorStyle = !session_->capabilities()->setCursorStyle.empty();
  const char* term = std::getenv("TERM");
  questions.terminalName = asksTerminalName(term == nullptr ? "" : term);
  session_->startProbe(std::move(questions), {}, frame);
  // One look without a wait: what has not come is picked out of the keys when it does.
  session_->finishProbe(0);
  if (!session_->probe()->waiting()) useProbeResults();
  session_->enableKeyboardModes();
}

void TerminalConsole::useProbeResults() {
  // The first frame drew over the repeat tests; the frames from here on use what they
  // found.
  renderer_->learnRepeatsWorked(repeatsWorked());
  renderer_->setReportedCursorStyle(session_->probe()->cursorStyle());
  setPresentationBytes();
}

std::vector<bool> TerminalConsole::repeatsWorked() const {
  const TerminalProbe& probe = *session_->probe();
  const std::size_t tests = renderer_->repeatTests().size();
  std::vector<bool> worked;
  for (std::size_t i = 0; i < tests; ++i) worked.push_back(probe.repeatWorked(i));
  return worked;
}

void TerminalConsole::useLateProbeResults() {
  if (session_->takeLateResults()) useProbeResults();
}

void TerminalConsole::setPresentationBytes() {
  session_->setPresentationBytes(
      enterBytes_, session_->capabilities()->keypadLocal + renderer_->restoreSequence());
}

void TerminalConsole::endFullScreen() {
  if (!renderer_ || !fullScreen_) return;
  session_->disableKeyboardModes();
  const auto& caps = *session_->capabilities();
  session_->write(bellsDue_ + caps.keypadLocal + renderer_->leaveFullScreen());
  bellsDue_.clear();
  frameDue_ = false;
  session_->setPresentationBytes({}, {});
  enterBytes_.clear();
  fullScreen_ = false;
  lastScreen_ = nullptr;
}

void TerminalConsole::followSize() {
  const TerminalSize size = session_->size();
  if (size == rendererSize_) return;
  rendererSize_ = size;
  renderer_->setTerminalSize(size.columns, size.lines);
  frameDue_ = true;
}

void TerminalConsole::present(const pc::CellScreen& screen) {
  lastScreen_ = &screen;
  if (!renderer_ || !fullScreen_) return;
  frameDue_ = true;
  // Input that is already here is taken in first; takeKey shows the frame before it waits.
  if (session_->inputWaiting()) return;
  showDueFrame();
}

void TerminalConsole::showDueFrame() {
  followSize();
  if (!frameDue_ || lastScreen_ == nullptr) return;
  useLateProbeResults();
  frameDue_ = false;
  if (!probed_) {
    // The probe's repeat tests go out ahead of the first frame: it clears what they drew
    // and uses no repeat before one is shown to work, nor sets a cursor style before the
    // terminal has said which one to give back.
    renderer_->setRepeatsWorked({});
    renderer_->setReportedCursorStyle(std::nullopt);
  }
  std::string bytes = renderer_->frame(*lastScreen_);
  bytes += bellsDue_;
  bellsDue_.clear();
  if (probed_) {
    session_->write(bytes);
  } else {
    askWithFirstFrame(bytes);
  }
}

void TerminalConsole::noteResize() {
  const auto now = std::chrono::steady_clock::now();
  if (!resizeStormBegan_) resizeStormBegan_ = now;
  resizeSettles_ = std::min(now + ResizeQuietTime, *resizeStormBegan_ + ResizeStormFrameTime);
}

void TerminalConsole::waitWhileTooSmall() {
  showDueFrame();  // the notice
  if (session_->waitForResize(1000)) {
    renderer_->forgetShownScreen();
    frameDue_ = true;
  }
}

WaitResult TerminalConsole::nextEvent(bool drawing) {
  // With nothing to draw and no storm to wait out, a look before the wait would change
  // nothing; the key's way to the screen is shortest straight from the wait.
  if (!(drawing && frameDue_) && !resizeSettles_) return session_->waitForKey();
  // What has arrived already (keys, size changes) is taken in before anything is drawn,
  // so that a burst costs one frame; the display catches up only before a real wait.
  WaitResult result = session_->waitForKey(0);
  if (result == WaitResult::TimedOut && resizeSettles_) {
    // Size changes come in storms (a window edge dragged): the next may be on its way.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *resizeSettles_ - std::chrono::steady_clock::now());
    if (left.count() > 0) result = session_->waitForKey(static_cast<int>(left.count()));
    if (result == WaitResult::TimedOut) {
      resizeSettles_.reset();
      resizeStormBegan_.reset();
    }
  }
  if (result != WaitResult::TimedOut) return result;
  if (drawing) showDueFrame();
  return session_->waitForKey();
}

void TerminalConsole::takeEvent(WaitResult event, bool drawing) {
  switch (event) {
    case WaitResult::Key:
    case WaitResult::TimedOut:
      break;
    case WaitResult::Answered:
      // What the answers show (the cursor style, for one) goes out with a frame at once,
      // not only with the next key's.
      if (drawing && session_->takeLateResults()) {
        useProbeResults();
        frameDue_ = true;
      }
      break;
    case WaitResult::Resized:
    case WaitResult::Resumed:
      // The terminal's content is not to be trusted after a size change (a shrink cuts
      // lines) nor after a stop (the shell had it): the next frame draws it all, once for
      // any number of such events.
      if (renderer_) {
        renderer_->forgetShownScreen();
        // The terminal's settings may have been changed meanwhile.
        if (event == WaitResult::Resumed)
          renderer_->setLineFeedReturns(session_->lineFeedReturns());
      }
      frameDue_ = drawing;
      if (event == WaitResult::Resized) noteResize();
      break;
    case WaitResult::Closed:
      // The terminal is gone: end as a hang-up does (restore, cleanup, 128 + SIGHUP), also
      // where SIGHUP is ignored (nohup, trap '' HUP): without keys the run cannot go on.
      raise(SIGHUP);
      posix::endAsSignalled(SIGHUP);
  }
}

pc::KeyStroke TerminalConsole::takeKey() {
  if (!session_ || !noTerminal_.empty()) {
    // Nothing to read keys from: end as a lost terminal ends.
    pc::endProgramAtOnce(pc::ScreenFailureStatus, "no terminal to read keys from\n");
  }
  const bool drawing = fullScreen_ && renderer_;
  bool heldForSize = false;
  while (true) {
    if (drawing) {
      followSize();
      if (!renderer_->terminalFits()) {
        // Keys wait in the queue behind the notice: the user cannot see what they would
        // act on. Escape alone acts, so that the user can leave without making room; what
        // was typed before it is not acted on.
        if (session_->dropKeysBeforeEscape()) return *session_->takeKey();
        waitWhileTooSmall();
        heldForSize = true;
        continue;
      }
      // Keys held back meanwhile act on a screen the user sees first.
      if (std::exchange(heldForSize, false)) showDueFrame();
    }
    if (auto key = session_->takeKey()) return *key;
    takeEvent(nextEvent(drawing), drawing);
  }
}

bool TerminalConsole::keyWaiting() {
  if (!session_ || !noTerminal_.empty()) return false;
  if (fullScreen_ && renderer_ && !renderer_->terminalFits()) return false;
  return session_->keyReady();
}

void TerminalConsole::allowScanCodes(bool allowed) {
  if (session_) session_->allowScanCodes(allowed);
}

void TerminalConsole::readScanCodes(bool on) {
  if (!session_ || !noTerminal_.empty()) return;
  // The start-up answers, which went out with the first frame, have been taken in by the
  // key waits since; the session refuses scan codes while any are still due.
  session_->readScanCodes(on);
}

void TerminalConsole::ringBell() {
  if (!session_ || !session_->capabilities()) return;
  const std::string& bell = session_->capabilities()->bell;
  // A bell rung while a frame is due sounds after that frame, in the same write.
  if (frameDue_) {
    bellsDue_ += bell;
  } else {
    session_->write(bell);
  }
}

void TerminalConsole::restoreNow() {
  if (!session_) return;
  session_->restoreNow();
  fullScreen_ = false;
}

}  // namespace terminal
