#pragma once

#include <string>

#include "screen/pc_types.h"
#include "screen/terminal/input/keyboard_protocols.h"

// razereze --keys: shows what each keystroke becomes, so that users can see which hot
// keys their terminal can send.
namespace app {

// One line for a keystroke as the hot-key dialog reads it, without line end:
// "key 0x1E01  scan 0x1E  char 0x01  shift 4  CTRL-A" (shift is the mask the hot-key
// dialog stores; the name is the one it would store, or "-" when it would store nothing),
// and for a digit with neither Ctrl nor Alt a note that the terminal sent it plain.
[[nodiscard]] std::string keyTesterLine(const pc::KeyStroke& stroke);

// The first line: how to leave, and how keys arrive: the Linux console's scan codes, or
// the keyboard reports the terminal confirmed; on a line of its own after it (CR LF
// between), the reason a console's scan codes are not read (noScanCodes; none if empty).
[[nodiscard]] std::string keyTesterGreeting(terminal::KeyboardProtocol protocol, bool scanCodes,
                                            const std::string& noScanCodes = {});

// Runs the tester on the user's terminal until Escape is pressed twice in a row.
// Returns the exit status: ExitSuccess, or ExitNoScreen when there is no terminal or it
// goes away.
// scanCodes: on the Linux console, read the keyboard's own scan codes.
[[nodiscard]] int runKeyTester(bool scanCodes);

}  // namespace app
