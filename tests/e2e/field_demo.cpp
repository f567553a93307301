// A password prompt on the real terminal, for the end-to-end check that what is typed into
// a hidden field never reaches the terminal: the main window with the hidden 8-cell field.
//
//   field_demo [--shown]
//
// --shown asks with the ordinary field instead, so that the test can show its check would
// see a typed character. When the field ends, the window closes, the window system ends and
// one line goes to standard output on the restored screen: the result and how many cells
// were not blank, never the text itself. When the main window cannot be opened the reason
// goes to standard error and the status is 1.

#include <cstdio>
#include <cstring>
#include <string>

#include "dialogue/colour_scheme.h"
#include "dialogue/text_field.h"
#include "screen/pc_machine.h"
#include "screen/terminal/terminal_console.h"
#include "screen/window_kit.h"

namespace {

constexpr int PasswordWidth = 8;

int countNonBlank(const char* text) {
  int count = 0;
  for (const char* c = text; *c != '\0'; ++c) count += *c != ' ' ? 1 : 0;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const bool shown = argc == 2 && std::strcmp(argv[1], "--shown") == 0;
  if (argc > 2 || (argc == 2 && !shown)) {
    std::fprintf(stderr, "usage: field_demo [--shown]\n");
    return 2;
  }

  terminal::TerminalConsole console;
  const bool colour = console.showsColour();
  const pc::DisplayKind display = colour ? pc::DisplayKind::Colour : pc::DisplayKind::Monochrome;
  console.setDisplayKind(display);
  pc::PcMachine machine(console, display);
  const dialogue::ColourScheme& scheme =
      colour ? dialogue::ColourDisplayScheme : dialogue::MonochromeScheme;

  wn_startup();
  WindowHandle window = wn_create(0, 0, 0, 78, 23, scheme.mainAttr, scheme.mainAttr);
  if (window == nullptr) {
    // Stops at once, as the driver does: the terminal is put back and the reason printed.
    const std::string reason = "field_demo: " + wn_failure() + "\n";
    pc::endProgramAtOnce(1, reason.c_str());
  }

  char password[PasswordWidth + 1] = "";
  auto* const ask = shown ? wn_gtext : wn_ghidden;
  const int result = ask(2, nullptr, 0, window, 12, 24, "Enter Password  ", scheme.fieldAttr,
                         ' ', PasswordWidth, password, "Enter Password (Maximum 8 Characters)",
                         "");
  const int typed = countNonBlank(password);
  std::memset(password, 0, sizeof password);

  wn_close(window);
  wn_shutdown();
  std::printf("\nfield ended with %d, %d characters", result, typed);
  return 0;
}
