/*
 * Runs a byte stream through libvterm and exposes the resulting screen as cells, text and mode
 * values. During feed(), libvterm parses the bytes and calls the static functions of Vterm, which
 * update modes_ or hand replies to replyHandler_. Text queries all go through cell(), which
 * textAt() joins into rows for searching and dumping, while the cursor position is asked of
 * libvterm directly. size_ mirrors libvterm's own size and bounds the reads, so the two must
 * change together.
 */
#include "support/terminal_emulator.h"

#include <vterm.h>

#include <cstdio>
#include <vector>

namespace support {

namespace {

// The lead byte carries the top bits and each following byte six more: 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

Colour colourOf(const VTermColor& colour, bool isDefault) {
  // Must come first: a default colour in libvterm still carries an indexed or RGB value, which
  // would otherwise be reported as an explicit choice.
  if (isDefault) return Colour{};
  if (VTERM_COLOR_IS_INDEXED(&colour)) return Colour::indexed(colour.indexed.idx);
  return Colour::rgb(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
}

}  // namespace

std::string Colour::describe() const {
  switch (kind) {
    case Kind::Default:
      return "default";
    case Kind::Indexed:
      return "index " + std::to_string(index);
    case Kind::Rgb:
      return "rgb " + std::to_string(red) + "," + std::to_string(green) + "," +
             std::to_string(blue);
  }
  return "?";
}
void PrintTo(const Colour& colour, std::ostream* out) { *out << colour.describe(); }

struct TerminalEmulator::Vterm {
  VTerm* vterm = nullptr;
  VTermScreen* screen = nullptr;

  static TerminalEmulator& emulator(void* user) { return *static_cast<TerminalEmulator*>(user); }

  static int setTermProp(VTermProp prop, VTermValue* value, void* user) {
    Modes& modes = emulator(user).modes_;
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        modes.cursorVisible = value->boolean != 0;
        break;
      case VTERM_PROP_CURSORBLINK:
        modes.cursorBlinks = value->boolean != 0;
        break;
      case VTERM_PROP_ALTSCREEN:
        modes.alternateScreen = value->boolean != 0;
        break;
      case VTERM_PROP_CURSORSHAPE:
        // The cast relies on CursorShape having the same numbers as libvterm's shapes, block 1 to
        // bar 3.
        modes.cursorShape = static_cast<CursorShape>(value->number);
        break;
      default:
        break;
    }
    return 1;
  }
  static int bell(void* user) {
    ++emulator(user).modes_.bells;
    return 1;
  }
  static int pushLine(int, const VTermScreenCell*, void* user) {
    ++emulator(user).modes_.scrolledLines;
    return 1;
  }
  // The view borrows libvterm's buffer, so a handler that keeps the reply must copy it. Without a
  // handler replies are dropped.
  static void output(const char* bytes, std::size_t length, void* user) {
    TerminalEmulator& self = emulator(user);
    if (self.replyHandler_) self.replyHandler_({bytes, length});
  }

  // Filled by position, so the order must match libvterm's struct. Static because libvterm keeps
  // the pointer rather than a copy.
  static constexpr VTermScreenCallbacks ScreenCallbacks = {
      nullptr,      // damage
      nullptr,      // moverect
      nullptr,      // movecursor
      setTermProp,  // settermprop
      bell,         // bell
      nullptr,      // resize
      pushLine,     // sb_pushline
      nullptr,      // sb_popline
  };

