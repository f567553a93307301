#pragma once

#include <cstdint>
#include <string>

#include "screen/pc_types.h"

// A text-mode window kit on the current PcMachine's cell screen. Windows are opened and
// closed in stack order; each saves what lies beneath it. Only the top window is in
// front: closing, writing to or locating in a covered window gives 0 and changes nothing.
// Calls give 1 for success and 0 for failure. A handle that is not an open window ends
// the program with "<call> called with a bad handle!!" on standard error, exit status 1.
// A newly attached PcMachine starts with no windows and nothing saved.

struct WindowRecord;
using WindowHandle = WindowRecord*;

// Pass as the page to wn_create for a window without frame on display page 0.
inline constexpr int FramelessPage = 1000;

// Saves the whole screen and the cursor position and enters the full-screen display.
int wn_startup();
// Puts back what wn_startup saved (cells, cursor position and shape), forgets any windows
// still open and leaves the full-screen display. Does nothing without a wn_startup.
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
// 0, and nothing changes, when another window lies on top of it.
int wn_close(WindowHandle window);

// Text on one row from a window-relative cell, cut at the interior's right edge; control
// characters show as their CP437 glyphs; the cursor does not move. 0 when the cell is
// outside the interior. wn_puts writes in the window's text attribute.
int wn_puts(WindowHandle window, int row, int col, const char* text);
int wn_putsa(WindowHandle window, int row, int col, const char* text, Attribute attr);
int wn_putca(WindowHandle window, int row, int col, char character, Attribute attr);

// Moves the window's cursor, and the hardware cursor when the window's cursor follows.
// 0 when the cell is outside the interior. A new window's cursor is at (0, 0).
int wn_locate(WindowHandle window, int row, int col);
// Sets whether the hardware cursor follows the window's cursor (1) or not (0); switching
// it on moves the hardware cursor to the window's cursor. New windows do not follow.
int wn_sync(WindowHandle window, int follow);
// Brings the window in front of all others: 1 for the top window; a covered window
// cannot be raised past the windows that saved its cells, and gives 0.
int wn_activate(WindowHandle window);

// Properties of an open window. wn_page is the display page the window lies on: 0, for a
// window opened with FramelessPage too.
[[nodiscard]] Attribute wn_textattr(WindowHandle window);
[[nodiscard]] int wn_page(WindowHandle window);
[[nodiscard]] int wn_cursorfollows(WindowHandle window);

// Why the last wn_create gave null, in words a user can read ("" if it did not fail).
[[nodiscard]] std::string wn_failure();

// BIOS video calls on a display page (screen coordinates); only page 0 exists, calls on
// others are ignored. A position off the screen hides the cursor.
void vid_setpos(int page, int row, int col);
// Writes count copies of the character in the attribute from the cursor rightwards, on
// into the next rows and up to the end of the screen; the cursor does not move.
void vid_repchar(int page, std::uint8_t character, Attribute attr, int count);
