#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "screen/console.h"
#include "screen/pc_machine.h"
#include "screen/terminal/output/screen_renderer.h"
#include "screen/terminal/terminal_session.h"

namespace terminal {

// The PC's console on a real terminal: the cell screen drawn through the renderer, keys
// through the session's decoder. How the PC's services land here: keyboard 00h waits in
// takeKey (while the terminal is too small the keys wait behind a notice), 01h is
// keyWaiting, the shift flags come with each key; the cursor's position, visibility and
// shape go out with the next frame; teletype 7 is terminfo's bel.
//
// As curses does with its type-ahead check, a frame waits while keystrokes are already
// here: a burst of input (a paste, keys typed ahead, a storm of size changes) is taken
// in whole and then shown in one frame, in one write, when the program would otherwise
// wait for a key.
class TerminalConsole : public pc::Console {
 public:
  // Takes over the user's terminal (raw input). displayProblem() says when there is no
  // usable terminal.
  TerminalConsole();
  // Over a session opened elsewhere (tests: a pseudo-terminal).
  explicit TerminalConsole(std::unique_ptr<TerminalSession> session);
  ~TerminalConsole() override;

  // Whether the terminal shows colours (terminfo colors >= 8), for choosing the display kind.
  [[nodiscard]] bool showsColour() const;
  // Monochrome presents attributes as normal, reverse and bold whatever the terminal can.
  void setDisplayKind(pc::DisplayKind display);
  // The PC's own colours where the terminal can show them, or the terminal's palette.
  void setPalette(Palette palette);
  // Whether the hot-key dialog may read the Linux console's scan codes (the default).
  void allowScanCodes(bool allowed);

  void beginFullScreen() override;
  void endFullScreen() override;
  void present(const pc::CellScreen& screen) override;
  pc::KeyStroke takeKey() override;
  bool keyWaiting() override;
  void readScanCodes(bool on) override;
  void ringBell() override;
  [[nodiscard]] std::optional<std::string> displayProblem() const override;
  void restoreNow() override;

 private:
  void setUp();
  // Sends the start-up probe and the first frame behind it in one write, and switches the
  // keyboard report on once the answers show one.
  void askWithFirstFrame(std::string_view frame);
  // Hands what the probe's answers show to the renderer, for the frames from here on.
  void useProbeResults();
  // What the probe's repeat tests found, in the renderer's order.
  [[nodiscard]] std::vector<bool> repeatsWorked() const;
  // Takes in the probe's answers that came after the first frame, if they did.
  void useLateProbeResults();
  void setPresentationBytes();
  void followSize();
  // A size change was seen: the frame waits a moment for the rest of its storm.
  void noteResize();
  // Sends the frame that is due (and a bell rung meanwhile), if any.
  void showDueFrame();
  // Shows the notice of a terminal too small and waits a while for it to grow.
  void waitWhileTooSmall();
  // The next thing to happen at the terminal; the due frame goes out before any real wait.
  [[nodiscard]] WaitResult nextEvent(bool drawing);
  void takeEvent(WaitResult event, bool drawing);

  std::unique_ptr<TerminalSession> session_;
  std::optional<ScreenRenderer> renderer_;
  std::string noTerminal_;  // why there is nothing to show on, or empty
  bool fullScreen_ = false;
  bool probed_ = false;        // the start-up probe went out (with the first frame)
  bool frameDue_ = false;      // the display lags behind the screen or the terminal's size
  TerminalSize rendererSize_;  // the terminal size the renderer works for
  std::string bellsDue_;       // bells rung while a frame was due, sent after it
  // Until when the frame after a size change waits for further changes, and when the
  // storm of them began.
  std::optional<std::chrono::steady_clock::time_point> resizeSettles_;
  std::optional<std::chrono::steady_clock::time_point> resizeStormBegan_;
  std::string enterBytes_;  // what entered the full-screen display, sent again after a stop
  // The screen last presented (the machine's own), drawn again after a resize: it must
  // stay alive while the full-screen display lasts.
  const pc::CellScreen* lastScreen_ = nullptr;
};

}  // namespace terminal
