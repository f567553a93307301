#pragma once

#include <optional>

#include "screen/terminal/input/console_scan_codes.h"

// The Linux virtual console's keyboard, asked and set through its ioctls. Each call says
// whether the descriptor is such a console by answering or not.
namespace terminal {

// The keyboard mode (K_XLATE, K_UNICODE, K_RAW, ...), or nothing when the descriptor is
// not a virtual console.
[[nodiscard]] std::optional<long> consoleKeyboardMode(int fd);
// Whether the console took the mode (it may refuse: no permission).
[[nodiscard]] bool setConsoleKeyboardMode(int fd, long mode);
// Whether the mode is the Unicode one (K_UNICODE), which the console's UTF-8 mode goes with.
[[nodiscard]] bool isUnicodeKeyboardMode(long mode);
// The mode in which the keyboard sends its own set-1 scan codes.
[[nodiscard]] long scanCodeKeyboardMode();

// The modifiers held and the locks on, as the console's keyboard driver knows them.
[[nodiscard]] KeyboardState consoleKeyboardState(int fd);

// The number of the virtual console the descriptor is (1 for /dev/tty1), or 0.
[[nodiscard]] int consoleNumber(int fd);
// The virtual console on the screen now, or 0 when it cannot be asked.
[[nodiscard]] int activeConsole(int fd);
// Asks for a switch to that console; false when it cannot be done.
bool activateConsole(int fd, int number);

}  // namespace terminal
