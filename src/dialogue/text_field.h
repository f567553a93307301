#pragma once

#include <cstddef>

#include "screen/pc_types.h"
#include "screen/window_kit.h"

// The kit's single-line data-entry field. Only mode 2 (edit now) is supported; the form,
// index and extra parameters belong to mode 1 and are not used.
inline constexpr int FieldModeEditNow = 2;
//
// Result: 13 (Enter), 27 (Escape), the whole key code of Tab, Shift-Tab, Up or Down,
// or 0 when no field could be edited: a width outside 1 to 79, no memory for the picture, a
// window that cannot be brought to the front (buffer then emptied, nothing drawn). Mode 1
// and any other mode give 0 at once with the buffer untouched.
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
// Gives the same results as wn_gtext, or 0, with nothing drawn, when the picture is empty
// or longer than 79 cells or the window cannot be brought to the front.
int wns_gedit(WindowHandle window, int row, int col, const char* prompt, const char* picture,
              char fill, Attribute attr, char* buffer, const char* help, bool hidden);

namespace dialogue {

// Where wn_gtext and wn_ghidden take their picture block from and give it back to. The
// default is std::malloc / std::free; tests put in their own to see the out-of-memory path.
struct PictureHeap {
  void* (*allocate)(std::size_t bytes);
  void (*release)(void* block);
};

// Installs heap for the following calls (both members null puts back the default) and
// gives the one in use before.
PictureHeap setPictureHeap(PictureHeap heap);

}  // namespace dialogue
