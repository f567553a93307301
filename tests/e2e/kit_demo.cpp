// A small program of the window kit on the real terminal, for the screen layer's
// end-to-end tests and the screen benchmark: the main window with a header, a separator
// and a 30-cell field that takes printable keys.
//
//   kit_demo [--hidden] [--mono] [--samples] [--bad-handle]
//
// --hidden shows the fill character for every typed key (only the cursor moves); --mono
// runs the PC as one with a monochrome display, as does a terminal without colours;
// --samples adds a row of words in the bright and the blinking attribute of the scheme. A key the
// field cannot take (a control key, or any key once the field is full) rings the bell and shows the
// full-field cursor. Escape closes the window, ends the window system and prints one line to
// standard output on the restored screen. --bad-handle closes the window at the first key and then
// writes to it, which ends the program as a bad handle does. When the main window cannot be opened
// the reason goes to standard error and the status is 1.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "screen/bios.h"
#include "screen/pc_machine.h"
#include "screen/terminal/terminal_console.h"
#include "screen/window_kit.h"

namespace {

constexpr int FieldRow = 5;  // window coordinates
constexpr int FieldColumn = 45;
constexpr int FieldWidth = 30;
constexpr char FieldFill = '_';

constexpr int SamplesRow = 7;

struct Scheme {
  Attribute main;
  Attribute field;
  pc::CursorShape editing;
  pc::CursorShape full;
  Attribute bright;  // for --samples
  Attribute blink;
};

// Bright yellow on blue and the same blinking; in monochrome the intensity bit, and the
// blink bit over reverse video.
constexpr Scheme ColourScheme{0x13, 0x70, {4, 7}, {0, 4}, 0x1E, 0x9E};
constexpr Scheme MonoScheme{0x70, 0x07, {7, 13}, {0, 7}, 0x78, 0xF0};

struct Options {
  bool hidden = false;
  bool mono = false;
  bool samples = false;
  bool badHandle = false;
};

bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--hidden") == 0) {
      options.hidden = true;
    } else if (std::strcmp(argv[i], "--mono") == 0) {
      options.mono = true;
    } else if (std::strcmp(argv[i], "--samples") == 0) {
      options.samples = true;
    } else if (std::strcmp(argv[i], "--bad-handle") == 0) {
      options.badHandle = true;
    } else {
      std::fprintf(stderr, "kit_demo: unknown option %s\n", argv[i]);
      return false;
    }
  }
  return true;
}

void drawSamples(WindowHandle window, const Scheme& scheme) {
  wn_puts(window, SamplesRow, 1, "Samples:");
  wn_putsa(window, SamplesRow, 10, "bright", scheme.bright);
  wn_putsa(window, SamplesRow, 17, "blink", scheme.blink);
}

void drawScreen(WindowHandle window, const Scheme& scheme) {
  wn_puts(window, 0, 1, "Window kit demonstration");
  wn_puts(window, 1, 1, "Type into the field below; Escape ends.");
  wn_puts(window, 2, 1, "Each typed key sends only the cells it changes.");
  vid_setpos(0, 4, 1);
  vid_repchar(0, 0xC4, scheme.main, 78);
  wn_puts(window, FieldRow, 1, "Text to be typed:");
  const std::string fill(FieldWidth, FieldFill);
  wn_putsa(window, FieldRow, FieldColumn, fill.c_str(), scheme.field);
}

// Edits the field until Escape; gives the number of characters typed.
int editField(WindowHandle window, const Scheme& scheme, bool hidden) {
  wn_sync(window, 1);
  wn_locate(window, FieldRow, FieldColumn);
  bios::setCursorShape(scheme.editing.firstLine, scheme.editing.lastLine);
  int used = 0;
  for (;;) {
    const KeyCode key = bios::readKey();
    const std::uint8_t character = pc::characterOf(key);
    if (character == 27) return used;
    if (character >= ' ' && character < 0x7F && used < FieldWidth) {
      wn_putca(window, FieldRow, FieldColumn + used,
               hidden ? FieldFill : static_cast<char>(character), scheme.field);
      ++used;
      wn_locate(window, FieldRow, FieldColumn + std::min(used, FieldWidth - 1));
    } else {
      if (used == FieldWidth) bios::setCursorShape(scheme.full.firstLine, scheme.full.lastLine);
      bios::teletype(7);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, options)) return 2;

  terminal::TerminalConsole console;
  // A terminal without colours gets the monochrome PC, as the driver's does.
  const bool mono = options.mono || !console.showsColour();
  const pc::DisplayKind display = mono ? pc::DisplayKind::Monochrome : pc::DisplayKind::Colour;
  console.setDisplayKind(display);
  pc::PcMachine machine(console, display);
  const Scheme& scheme = mono ? MonoScheme : ColourScheme;

  wn_startup();
  WindowHandle window = wn_create(0, 0, 0, 78, 23, scheme.main, scheme.main);
  if (window == nullptr) {
    // The ending that stops at once, as the driver's does: the terminal is put back and
    // the reason printed.
    const std::string reason = "kit_demo: " + wn_failure() + "\n";
    pc::endProgramAtOnce(1, reason.c_str());
  }
  drawScreen(window, scheme);
  if (options.samples) drawSamples(window, scheme);
  if (options.badHandle) {
    static_cast<void>(bios::readKey());
    wn_close(window);
    wn_puts(window, 0, 1, "closed");  // does not return
  }
  const int typed = editField(window, scheme, options.hidden);
  wn_close(window);
  wn_shutdown();
  std::printf("\nkit demo ended with %d characters typed", typed);
  return 0;
}
