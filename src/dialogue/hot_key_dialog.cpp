#include "dialogue/hot_key_dialog.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "config/hot_key_name.h"
#include "screen/bios.h"
#include "screen/pc_keys.h"
#include "screen/pc_types.h"
#include "screen/window_kit.h"

namespace dialogue {
namespace {

// Only Ctrl and Alt take part in a hot key; Shift, the lock states and Insert do not.
constexpr std::uint8_t HotKeyShiftBits = pc::CtrlFlag | pc::AltFlag;

// The dialog's framed window: frame on screen rows 6-17 and columns 10-64.
constexpr int DialogPage = 0;
constexpr int DialogRow = 6;
constexpr int DialogColumn = 10;
constexpr int DialogWidth = 53;
constexpr int DialogHeight = 10;

// Window rows and columns of the texts.
constexpr int TextColumn = 3;
constexpr int CurrentKeyRow = 2;
constexpr int CurrentKeyNameColumn = 36;
constexpr int ChoiceRow = 7;
constexpr int ChoiceNameColumn = 22;
constexpr int ChoiceExitColumn = 30;

// The stored name is shown with at most this many characters.
constexpr std::size_t ShownNameLength = 6;

constexpr const char* CurrentKeyText = "          The current Hot Key is ";
constexpr const char* ChangeText1 = "If you wish to change it, hold down CTRL or ALT";
constexpr const char* ChangeText2 = "key and press a letter for the new Hot-Key.";
constexpr const char* UnchangedText = "Press ESC to leave a current Hot-Key unchanged.";
// As wide as UnchangedText, the longest line row 7 ever holds.
constexpr const char* ChoiceRowBlank = "                                               ";
constexpr const char* SelectedText = "You have selected ";
constexpr const char* ExitText = "Press ESC to EXIT";

// hotKeyName up to its first 0 byte, never beyond limit bytes.
std::string nameText(const config::ConfigRecord& record, std::size_t limit) {
  const auto* begin = record.hotKeyName.begin();
  const auto* end = begin + std::min(limit, record.hotKeyName.size());
  return std::string(begin, std::find(begin, end, std::uint8_t{0}));
}

// Shows the stored name, cut at six characters, and from then on leaves a space in byte 6
// whatever it held: the record is written back with it.
void showOpeningTexts(WindowHandle window, config::ConfigRecord& record, Attribute highlightAttr) {
  wn_puts(window, CurrentKeyRow, TextColumn, CurrentKeyText);
  wn_putsa(window, CurrentKeyRow, CurrentKeyNameColumn, nameText(record, ShownNameLength).c_str(),
           highlightAttr);
  record.hotKeyName[ShownNameLength] = ' ';
  wn_puts(window, 4, TextColumn, ChangeText1);
  wn_puts(window, 5, TextColumn, ChangeText2);
  wn_puts(window, ChoiceRow, TextColumn, UnchangedText);
}

void showChoice(WindowHandle window, const config::ConfigRecord& record, Attribute highlightAttr) {
  wn_puts(window, ChoiceRow, TextColumn, ChoiceRowBlank);
  wn_puts(window, ChoiceRow, TextColumn, SelectedText);
  wn_putsa(window, ChoiceRow, ChoiceNameColumn, nameText(record, record.hotKeyName.size()).c_str(),
           highlightAttr);
  wn_puts(window, ChoiceRow, ChoiceExitColumn, ExitText);
}

}  // namespace

KeyAndShift readKeyAndShift(char* prefix) {
  // The dialog reads keys, not text: a character sent for Alt with a key is that key.
  const KeyCode code = bios::readRawKey();
  // Read right after the key is taken: the flags of that moment decide the prefix.
  const auto shiftMask = static_cast<std::uint8_t>(bios::shiftFlags() & HotKeyShiftBits);
  const char* chosen = config::hotKeyPrefix(shiftMask);
  std::memcpy(prefix, chosen, std::strlen(chosen) + 1);
  return {pc::characterOf(code), pc::scanCodeOf(code), shiftMask};
}

bool chooseHotKey(config::ConfigRecord& record, const ColourScheme& scheme) {
  WindowHandle window = wn_create(DialogPage, DialogRow, DialogColumn, DialogWidth, DialogHeight,
                                  scheme.dialogAttr, scheme.dialogAttr);
  if (window == nullptr) return false;

  showOpeningTexts(window, record, scheme.highlightAttr);

  // The prefix read with the key is the one its mask names; the choice carries it too.
  char prefix[8];
  // Every combination of the keyboard, where the console can give them all.
  const bios::ScanCodeKeys allKeys;
  for (;;) {
    const KeyAndShift key = readKeyAndShift(prefix);
    // By character, before any lookup: Ctrl+[ gives 27 too and so ends the dialog.
    if (key.character == pc::keys::EscapeChar) break;
    const auto choice = config::hotKeyChoiceFor(key.scanCode, key.shiftMask);
    if (!choice) continue;  // not a key that can be a hot key: no sign, keep waiting
    config::applyHotKey(record, *choice);
    showChoice(window, record, scheme.highlightAttr);
  }

  wn_close(window);
  return true;
}

}  // namespace dialogue
