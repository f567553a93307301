#include "screen/window_kit.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "screen/cell_screen.h"
#include "screen/pc_machine.h"

using pc::Cell;
using pc::CursorPosition;

// One open window. Only the top window of the stack may be written, moved to, or closed, so
// what each one saved beneath it is always still valid.
struct WindowRecord {
  int displayPage = 0;  // FramelessPage windows lie on page 0 too
  // Screen rectangle the window covers, frame included, and the first interior cell.
  int top = 0;
  int left = 0;
  int coveredRows = 0;
  int coveredColumns = 0;
  int interiorRow = 0;
  int interiorColumn = 0;
  int width = 0;
  int height = 0;
  Attribute textAttr = 0x07;
  bool cursorFollows = false;
  CursorPosition cursor{};  // window-relative
  CursorPosition cursorAtOpening{};
  std::unique_ptr<Cell[]> beneath;
};

namespace {

constexpr std::uint8_t TopLeft = 0xC9;
constexpr std::uint8_t TopRight = 0xBB;
constexpr std::uint8_t BottomLeft = 0xC8;
constexpr std::uint8_t BottomRight = 0xBC;
constexpr std::uint8_t Horizontal = 0xCD;
constexpr std::uint8_t Vertical = 0xBA;

// Where a hidden hardware cursor is parked: just below the screen, as PC window kits do,
// so that a later vid_setpos back onto the screen shows it again.
constexpr CursorPosition HiddenCursor{pc::ScreenRows, 0};

// The kit's state belongs to one machine; a newly attached machine starts with none of it.
struct KitState {
  std::uint64_t machineSerial = 0;
  // The open windows, bottom first; a handle is the address of its record, which does not
  // move while the window is open.
  std::vector<std::unique_ptr<WindowRecord>> windows;
  bool started = false;
  std::array<Cell, pc::ScreenRows * pc::ScreenColumns> startupCells{};
  CursorPosition startupCursor{};
  pc::CursorShape startupShape{};
  std::string failure;
};

KitState& kitState() {
  static KitState state;
  const std::uint64_t serial = pc::currentMachine().serialNumber();
  if (state.machineSerial != serial) {
    state.windows.clear();
    state.machineSerial = serial;
    state.started = false;
    state.failure.clear();
  }
  return state;
}

pc::CellScreen& screen() { return pc::currentMachine().screen(); }

// Ends the program when the handle is not an open window. This must stop where it is:
// the caller holds no window it could carry on with.
WindowRecord& requireWindow(WindowHandle handle, const char* call) {
  for (const std::unique_ptr<WindowRecord>& window : kitState().windows) {
    if (window.get() == handle) return *window;
  }
  const std::string message = std::string(call) + " called with a bad handle!!\n";
  pc::endProgramAtOnce(pc::ScreenFailureStatus, message.c_str());
}

bool isOnTop(const WindowRecord& window) {
  const auto& windows = kitState().windows;
  return !windows.empty() && windows.back().get() == &window;
}

bool insideInterior(const WindowRecord& window, int row, int col) {
  return row >= 0 && row < window.height && col >= 0 && col < window.width;
}

// Writes text on one interior row from (row, col), cut at the interior's right edge. Bytes
// go to the cells unchanged, so control characters show as their CP437 glyphs.
int putText(WindowRecord& window, int row, int col, const char* text, Attribute attr) {
  if (text == nullptr || !isOnTop(window) || !insideInterior(window, row, col)) return 0;
  const int screenRow = window.interiorRow + row;
  for (int column = col; column < window.width && *text != '\0'; ++column, ++text) {
    screen().setCell(screenRow, window.interiorColumn + column,
                     Cell{static_cast<std::uint8_t>(*text), attr});
  }
  return 1;
}

void moveHardwareCursorTo(const WindowRecord& window) {
  screen().setCursor(
      {window.interiorRow + window.cursor.row, window.interiorColumn + window.cursor.column});
}

void drawFrame(const WindowRecord& window, Attribute frameAttr) {
  pc::CellScreen& cells = screen();
  const int bottom = window.top + window.coveredRows - 1;
  const int right = window.left + window.coveredColumns - 1;
  cells.setCell(window.top, window.left, Cell{TopLeft, frameAttr});
  cells.setCell(window.top, right, Cell{TopRight, frameAttr});
  cells.setCell(bottom, window.left, Cell{BottomLeft, frameAttr});
  cells.setCell(bottom, right, Cell{BottomRight, frameAttr});
  for (int column = window.left + 1; column < right; ++column) {
    cells.setCell(window.top, column, Cell{Horizontal, frameAttr});
    cells.setCell(bottom, column, Cell{Horizontal, frameAttr});
  }
  for (int row = window.top + 1; row < bottom; ++row) {
    cells.setCell(row, window.left, Cell{Vertical, frameAttr});
    cells.setCell(row, right, Cell{Vertical, frameAttr});
  }
}

void saveBeneath(WindowRecord& window) {
  for (int row = 0; row < window.coveredRows; ++row) {
    for (int column = 0; column < window.coveredColumns; ++column) {
      window.beneath[static_cast<std::size_t>(row * window.coveredColumns + column)] =
          screen().cell(window.top + row, window.left + column);
    }
  }
}

void restoreBeneath(const WindowRecord& window) {
  for (int row = 0; row < window.coveredRows; ++row) {
    for (int column = 0; column < window.coveredColumns; ++column) {
      screen().setCell(
          window.top + row, window.left + column,
          window.beneath[static_cast<std::size_t>(row * window.coveredColumns + column)]);
    }
  }
}

bool fitsScreen(int top, int left, int rows, int columns) {
  return top >= 0 && left >= 0 && rows > 0 && columns > 0 && top + rows <= pc::ScreenRows &&
         left + columns <= pc::ScreenColumns;
}

// Makes room on the stack for one more window. Growing the stack is an allocation like the
// window's own, so running out of memory there refuses the window too, instead of throwing
// out of the kit.
bool roomForOneMore(std::vector<std::unique_ptr<WindowRecord>>& windows) {
  if (windows.size() < windows.capacity()) return true;
  try {
    windows.reserve(windows.size() * 2 + 4);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

WindowHandle refuse(KitState& state, std::string reason) {
  state.failure = std::move(reason);
  return nullptr;
}

}  // namespace

int wn_startup() {
  KitState& state = kitState();
  const pc::CellScreen& cells = screen();
  for (int row = 0; row < pc::ScreenRows; ++row) {
    for (int column = 0; column < pc::ScreenColumns; ++column) {
      state.startupCells[static_cast<std::size_t>(row * pc::ScreenColumns + column)] =
          cells.cell(row, column);
    }
  }
  state.startupCursor = cells.cursor();
  state.startupShape = cells.cursorShape();
  state.started = true;
  pc::currentMachine().console().beginFullScreen();
  return 1;
}

void wn_shutdown() {
  KitState& state = kitState();
  if (!state.started) return;
  // The whole screen comes back, so windows still open have nothing left to restore.
  state.windows.clear();
  pc::CellScreen& cells = screen();
  for (int row = 0; row < pc::ScreenRows; ++row) {
    for (int column = 0; column < pc::ScreenColumns; ++column) {
      cells.setCell(row, column,
                    state.startupCells[static_cast<std::size_t>(row * pc::ScreenColumns + column)]);
    }
  }
  cells.setCursor(state.startupCursor);
  cells.setCursorShape(state.startupShape);
  state.started = false;
  pc::currentMachine().console().endFullScreen();
}

void wn_retrace(int /*enable*/) {}

WindowHandle wn_create(int page, int row, int col, int width, int height, Attribute textAttr,
                       Attribute frameAttr) {
  KitState& state = kitState();
  if (page != 0 && page != FramelessPage) return refuse(state, "no such display page");
  const bool framed = page == 0;
  const int frameCells = framed ? 2 : 0;
  if (width < 1 || height < 1 || !fitsScreen(row, col, height + frameCells, width + frameCells)) {
    return refuse(state, "the window does not fit on the 80 x 25 screen");
  }
  if (auto problem = pc::currentMachine().console().displayProblem()) {
    return refuse(state, std::move(*problem));
  }

  std::unique_ptr<WindowRecord> window(new (std::nothrow) WindowRecord);
  if (!window) return refuse(state, "not enough memory for the window");
  window->coveredRows = height + frameCells;
  window->coveredColumns = width + frameCells;
  window->beneath.reset(new (
      std::nothrow) Cell[static_cast<std::size_t>(window->coveredRows * window->coveredColumns)]);
  if (!window->beneath || !roomForOneMore(state.windows)) {
    return refuse(state, "not enough memory for the window");
  }

  window->top = row;
  window->left = col;
  window->interiorRow = row + frameCells / 2;
  window->interiorColumn = col + frameCells / 2;
  window->width = width;
  window->height = height;
  window->textAttr = textAttr;
  pc::CellScreen& cells = screen();
  window->cursorAtOpening = cells.cursor();
  saveBeneath(*window);

  if (framed) drawFrame(*window, frameAttr);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      cells.setCell(window->interiorRow + r, window->interiorColumn + c, Cell{' ', textAttr});
    }
  }
  cells.setCursor(HiddenCursor);

