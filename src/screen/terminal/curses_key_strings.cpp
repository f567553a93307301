/*
 * Looks up a fixed table of terminfo key names in the entry of one terminal and pairs each string
 * found with its key, while the curses terminal that was current is put back on every return.
 */
#include "screen/terminal/curses_key_strings.h"

#include <curses.h>
#include <term.h>

namespace terminal {

namespace {

struct Capability {
  const char* name;
  Key key;
};

constexpr Capability KeyCapabilities[] = {
    {"kcuu1", Key::Up},     {"kcud1", Key::Down},     {"kcub1", Key::Left},  {"kcuf1", Key::Right},
    {"khome", Key::Home},   {"kend", Key::End},       {"kich1", Key::Insert}, {"kdch1", Key::Delete},
    {"kpp", Key::PageUp},   {"knp", Key::PageDown},   {"kf1", Key::F1},      {"kf2", Key::F2},
    {"kf3", Key::F3},       {"kf4", Key::F4},         {"kf5", Key::F5},      {"kf6", Key::F6},
    {"kf7", Key::F7},       {"kf8", Key::F8},         {"kf9", Key::F9},      {"kf10", Key::F10},
    {"kf11", Key::F11},     {"kf12", Key::F12},
};

}  // namespace

std::vector<KeyString> terminfoKeyStrings(const char* termName) {
  // setupterm replaces the current terminal; put back whatever was there before.
  TERMINAL* previous = cur_term;
  int status = 0;
  // With a status to fill in, setupterm returns an error instead of ending the program.
  if (setupterm(termName, -1, &status) != OK || status != 1) {
    if (cur_term != previous) del_curterm(set_curterm(previous));
    return {};
  }
  std::vector<KeyString> keyStrings;
  for (const Capability& capability : KeyCapabilities) {
    // tigetstr takes a non-const name in some ncurses versions.
    const char* value = tigetstr(const_cast<char*>(capability.name));
    // Null means the entry lacks the key, -1 that the name is no string capability; an empty
    // string would give the decoder nothing to match.
    if (value == nullptr || value == reinterpret_cast<const char*>(-1) || *value == '\0') continue;
    keyStrings.push_back({value, capability.key});
  }
  TERMINAL* loaded = set_curterm(previous);
  // The comparison keeps the caller's own terminal from being freed should setupterm have left it
  // current.
  if (loaded != previous) del_curterm(loaded);
  return keyStrings;
}

}  // namespace terminal
