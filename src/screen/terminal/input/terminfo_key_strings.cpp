/*
 * Walks a fixed table of terminfo capability names, asks the entry for the text of each, and pairs
 * what it finds with the key it stands for.
 */
#include "screen/terminal/input/terminfo_key_strings.h"

#include <string>
#include <utility>

namespace terminal {

namespace {

struct Capability {
  const char* name;
  Key key;
};

constexpr Capability KeyCapabilities[] = {
    {"kcuu1", Key::Up},   {"kcud1", Key::Down},   {"kcub1", Key::Left},   {"kcuf1", Key::Right},
    {"khome", Key::Home}, {"kend", Key::End},     {"kich1", Key::Insert}, {"kdch1", Key::Delete},
    {"kpp", Key::PageUp}, {"knp", Key::PageDown}, {"kf1", Key::F1},       {"kf2", Key::F2},
    {"kf3", Key::F3},     {"kf4", Key::F4},       {"kf5", Key::F5},       {"kf6", Key::F6},
    {"kf7", Key::F7},     {"kf8", Key::F8},       {"kf9", Key::F9},       {"kf10", Key::F10},
    {"kf11", Key::F11},   {"kf12", Key::F12},
};

}  // namespace

std::vector<KeyString> terminfoKeyStrings(const TerminfoEntry& entry) {
  std::vector<KeyString> keyStrings;
  for (const Capability& capability : KeyCapabilities) {
    std::string value = entry.text(capability.name);
    // A capability with empty text gives no pair, as an empty string is a prefix of any input. The
    // rest keep the table's order.
    if (!value.empty()) keyStrings.push_back({std::move(value), capability.key});
  }
  return keyStrings;
}

}  // namespace terminal
