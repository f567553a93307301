/*
 * Feeds bytes to a libvterm terminal and turns the resulting state into plain values that tests
 * can compare. While feed runs, libvterm calls the callbacks below, which reach the VtermScreen
 * through the user pointer and record cursor properties, bells and scrolled lines in its public
 * fields. Cell contents and the cursor position are not kept here; each query asks libvterm again,
 * so it reflects all bytes fed so far.
 */
#include "vterm_screen.h"

#include <vterm.h>

namespace {

// The default test must come first: libvterm marks a default colour with a flag beside its indexed
// or RGB type, so the later tests alone would report it as an ordinary colour.
int paletteIndex(const VTermColor& colour, bool isForeground) {
  if (isForeground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return -1;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return -2;  // a 24-bit colour
}

int rgbOf(const VTermColor& colour) {
  if (!VTERM_COLOR_IS_RGB(&colour)) return -1;
  return (colour.rgb.red << 16) | (colour.rgb.green << 8) | colour.rgb.blue;
}

int onSetTermProp(VTermProp prop, VTermValue* value, void* user) {
  auto* self = static_cast<VtermScreen*>(user);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
      self->cursorVisible = value->boolean != 0;
      break;
    case VTERM_PROP_CURSORSHAPE:
      self->cursorShape = value->number;
      break;
    case VTERM_PROP_CURSORBLINK:
      self->cursorBlinks = value->boolean != 0;
      break;
    case VTERM_PROP_ALTSCREEN:
      self->alternateScreen = value->boolean != 0;
      break;
    default:
      break;
  }
  return 1;
}

int onBell(void* user) {
  ++static_cast<VtermScreen*>(user)->bells;
  return 1;
}

int onPushLine(int, const VTermScreenCell*, void* user) {
  ++static_cast<VtermScreen*>(user)->scrolledLines;
  return 1;
}

// The entries are positional, so a function must stay in the slot of its event; a null slot leaves
// that event unhandled.
const VTermScreenCallbacks Callbacks = {
    nullptr, nullptr, nullptr, onSetTermProp, onBell, nullptr, onPushLine, nullptr,
};

}  // namespace

VtermScreen::VtermScreen(int rows, int columns) : vt_(vterm_new(rows, columns)) {
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &Callbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  // libvterm needs a reset before the screen is first used.
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::feed(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

VtermScreen::Cell VtermScreen::cell(int row, int column) const {
  VTermScreenCell raw{};
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &raw);
  Cell cell;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) {
    const uint32_t c = raw.chars[i];
    if (c < 0x80) {
      cell.text += static_cast<char>(c);
    } else if (c < 0x800) {
      cell.text += static_cast<char>(0xC0 | (c >> 6));
      cell.text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Three bytes of UTF-8: U+2554 becomes E2 95 94.
      cell.text += static_cast<char>(0xE0 | (c >> 12));
      cell.text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      cell.text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  // A cell without characters still yields one space, so joined cells stay aligned with their
  // columns.
  if (cell.text.empty()) cell.text.push_back(' ');
  cell.foreground = paletteIndex(raw.fg, true);
  cell.background = paletteIndex(raw.bg, false);
  cell.foregroundRgb = cell.foreground == -2 ? rgbOf(raw.fg) : -1;
  cell.backgroundRgb = cell.background == -2 ? rgbOf(raw.bg) : -1;
  cell.bold = raw.attrs.bold != 0;
  cell.reverse = raw.attrs.reverse != 0;
  cell.blink = raw.attrs.blink != 0;
  return cell;
}

// A row of blanks gives an empty string, because trimming runs until a character other than a
// space ends the text.
std::string VtermScreen::rowText(int row) const {
  int rows = 0;
  int columns = 0;
  vterm_get_size(vt_, &rows, &columns);
  std::string text;
  for (int column = 0; column < columns; ++column) text += cell(row, column).text;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string VtermScreen::text(int row, int column, int length) const {
  std::string text;
  for (int i = 0; i < length; ++i) text += cell(row, column + i).text;
  return text;
}

int VtermScreen::cursorRow() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
  return position.row;
}

int VtermScreen::cursorColumn() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
  return position.col;
}
