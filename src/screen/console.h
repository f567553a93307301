#pragma once

#include <optional>
#include <string>

#include "screen/cell_screen.h"
#include "screen/pc_types.h"

namespace pc {

// The one place where the outside world enters the PC: a real terminal, or a scripted
// console in tests. The window kit and the BIOS services run against it.
class Console {
 public:
  virtual ~Console() = default;

  // wn_startup and wn_shutdown: enter and leave the full-screen presentation, so that
  // the user's own screen and cursor come back afterwards.
  virtual void beginFullScreen() = 0;
  virtual void endFullScreen() = 0;

  // Makes the display show the cell screen as it is now (cells, cursor and its shape).
  // Called before every keyboard wait. While keystrokes are already waiting a console may
  // hold the frame back, as long as the display catches up before takeKey really waits.
  virtual void present(const CellScreen& screen) = 0;

  // Keyboard service 00h: waits for the next keystroke and removes it from the queue.
  virtual KeyStroke takeKey() = 0;
  // Keyboard service 01h: whether a keystroke is waiting; does not wait or remove it.
  virtual bool keyWaiting() = 0;

  // While on, takeKey gives every combination the keyboard can make, where the console
  // can read the keyboard's own scan codes; off, keys come as the user's layout types
  // them. A console that cannot does nothing.
  virtual void readScanCodes(bool /*on*/) {}

  // Teletype output of character 7.
  virtual void ringBell() = 0;

  // Why an 80 x 25 screen cannot be shown at all (no terminal, one that cannot be driven), or
  // nothing when it can. The window kit refuses to open a window while there is one.
  [[nodiscard]] virtual std::optional<std::string> displayProblem() const = 0;

  // Puts the terminal back as it was found, at once: used on endings that do not unwind.
  virtual void restoreNow() = 0;
};

}  // namespace pc
