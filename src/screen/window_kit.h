#pragma once

#include <cstdint>
#include <string>

#include "screen/pc_types.h"

// A text-mode window kit on the current PcMachine's cell screen. Windows are opened and
// closed in stack order; each saves what lies beneath it. Calls give 1 for success and
// 0 for failure. A handle that is not an open window ends the program with
// "<call> called with a bad handle!!".

struct WindowRecord;
using WindowHandle = WindowRecord*;

// Pass as the page to wn_create for a window without frame on display page 0.
inline constexpr int FramelessPage = 1000;

// Saves the whole screen and the cursor position and enters the full-screen display.
int wn_startup();
// Puts back what wn_startup saved and leaves the full-screen display.
void wn_shutdown();
// Retrace-synchronised writing: accepted, nothing to synchronise on this display.
void wn_retrace(int enable);

// Opens a window of width x height interior cells. Page 0: a double-line frame in
// frameAttr with its top-left corner at (row, col), interior from (row+1, col+1);
// FramelessPage: no frame, interior from (row, col). The interior is cleared to blanks
// in textAttr, what lies beneath is saved and the hardware cursor is hidden. Null, and
// nothing drawn, when it would not fit the 80 x 25 screen, memory runs out, or the
// display cannot show the screen (wn_failure() says why).
[[nodiscard]] WindowHandle wn_create(int page, int row, int col, int width, int height,
                                     Attribute textAttr, Attribute frameAttr);
// Puts back what lay beneath and the cursor as it was at opening; releases the window.
int wn_close(WindowHandle window);

// Text on one row from a window-relative cell, cut at the interior's right edge; control
// characters show as their CP437 glyphs; the cursor does not move.
int wn_puts(WindowHandle window, int row, int col, const char* text);
int wn_putsa(WindowHandle window, int row, int col, const char* text, Attribute attr);
int wn_putca(WindowHandle window, int row, int col, char character, Attribute attr);

// Moves the window's cursor, and the hardware cursor when the window's cursor follows.
int wn_locate(WindowHandle window, int row, int col);
// Sets whether the hardware cursor follows the window's cursor (1) or not (0).
int wn_sync(WindowHandle window, int follow);
// Brings the window in front of all others; 0 when that cannot be done.
int wn_activate(WindowHandle window);

// Properties of an open window.
[[nodiscard]] Attribute wn_textattr(WindowHandle window);
[[nodiscard]] int wn_page(WindowHandle window);
[[nodiscard]] int wn_cursorfollows(WindowHandle window);

// Why the last wn_create gave null, in words a user can read ("" if it did not fail).
[[nodiscard]] std::string wn_failure();

// BIOS video calls on a display page (screen coordinates).
void vid_setpos(int page, int row, int col);
// Writes count copies of the character in the attribute from the cursor rightwards;
// the cursor does not move.
void vid_repchar(int page, std::uint8_t character, Attribute attr, int count);