  state.windows.push_back(std::move(window));
  state.failure.clear();
  return state.windows.back().get();
}

// Closing any window but the top one is refused: the windows above it saved cells that
// this window drew, and putting its own saved cells back would show through them.
int wn_close(WindowHandle handle) {
  WindowRecord& window = requireWindow(handle, "wn_close");
  if (!isOnTop(window)) return 0;
  restoreBeneath(window);
  screen().setCursor(window.cursorAtOpening);
  kitState().windows.pop_back();
  return 1;
}

int wn_puts(WindowHandle handle, int row, int col, const char* text) {
  WindowRecord& window = requireWindow(handle, "wn_puts");
  return putText(window, row, col, text, window.textAttr);
}

int wn_putsa(WindowHandle handle, int row, int col, const char* text, Attribute attr) {
  return putText(requireWindow(handle, "wn_putsa"), row, col, text, attr);
}

int wn_putca(WindowHandle handle, int row, int col, char character, Attribute attr) {
  WindowRecord& window = requireWindow(handle, "wn_putca");
  if (!isOnTop(window) || !insideInterior(window, row, col)) return 0;
  screen().setCell(window.interiorRow + row, window.interiorColumn + col,
                   Cell{static_cast<std::uint8_t>(character), attr});
  return 1;
}

