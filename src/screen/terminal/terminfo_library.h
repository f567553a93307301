#pragma once

#include <curses.h>
#include <term.h>

namespace terminal {

// ncurses' terminfo functions, taken from its shared library when a terminal is first
// described: a run that drives no terminal (--set, --show) does not load it at start.
// ncurses' current terminal is read and set through setCurrent (set_curterm gives back the
// one it replaces), never through cur_term: a program linked with the library may hold
// the variable's only live copy. Includes term.h, whose macros name every capability:
// for the files that talk to ncurses only.
struct TerminfoLibrary {
  decltype(&::setupterm) setupTerm;
  decltype(&::set_curterm) setCurrent;
  decltype(&::del_curterm) release;
  decltype(&::termname) termName;
  decltype(&::tigetstr) text;
  decltype(&::tigetnum) number;
  decltype(&::tigetflag) flag;
  decltype(&::tparm) expand;
};

// The library, loaded on the first call; null when it cannot be loaded, which reads as
// a terminal that terminfo does not describe.
[[nodiscard]] const TerminfoLibrary* terminfoLibrary();

}  // namespace terminal
