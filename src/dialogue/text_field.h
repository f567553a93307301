#pragma once

#include "screen/pc_types.h"
#include "screen/window_kit.h"

// The kit's single-line data-entry field. Only mode 2 (edit now) is supported; the form,
// index and extra parameters belong to mode 1 and are not used.
//
// Result: 13 (Enter), 27 (Escape), the whole key code of Tab, Shift-Tab, Up or Down,
// or 0 when no field could be edited (buffer then emptied; untouched for a bad mode).
// On any other result the buffer holds exactly width characters and a NUL, empty cells
// as spaces.
int wn_gtext(int mode, const void* form, int index, WindowHandle window, int row, int col,
             const char* prompt, Attribute attr, char fill, int width, char* buffer,
             const char* help, const char* extra);

// As wn_gtext, but the field's cells only ever show the fill character.
int wn_ghidden(int mode, const void* form, int index, WindowHandle window, int row, int col,
               const char* prompt, Attribute attr, char fill, int width, char* buffer,
               const char* help, const char* extra);

// The field editor: picture holds one letter per cell (T, U, L or A) and a NUL.
// Gives the same results as wn_gtext, or 0 when the window cannot be brought to the front.
int wns_gedit(WindowHandle window, int row, int col, const char* prompt, const char* picture,
              char fill, Attribute attr, char* buffer, const char* help, bool hidden);
