/* The benchmark's reference: the smallest ordinary curses program that draws the same
 * screen as the kit demo (a full-screen double-line frame in cyan on blue, three header
 * lines, a separator, a 30-cell field) and edits the field the same way. It uses the curses
 * layer as its documentation suggests and nothing more, so its figures show what the
 * curses layer costs.
 *
 *   ncurses_peer [--hidden]     printable keys fill the field; Escape ends. */

#include <locale.h>
#include <string.h>

#define NCURSES_WIDECHAR 1
#include <curses.h>

enum { FieldRow = 6, FieldColumn = 46, FieldWidth = 30 };

static void drawScreen(void) {
  bkgd(COLOR_PAIR(1));
  erase();
  attron(COLOR_PAIR(1));
  /* The frame of a 78 x 23 interior at (0, 0): rows 0 and 24, columns 0 and 79. */
  border_set(WACS_D_VLINE, WACS_D_VLINE, WACS_D_HLINE, WACS_D_HLINE, WACS_D_ULCORNER,
             WACS_D_URCORNER, WACS_D_LLCORNER, WACS_D_LRCORNER);
  mvaddstr(1, 2, "Window kit demonstration");
  mvaddstr(2, 2, "Type into the field below; Escape ends.");
  mvaddstr(3, 2, "Each typed key sends only the cells it changes.");
  mvhline_set(4, 1, WACS_HLINE, 78);
  mvaddstr(FieldRow, 2, "Text to be typed:");
  attron(COLOR_PAIR(2));
  for (int i = 0; i < FieldWidth; ++i) mvaddch(FieldRow, FieldColumn + i, '_');
  attroff(COLOR_PAIR(2));
  move(FieldRow, FieldColumn);
  refresh();
}

int main(int argc, char** argv) {
  const int hidden = argc > 1 && strcmp(argv[1], "--hidden") == 0;
  setlocale(LC_ALL, "");
  initscr();
  raw();
  noecho();
  keypad(stdscr, TRUE);
  if (has_colors()) {
    start_color();
    init_pair(1, COLOR_CYAN, COLOR_BLUE);
    init_pair(2, COLOR_BLACK, COLOR_WHITE);
  }
  drawScreen();

  int used = 0;
  for (;;) {
    const int key = getch();
    if (key == 27) break;
    if (key >= ' ' && key < 127 && used < FieldWidth) {
      attron(COLOR_PAIR(2));
      mvaddch(FieldRow, FieldColumn + used, hidden ? '_' : (chtype)key);
      attroff(COLOR_PAIR(2));
      ++used;
      move(FieldRow, FieldColumn + used);
      refresh();
    } else {
      beep();
    }
  }
  endwin();
  return 0;
}