  Vterm(TerminalEmulator& owner, TerminalSize size) : vterm(vterm_new(size.rows, size.columns)) {
    vterm_set_utf8(vterm, 1);
    screen = vterm_obtain_screen(vterm);
    // Without this libvterm ignores switches to the alternate screen, and modes_.alternateScreen
    // would stay false.
    vterm_screen_enable_altscreen(screen, 1);
    vterm_output_set_callback(vterm, output, &owner);
    vterm_screen_set_callbacks(screen, &ScreenCallbacks, &owner);
    // The reset already reports cursor properties through setTermProp, so the owner's modes_ must
    // be constructed before its vterm_, as the member order ensures.
    vterm_screen_reset(screen, 1);
  }
  ~Vterm() { vterm_free(vterm); }
  Vterm(const Vterm&) = delete;
  Vterm& operator=(const Vterm&) = delete;
};

TerminalEmulator::TerminalEmulator(TerminalSize size)
    : size_(size), vterm_(std::make_unique<Vterm>(*this, size)) {}

// Defined here, where Vterm is complete, because unique_ptr needs that to delete it.
TerminalEmulator::~TerminalEmulator() = default;

void TerminalEmulator::feed(std::string_view bytes) {
  // The parser keeps its state between calls, so an escape sequence may be split across two feeds.
  vterm_input_write(vterm_->vterm, bytes.data(), bytes.size());
  vterm_screen_flush_damage(vterm_->screen);
}

void TerminalEmulator::resize(TerminalSize size) {
  size_ = size;
  vterm_set_size(vterm_->vterm, size.rows, size.columns);
}

void TerminalEmulator::onReply(std::function<void(std::string_view)> replyHandler) {
  replyHandler_ = std::move(replyHandler);
}

TerminalCell TerminalEmulator::cell(int row, int column) const {
  TerminalCell result;
  VTermScreenCell raw{};
  if (row < 0 || row >= size_.rows || column < 0 || column >= size_.columns ||
      vterm_screen_get_cell(vterm_->screen, VTermPos{row, column}, &raw) == 0) {
    return result;
  }
  // libvterm marks the right half of a wide character with (uint32_t)-1.
  if (raw.chars[0] == static_cast<std::uint32_t>(-1)) {
    result.text = "";
  } else if (raw.chars[0] == 0) {
    result.text = " ";
  } else {
    // A cell holds a base character plus any combining marks. A full array has no terminating
    // zero, hence the bound.
    for (std::size_t i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) {
      appendUtf8(result.text, raw.chars[i]);
    }
  }
  result.foreground = colourOf(raw.fg, VTERM_COLOR_IS_DEFAULT_FG(&raw.fg));
  result.background = colourOf(raw.bg, VTERM_COLOR_IS_DEFAULT_BG(&raw.bg));
  result.bold = raw.attrs.bold != 0;
  result.underline = raw.attrs.underline != 0;
  result.blink = raw.attrs.blink != 0;
  result.reverse = raw.attrs.reverse != 0;
  return result;
}

std::string TerminalEmulator::textAt(int row, int column, int count) const {
  std::string text;
  // With 80 columns, column 78 and count 5 read only cells 78 and 79.
  for (int c = column; c < column + count && c < size_.columns; ++c) text += cell(row, c).text;
  return text;
}

std::string TerminalEmulator::rowText(int row) const { return textAt(row, 0, size_.columns); }

std::string TerminalEmulator::trimmedRowText(int row) const {
  std::string text = rowText(row);
  // On an all-blank row npos + 1 wraps to 0, so everything is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

bool TerminalEmulator::rowContains(int row, std::string_view text) const {
  return rowText(row).find(text) != std::string::npos;
}

bool TerminalEmulator::screenContains(std::string_view text) const {
  // Rows are searched separately, so text that wraps onto the next row is not found.
  for (int row = 0; row < size_.rows; ++row) {
    if (rowContains(row, text)) return true;
  }
  return false;
}

std::string TerminalEmulator::screenDump() const {
  std::vector<std::string> lines;
  for (int row = 0; row < size_.rows; ++row) lines.push_back(trimmedRowText(row));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string dump;
  for (std::size_t row = 0; row < lines.size(); ++row) {
    char number[24];
    // Only trailing rows were dropped, so the number is still the zero-based row that cell()
    // takes: row 3 prints "03|".
    std::snprintf(number, sizeof number, "%02zu|", row);
    dump += number + lines[row] + "\n";
  }
  return dump;
}

int TerminalEmulator::cursorRow() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_->vterm), &position);
  return position.row;
}

int TerminalEmulator::cursorColumn() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_->vterm), &position);
  return position.col;
}

}  // namespace support
