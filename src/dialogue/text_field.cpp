#include "dialogue/text_field.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/ascii.h"
#include "screen/bios.h"
#include "screen/pc_keys.h"

namespace {

void* defaultAllocate(std::size_t bytes) { return std::malloc(bytes); }
void defaultRelease(void* block) { std::free(block); }

dialogue::PictureHeap pictureHeap{defaultAllocate, defaultRelease};

// The edit line is a fixed area: 79 cells and a NUL, so a field never needs the heap for it.
constexpr int MaxCells = 79;
constexpr int EditLineBytes = MaxCells + 1;

constexpr std::uint8_t MonochromeVideoMode = 7;
constexpr std::uint8_t BellCharacter = 7;

constexpr int HelpRow = 24;
constexpr int HelpMaxLength = 80;
constexpr Attribute HelpAttr = 0x70;
constexpr Attribute HelpFrameAttr = 0x07;

struct ScanLines {
  std::uint8_t first;
  std::uint8_t last;
};

struct CursorShapes {
  ScanLines editing;
  ScanLines full;
  ScanLines normal;
};

constexpr CursorShapes MonochromeShapes{{7, 13}, {0, 7}, {12, 13}};
constexpr CursorShapes ColourShapes{{4, 7}, {0, 4}, {6, 7}};

// What the key table decides for one keystroke.
enum class Step {
  Loop,            // wait for the next key, cursor shape unchanged
  Restart,         // set the editing cursor, then wait for the next key
  CharacterStage,  // let the character stage judge the key
  Finish,          // the field is done
};

// One editing run of a field: everything wns_gedit needs between keystrokes.
struct EditRun {
  WindowHandle window;
  int row;
  int fieldColumn;  // window column of cell 0, just after the prompt
  const char* picture;
  char fill;
  Attribute attr;
  const char* help;
  bool isHidden;
  int width;
  CursorShapes shapes;
  int index = 0;                  // cursor cell, 0 to width; width means the field is full
  char line[EditLineBytes] = {};  // the cells as edited, empty ones holding the fill
  KeyCode key = 0;                // the key being handled and its character byte
  std::uint8_t character = 0;
  bool fieldWasFull = false;  // whether the field was full when the key was read
  int result = 0;
};

void setShape(ScanLines lines) { bios::setCursorShape(lines.first, lines.last); }

// What a cell shows: the hidden form never lets a typed character reach the screen.
char shownCharacter(const EditRun& run, int cell) {
  return run.isHidden ? run.fill : run.line[cell];
}

void drawCell(const EditRun& run, int cell) {
  wn_putca(run.window, run.row, run.fieldColumn + cell, shownCharacter(run, cell), run.attr);
}

void drawLine(const EditRun& run) {
  char shown[EditLineBytes];
  for (int cell = 0; cell < run.width; ++cell) shown[cell] = shownCharacter(run, cell);
  shown[run.width] = '\0';
  wn_putsa(run.window, run.row, run.fieldColumn, shown, run.attr);
}

void drawCellsFrom(const EditRun& run, int first) {
  for (int cell = first; cell < run.width; ++cell) drawCell(run, cell);
}

// The bell also throws away whatever the user typed ahead, so a refused key cannot be
// followed by keystrokes that were meant for a field in a different state.
void soundBell() {
  bios::teletype(BellCharacter);
  while (bios::keyWaiting()) static_cast<void>(bios::readKey());
}

using config::ascii::isPrintable;

// The character a cell of this picture letter stores for the typed one, or 0 if it refuses it.
std::uint8_t acceptedCharacter(char letter, std::uint8_t character) {
  switch (letter) {
    case 'T':
      return isPrintable(character) ? character : 0;
    case 'U':
      if (!isPrintable(character)) return 0;
      return config::ascii::toUpper(character);
    case 'L':
      if (!isPrintable(character)) return 0;
      return config::ascii::toLower(character);
    case 'A':
      return character;
    default:
      return 0;
  }
}

// The help line covers the bottom row while any key is read; that key is not input.
void showHelp(const EditRun& run) {
  if (run.help == nullptr) return;
  const std::size_t length = std::strlen(run.help);
  if (length == 0 || length > HelpMaxLength) return;
  WindowHandle helpWindow =
      wn_create(FramelessPage, HelpRow, 0, static_cast<int>(length), 1, HelpAttr, HelpFrameAttr);
  if (helpWindow == nullptr) return;
  wn_puts(helpWindow, 0, 0, run.help);
  static_cast<void>(bios::readKey());
  wn_close(helpWindow);
}

Step rightKey(EditRun& run) {
  if (run.fieldWasFull) return Step::CharacterStage;
  ++run.index;
  return Step::Loop;
}

Step deleteKey(EditRun& run) {
  if (run.fieldWasFull) run.index = run.width - 1;
  for (int cell = run.index; cell < run.width - 1; ++cell) run.line[cell] = run.line[cell + 1];
  run.line[run.width - 1] = run.fill;
  drawCellsFrom(run, run.index);
  return Step::Restart;
}

// Insert opens a space (not the fill character) at the cursor, pushing the rest right and
// losing the last cell's character.
Step insertKey(EditRun& run) {
  if (run.fieldWasFull) run.index = run.width - 1;
  for (int cell = run.width - 1; cell > run.index; --cell) {
    run.line[cell] = run.line[cell - 1];
    drawCell(run, cell);
  }
  run.line[run.index] = ' ';
  drawCell(run, run.index);
  return Step::Loop;
}

Step backKey(EditRun& run) {
  if (run.index == 0) return Step::Loop;
  --run.index;
  if (run.character == pc::keys::BackspaceChar) {
    run.line[run.index] = run.fill;
    drawCell(run, run.index);
  }
  run.character = 0;
  return Step::CharacterStage;
}

bool isLeavingKey(KeyCode key) {
  return key == pc::keys::Tab || key == pc::keys::ShiftTab || key == pc::keys::Up ||
         key == pc::keys::Down;
}

// The key table, tested from the top; the first row that matches acts.
Step keyTable(EditRun& run) {
  const KeyCode key = run.key;
  if (key == pc::keys::F1) {
    showHelp(run);
    return Step::Loop;
  }
  if (key == pc::keys::Right) return rightKey(run);
  if (key == pc::keys::Home) {
    run.index = 0;
    return Step::Restart;
  }
  if (key == pc::keys::End) {
    run.index = run.width - 1;
    return Step::Loop;
  }
  if (key == pc::keys::Delete) return deleteKey(run);
  if (key == pc::keys::Insert) return insertKey(run);
  if (run.character == pc::keys::EnterChar || run.character == pc::keys::EscapeChar) {
    run.result = run.character;
    return Step::Finish;
  }
  if (isLeavingKey(key)) {
    run.result = key;
    return Step::Finish;
  }
  if (run.character == pc::keys::BackspaceChar || key == pc::keys::Left) return backKey(run);
  return Step::CharacterStage;
}

Step characterStage(EditRun& run) {
  if (run.fieldWasFull && run.character != 0) {
    setShape(run.shapes.full);
    soundBell();
    return Step::Loop;
  }
  setShape(run.shapes.editing);
  if (run.character == 0) return Step::Loop;
  const std::uint8_t stored = acceptedCharacter(run.picture[run.index], run.character);
  if (stored == 0) {
    soundBell();
    return Step::Loop;
  }
  run.line[run.index] = static_cast<char>(stored);
  drawCell(run, run.index);
  ++run.index;
  return Step::Loop;
}

void locateCursor(const EditRun& run) {
  const int cell = run.index == run.width ? run.width - 1 : run.index;
  wn_locate(run.window, run.row, run.fieldColumn + cell);
}

void editLoop(EditRun& run) {
  Step step = Step::Restart;
  for (;;) {
    if (step == Step::Restart) setShape(run.shapes.editing);
    locateCursor(run);
    run.key = bios::readKey();
    run.character = pc::characterOf(run.key);
    run.fieldWasFull = run.index == run.width;
    step = keyTable(run);
    if (step == Step::CharacterStage) step = characterStage(run);
    if (step == Step::Finish) return;
  }
}

// A space in the initial content shows as an empty cell; what lies beyond the width is ignored.
void takeInitialContent(EditRun& run, const char* buffer) {
  if (buffer[0] == '\0') return;
  for (int cell = 0; cell < run.width && buffer[cell] != '\0'; ++cell)
    run.line[cell] = buffer[cell] == ' ' ? run.fill : buffer[cell];
  drawLine(run);
}

void handBack(EditRun& run, char* buffer) {
  for (int cell = 0; cell < run.width; ++cell)
    if (run.line[cell] == run.fill) run.line[cell] = ' ';
  std::memcpy(buffer, run.line, static_cast<std::size_t>(run.width) + 1);
}

int editField(int mode, WindowHandle window, int row, int col, const char* prompt, Attribute attr,
              char fill, int width, char* buffer, const char* help, bool isHidden) {
  if (mode != FieldModeEditNow) return 0;  // mode 1 (forms) is not supported; buffer untouched
  if (width < 1 || width > MaxCells) {
    buffer[0] = '\0';
    return 0;
  }
  // The picture is the field's one heap block; the heap is read once so that the block
  // goes back where it came from.
  const dialogue::PictureHeap heap = pictureHeap;
  auto* picture = static_cast<char*>(heap.allocate(static_cast<std::size_t>(width) + 2));
  if (picture == nullptr) {
    buffer[0] = '\0';
    return 0;
  }
  std::memset(picture, 'T', static_cast<std::size_t>(width));
  picture[width] = '\0';
  const int result =
      wns_gedit(window, row, col, prompt, picture, fill, attr, buffer, help, isHidden);
  heap.release(picture);
  if (result == 0) buffer[0] = '\0';
  return result;
}

}  // namespace

