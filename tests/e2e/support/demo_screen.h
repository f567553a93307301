#pragma once

// The start of a small demo program on the real terminal, made as the driver makes its own:
// the PC with the display the terminal can show, the colour scheme for that display, the
// window system started and the 78 x 23 main window open.

#include <string>

#include "dialogue/colour_scheme.h"
#include "screen/pc_machine.h"
#include "screen/terminal/terminal_console.h"
#include "screen/window_kit.h"

namespace e2e {

class DemoScreen {
 public:
  // A main window that cannot be opened ends the program at once, as the driver does: the
  // terminal is put back, "<program>: <reason>" goes to standard error and the status is 1.
  explicit DemoScreen(const std::string& program)
      : display_(chooseDisplay(console_)),
        machine_(console_, display_),
        scheme_(display_ == pc::DisplayKind::Colour ? dialogue::ColourDisplayScheme
                                                    : dialogue::MonochromeScheme) {
    wn_startup();
    window_ = wn_create(0, 0, 0, 78, 23, scheme_.mainAttr, scheme_.mainAttr);
    if (window_ == nullptr) endAtOnce(program);
  }
  DemoScreen(const DemoScreen&) = delete;
  DemoScreen& operator=(const DemoScreen&) = delete;

  [[nodiscard]] WindowHandle window() const { return window_; }
  [[nodiscard]] const dialogue::ColourScheme& scheme() const { return scheme_; }

  // Ends the program at once with status 1 and the window kit's last failure.
  [[noreturn]] static void endAtOnce(const std::string& program) {
    const std::string reason = program + ": " + wn_failure() + "\n";
    pc::endProgramAtOnce(1, reason.c_str());
  }

 private:
  // A terminal without colours gets the monochrome PC.
  static pc::DisplayKind chooseDisplay(terminal::TerminalConsole& console) {
    const pc::DisplayKind display =
        console.showsColour() ? pc::DisplayKind::Colour : pc::DisplayKind::Monochrome;
    console.setDisplayKind(display);
    return display;
  }

  terminal::TerminalConsole console_;
  pc::DisplayKind display_;
  pc::PcMachine machine_;
  const dialogue::ColourScheme& scheme_;
  WindowHandle window_ = nullptr;
};

}  // namespace e2e