int wn_locate(WindowHandle handle, int row, int col) {
  WindowRecord& window = requireWindow(handle, "wn_locate");
  if (!isOnTop(window) || !insideInterior(window, row, col)) return 0;
  window.cursor = {row, col};
  if (window.cursorFollows) moveHardwareCursorTo(window);
  return 1;
}

int wn_sync(WindowHandle handle, int follow) {
  WindowRecord& window = requireWindow(handle, "wn_sync");
  window.cursorFollows = follow != 0;
  if (window.cursorFollows && isOnTop(window)) moveHardwareCursorTo(window);
  return 1;
}

// Raising a covered window would need the windows above it to give up cells they saved;
// this kit keeps strict stack order instead, so only the top window is "in front".
int wn_activate(WindowHandle handle) {
  return isOnTop(requireWindow(handle, "wn_activate")) ? 1 : 0;
}

Attribute wn_textattr(WindowHandle handle) { return requireWindow(handle, "wn_textattr").textAttr; }

int wn_page(WindowHandle handle) { return requireWindow(handle, "wn_page").displayPage; }

int wn_cursorfollows(WindowHandle handle) {
  return requireWindow(handle, "wn_cursorfollows").cursorFollows ? 1 : 0;
}

std::string wn_failure() { return kitState().failure; }

// Only display page 0 exists; calls on other pages are ignored.
void vid_setpos(int page, int row, int col) {
  if (page != 0) return;
  screen().setCursor({row, col});
}

// As the BIOS does, the copies run on in screen order past the end of the row and stop at
// the end of the screen. A hidden cursor writes nothing.
void vid_repchar(int page, std::uint8_t character, Attribute attr, int count) {
  if (page != 0) return;
  pc::CellScreen& cells = screen();
  if (!cells.cursorVisible()) return;
  const int start = cells.cursor().row * pc::ScreenColumns + cells.cursor().column;
  const int end = std::min(start + std::max(count, 0), pc::ScreenRows * pc::ScreenColumns);
  for (int index = start; index < end; ++index) {
    cells.setCell(index / pc::ScreenColumns, index % pc::ScreenColumns, Cell{character, attr});
  }
}