int wns_gedit(WindowHandle window, int row, int col, const char* prompt, const char* picture,
              char fill, Attribute attr, char* buffer, const char* help, bool hidden) {
  const std::size_t cells = picture == nullptr ? 0 : std::strlen(picture);
  if (cells == 0 || cells > MaxCells) return 0;
  const CursorShapes shapes =
      bios::videoMode() == MonochromeVideoMode ? MonochromeShapes : ColourShapes;
  if (wn_activate(window) == 0) return 0;

  const int savedFollow = wn_cursorfollows(window);
  const int page = wn_page(window);
  const pc::CursorPosition savedCursor = bios::cursorPosition(page);
  wn_sync(window, 1);

  const char* shownPrompt = prompt == nullptr ? "" : prompt;
  wn_putsa(window, row, col, shownPrompt, wn_textattr(window));
  EditRun run{window,  row,    col + static_cast<int>(std::strlen(shownPrompt)),
              picture, fill,   attr,
              help,    hidden, static_cast<int>(cells),
              shapes};
  std::memset(run.line, fill, cells);
  run.line[cells] = '\0';
  drawLine(run);
  takeInitialContent(run, buffer);

  editLoop(run);

  handBack(run, buffer);
  // A hidden field's text is a secret: only the caller's buffer may keep it.
  if (hidden) ::explicit_bzero(run.line, sizeof run.line);
  wn_sync(window, savedFollow);
  bios::setCursorPosition(page, savedCursor.row, savedCursor.column);
  setShape(shapes.normal);
  return run.result;
}

int wn_gtext(int mode, const void* /*form*/, int /*index*/, WindowHandle window, int row, int col,
             const char* prompt, Attribute attr, char fill, int width, char* buffer,
             const char* help, const char* /*extra*/) {
  return editField(mode, window, row, col, prompt, attr, fill, width, buffer, help, false);
}

int wn_ghidden(int mode, const void* /*form*/, int /*index*/, WindowHandle window, int row, int col,
               const char* prompt, Attribute attr, char fill, int width, char* buffer,
               const char* help, const char* /*extra*/) {
  return editField(mode, window, row, col, prompt, attr, fill, width, buffer, help, true);
}

namespace dialogue {

PictureHeap setPictureHeap(PictureHeap heap) {
  const PictureHeap previous = pictureHeap;
  if (heap.allocate == nullptr || heap.release == nullptr) heap = {defaultAllocate, defaultRelease};
  pictureHeap = heap;
  return previous;
}

}  // namespace dialogue
