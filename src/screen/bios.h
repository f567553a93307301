#pragma once

#include <cstdint>

#include "screen/pc_types.h"

// The BIOS services the dialogue calls, working on the current PcMachine.
namespace bios {

// Keyboard service 00h: presents the screen, waits for a keystroke and gives its key code.
[[nodiscard]] KeyCode readKey();
// Keyboard service 00h for a reader of keys rather than text (the hot-key dialog): a
// character that the terminal may have sent for Alt with a key comes as that keystroke.
[[nodiscard]] KeyCode readRawKey();
// Keyboard service 01h: whether a keystroke is waiting.
[[nodiscard]] bool keyWaiting();
// Keyboard service 02h: the shift flags (1/2 Shift, 4 Ctrl, 8 Alt) of the last keystroke taken.
[[nodiscard]] std::uint8_t shiftFlags();

// While alive, keyboard service 00h gives every combination the keyboard can make,
// where the console can read the keyboard's own scan codes; text, which must come as the
// user's layout types it, is read without.
class ScanCodeKeys {
 public:
  ScanCodeKeys();
  ~ScanCodeKeys();
  ScanCodeKeys(const ScanCodeKeys&) = delete;
  ScanCodeKeys& operator=(const ScanCodeKeys&) = delete;
};

// Video service 01h: the cursor shape as first and last scan line.
void setCursorShape(std::uint8_t firstLine, std::uint8_t lastLine);
// Video service 02h and 03h: the cursor position on a display page (only page 0 exists;
// other pages are ignored and read as 0, 0).
void setCursorPosition(int page, int row, int column);
[[nodiscard]] pc::CursorPosition cursorPosition(int page);
// Video service 0Eh: teletype output; only character 7, the bell, has an effect here.
void teletype(std::uint8_t character);
// Video service 0Fh: 7 on a monochrome display, 3 on a colour one.
[[nodiscard]] std::uint8_t videoMode();
// Equipment list (interrupt 11h): bits 4-5 are 3 for an 80 x 25 monochrome display,
// 2 for an 80 x 25 colour one; the other bits describe a plain PC with one diskette
// drive, one serial port and one printer (0x4231 monochrome, 0x4221 colour).
[[nodiscard]] std::uint16_t equipmentList();

}  // namespace bios
