#include "screen/terminal/input/pc_keyboard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/key_scan_table.h"
#include "screen/pc_keys.h"
#include "screen/terminal/input/key_decoder.h"
#include "screen/terminal/input/terminal_probe.h"

namespace terminal {
namespace {

KeyEvent key(Key k) { return {k, 0, false, false, false}; }
KeyEvent ch(char32_t c) { return {Key::Character, c, false, false, false}; }
KeyEvent with(KeyEvent e, bool shift, bool ctrl, bool alt) {
  e.shift = shift;
  e.ctrl = ctrl;
  e.alt = alt;
  return e;
}
KeyEvent shift(KeyEvent e) { return with(e, true, e.ctrl, e.alt); }
KeyEvent ctrl(KeyEvent e) { return with(e, e.shift, true, e.alt); }
KeyEvent alt(KeyEvent e) { return with(e, e.shift, e.ctrl, true); }
KeyEvent keypad(KeyEvent e) {
  e.keypad = true;
  return e;
}
KeyEvent kp(char c) { return keypad(ch(static_cast<unsigned char>(c))); }

// key code / shift flags, and "|" the reading as Alt with a key where there is one.
std::string hex(const pc::KeyStroke& stroke) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X/%u", stroke.code, stroke.shiftFlags);
  std::string shown = text;
  if (stroke.eighthBitAlt) {
    std::snprintf(text, sizeof text, "|%04X/%u", stroke.eighthBitAlt->code,
                  stroke.eighthBitAlt->shiftFlags);
    shown += text;
  }
  return shown;
}

// A character that may be Alt with a key, sent with the eighth bit set.
KeyEvent eighth(char32_t c) {
  KeyEvent e = ch(c);
  e.mayBeEighthBitAlt = true;
  return e;
}

struct Case {
  const char* name;
  KeyEvent event;
  KeyCode code;
  std::uint8_t shiftFlags;
};

TEST(PcKeyboardTest, KeyCodesAndShiftFlags) {
  const std::vector<Case> cases = {
      {"letter", ch('a'), 0x1E61, 0},
      {"capital letter holds Shift", ch('A'), 0x1E41, pc::LeftShiftFlag},
      {"kitty's Shift with the unshifted letter", shift(ch('a')), 0x1E41, pc::LeftShiftFlag},
      {"modifyOtherKeys' Shift+A", shift(ch('A')), 0x1E41, pc::LeftShiftFlag},
      {"shifted symbol takes its key's scan code", ch('!'), 0x0221, pc::LeftShiftFlag},
      {"plus on the equals key", ch('+'), 0x0D2B, pc::LeftShiftFlag},
      {"semicolon", ch(';'), 0x273B, 0},
      {"colon", ch(':'), 0x273A, pc::LeftShiftFlag},
      {"double quote", ch('"'), 0x2822, pc::LeftShiftFlag},
      {"tilde", ch('~'), 0x297E, pc::LeftShiftFlag},
      {"space", ch(' '), 0x3920, 0},
      {"Ctrl+A", ctrl(ch('a')), 0x1E01, pc::CtrlFlag},
      {"Ctrl+Shift+A", ctrl(shift(ch('a'))), 0x1E01, pc::CtrlFlag | pc::LeftShiftFlag},
      {"Ctrl+Z", ctrl(ch('z')), 0x2C1A, pc::CtrlFlag},
      {"Ctrl+[", ctrl(ch('[')), 0x1A1B, pc::CtrlFlag},
      {"Ctrl+H on its own key", ctrl(ch('h')), 0x2308, pc::CtrlFlag},
      {"Ctrl+I on its own key", ctrl(ch('i')), 0x1709, pc::CtrlFlag},
      {"Ctrl+M on its own key", ctrl(ch('m')), 0x320D, pc::CtrlFlag},
      {"Ctrl+backslash", ctrl(ch('\\')), 0x2B1C, pc::CtrlFlag},
      {"Ctrl+]", ctrl(ch(']')), 0x1B1D, pc::CtrlFlag},
      {"Ctrl+6", ctrl(ch('6')), 0x071E, pc::CtrlFlag},
      {"Ctrl+-", ctrl(ch('-')), 0x0C1F, pc::CtrlFlag},
      {"Ctrl+2", ctrl(ch('2')), 0x0300, pc::CtrlFlag},
      {"Ctrl+1 has no control character", ctrl(ch('1')), 0x0200, pc::CtrlFlag},
      {"Ctrl+comma", ctrl(ch(',')), 0x3300, pc::CtrlFlag},
      {"Ctrl+Space", ctrl(ch(' ')), 0x3900, pc::CtrlFlag},
      {"Alt+1 keeps the digit's scan code", alt(ch('1')), 0x0200, pc::AltFlag},
      {"Alt+Q", alt(ch('q')), 0x1000, pc::AltFlag},
      {"Alt+Shift+Q", alt(ch('Q')), 0x1000, pc::AltFlag | pc::LeftShiftFlag},
      {"Ctrl+Alt+A", ctrl(alt(ch('a'))), 0x1E00, pc::CtrlFlag | pc::AltFlag},
      {"Enter", key(Key::Enter), pc::keys::Enter, 0},
      {"Ctrl+Enter gives line feed", ctrl(key(Key::Enter)), 0x1C0A, pc::CtrlFlag},
      {"Escape", key(Key::Escape), pc::keys::Escape, 0},
      {"Ctrl+Escape still ends a field", ctrl(key(Key::Escape)), pc::keys::Escape, pc::CtrlFlag},
      {"Alt+Escape", alt(key(Key::Escape)), 0x0100, pc::AltFlag},
      {"Tab", key(Key::Tab), pc::keys::Tab, 0},
      {"Shift-Tab", shift(key(Key::Tab)), pc::keys::ShiftTab, pc::LeftShiftFlag},
      {"Ctrl+Tab is no Shift-Tab", ctrl(key(Key::Tab)), 0x9400, pc::CtrlFlag},
      {"Backspace", key(Key::Backspace), pc::keys::Backspace, 0},
      {"Ctrl+Backspace", ctrl(key(Key::Backspace)), 0x0E7F, pc::CtrlFlag},
      {"F1", key(Key::F1), pc::keys::F1, 0},
      {"F10", key(Key::F10), 0x4400, 0},
      {"F11", key(Key::F11), 0x8500, 0},
      {"F12", key(Key::F12), 0x8600, 0},
      {"Home", key(Key::Home), pc::keys::Home, 0},
      {"Up", key(Key::Up), pc::keys::Up, 0},
      {"PgUp", key(Key::PageUp), pc::keys::PageUp, 0},
      {"Left", key(Key::Left), pc::keys::Left, 0},
      {"Right", key(Key::Right), pc::keys::Right, 0},
      {"End", key(Key::End), pc::keys::End, 0},
      {"Down", key(Key::Down), pc::keys::Down, 0},
      {"PgDn", key(Key::PageDown), pc::keys::PageDown, 0},
      {"Insert", key(Key::Insert), pc::keys::Insert, 0},
      {"Delete", key(Key::Delete), pc::keys::Delete, 0},
      {"Latin-1 character", ch(0xF1), 0x00F1, 0},
      {"first Latin-1 code", ch(0x80), 0x0080, 0},
      {"Alt with a Latin-1 character", alt(ch(0xF1)), 0x0000, pc::AltFlag},
      {"beyond Latin-1 is above 0x7E too", ch(0x20AC), 0x00FF, 0},
      {"Alt beyond Latin-1", alt(ch(0x20AC)), 0x0000, pc::AltFlag},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex(pcKeyStroke(c.event)), hex({c.code, c.shiftFlags}));
  }
}

// The enhanced keyboard's BIOS gives the cursor, editing and function keys codes of their
// own with Shift, Ctrl and Alt, so that a field that does not know them ignores them.
TEST(PcKeyboardTest, ModifiedSpecialKeysTakeTheEnhancedKeyboardsCodes) {
  struct Row {
    Key key;
    KeyCode withShift;
    KeyCode withCtrl;
    KeyCode withAlt;
  };
  const Row rows[] = {
      {Key::Left, pc::keys::Left, 0x7300, 0x9B00},
      {Key::Right, pc::keys::Right, 0x7400, 0x9D00},
      {Key::Up, pc::keys::Up, 0x8D00, 0x9800},
      {Key::Down, pc::keys::Down, 0x9100, 0xA000},
      {Key::Home, pc::keys::Home, 0x7700, 0x9700},
      {Key::End, pc::keys::End, 0x7500, 0x9F00},
      {Key::PageUp, pc::keys::PageUp, 0x8400, 0x9900},
      {Key::PageDown, pc::keys::PageDown, 0x7600, 0xA100},
      {Key::Insert, pc::keys::Insert, 0x9200, 0xA200},
      {Key::Delete, pc::keys::Delete, 0x9300, 0xA300},
      {Key::Begin, pc::keys::Begin, 0x8F00, pc::keys::Begin},
      {Key::Tab, pc::keys::ShiftTab, 0x9400, 0xA500},
      {Key::F1, 0x5400, 0x5E00, 0x6800},
      {Key::F2, 0x5500, 0x5F00, 0x6900},
      {Key::F10, 0x5D00, 0x6700, 0x7100},
      {Key::F11, 0x8700, 0x8900, 0x8B00},
      {Key::F12, 0x8800, 0x8A00, 0x8C00},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(hex(pcKeyStroke(key(row.key))));
    EXPECT_EQ(hex(pcKeyStroke(shift(key(row.key)))), hex({row.withShift, pc::LeftShiftFlag}));
    EXPECT_EQ(hex(pcKeyStroke(ctrl(key(row.key)))), hex({row.withCtrl, pc::CtrlFlag}));
    EXPECT_EQ(hex(pcKeyStroke(alt(key(row.key)))), hex({row.withAlt, pc::AltFlag}));
    // Alt goes before Ctrl, and Ctrl before Shift, as the BIOS tests them.
    EXPECT_EQ(pcKeyStroke(ctrl(alt(key(row.key)))).code, row.withAlt);
    EXPECT_EQ(pcKeyStroke(shift(ctrl(key(row.key)))).code, row.withCtrl);
  }
}

// The same character as typed text for a field and as Alt with a key for the dialog,
// where the terminal may have sent it for that key; a character of no such key has
// no second reading.
TEST(PcKeyboardTest, EighthBitCharactersAlsoReadAsAltWithTheirKey) {
  const std::vector<std::pair<KeyEvent, std::string>> cases = {
      {eighth(0xF1), "00F1/0|1000/8"},       // ñ: Alt+Q
      {eighth(0xD1), "00D1/0|1000/10"},      // Ñ: Alt+Shift+Q
      {eighth(0xE9), "00E9/0|1700/8"},       // é: Alt+I
      {eighth(0xE4), "00E4/0|2000/8"},       // ä: Alt+D
      {eighth(0xFC), "00FC/0|2B00/10"},      // ü: Alt+Shift+\\ (the bar)
      {eighth(0xE7), "00E7/0|2200/8"},       // ç: Alt+G
      {eighth(0xDF), "00DF/0|0C00/10"},      // ß: Alt+Shift+- (underscore)
      {eighth(0xB1), "00B1/0|0200/8"},       // ±: Alt+1
      {eighth(0xA1), "00A1/0|0200/10"},      // the first: Alt+Shift+1
      {eighth(0xFE), "00FE/0|2900/10"},      // the last: Alt+Shift+`
      {eighth(0xBB), "00BB/0"},              // the semicolon key is no hot key
      {eighth(0xBA), "00BA/0"},              // nor its colon
      {eighth(0xA0), "00A0/0"},              // the space bar
      {eighth(0xFF), "00FF/0"},              // DEL
      {eighth(0x80), "0080/0"},              // a C1 control
      {alt(eighth(0xF1)), "0000/8|1000/8"},  // ESC before it: Alt either way
      {ch(0xF1), "00F1/0"},                  // Alt came in the report: only text
  };
  for (const auto& [event, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(hex(pcKeyStroke(event)), expected);
  }
}

// Each key of the hot-key table, and each capital letter, is reachable as Alt through its
// eighth bit.
TEST(PcKeyboardTest, EighthBitReachesEveryKeyOfTheScanTable) {
  for (const config::KeyScanEntry& entry : config::KeyScanTable) {
    std::string characters(1, entry.keyChar);
    if (entry.keyChar >= 'a' && entry.keyChar <= 'z')
      characters += static_cast<char>(entry.keyChar - 'a' + 'A');
    for (const char character : characters) {
      SCOPED_TRACE(std::string("key ") + character);
      const pc::KeyStroke stroke =
          pcKeyStroke(eighth(0x80u | static_cast<unsigned char>(character)));
      ASSERT_TRUE(stroke.eighthBitAlt.has_value());
      EXPECT_EQ(pc::scanCodeOf(stroke.eighthBitAlt->code), entry.scanCode);
      EXPECT_EQ(stroke.eighthBitAlt->shiftFlags & 0x0C, pc::AltFlag);
      EXPECT_GT(pc::characterOf(stroke.code), 0x7E);
    }
  }
}

TEST(PcKeyboardTest, KeypadKeysCarryTheKeypadsScanCodes) {
  const std::vector<Case> cases = {
      {"keypad 7", kp('7'), 0x4737, 0},
      {"keypad 8", kp('8'), 0x4838, 0},
      {"keypad 9", kp('9'), 0x4939, 0},
      {"keypad -", kp('-'), 0x4A2D, 0},
      {"keypad 4", kp('4'), 0x4B34, 0},
      {"keypad 5", kp('5'), 0x4C35, 0},
      {"keypad 6", kp('6'), 0x4D36, 0},
      {"keypad +", kp('+'), 0x4E2B, 0},
      {"keypad 1", kp('1'), 0x4F31, 0},
      {"keypad 2", kp('2'), 0x5032, 0},
      {"keypad 3", kp('3'), 0x5133, 0},
      {"keypad 0", kp('0'), 0x5230, 0},
      {"keypad .", kp('.'), 0x532E, 0},
      {"keypad *", kp('*'), 0x372A, 0},
      {"keypad / of the enhanced keyboard", kp('/'), 0xE02F, 0},
      {"keypad Enter of the enhanced keyboard", keypad(key(Key::Enter)), 0xE00D, 0},
      {"Ctrl+keypad Enter gives line feed", ctrl(keypad(key(Key::Enter))), 0xE00A, pc::CtrlFlag},
      {"keypad = of other keyboards", kp('='), 0x593D, 0},
      {"keypad , of other keyboards", kp(','), 0x7E2C, 0},
      {"Alt+keypad 5 keeps the keypad's code", alt(kp('5')), 0x4C00, pc::AltFlag},
      {"Ctrl+keypad 5 has no character", ctrl(kp('5')), 0x4C00, pc::CtrlFlag},
      {"Shift+keypad 5 still types it", shift(kp('5')), 0x4C35, pc::LeftShiftFlag},
      {"keypad 5 without Num Lock", key(Key::Begin), 0x4C00, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex(pcKeyStroke(c.event)), hex({c.code, c.shiftFlags}));
  }
}

// The hot-key dialog ignores the keypad as on a PC: none of its keys, alone or with Ctrl
// or Alt, has a scan code of the table.
TEST(PcKeyboardTest, NoKeypadKeyIsInTheScanTable) {
  std::vector<KeyEvent> keys = {keypad(key(Key::Enter)), key(Key::Begin)};
  for (const char c : std::string_view("0123456789.*-+/=,")) keys.push_back(kp(c));
  for (const KeyEvent& plain : keys) {
    for (const KeyEvent& event : {plain, ctrl(plain), alt(plain), ctrl(alt(plain))}) {
      SCOPED_TRACE(hex(pcKeyStroke(event)));
      EXPECT_FALSE(config::findByScan(pc::scanCodeOf(pcKeyStroke(event).code)).has_value());
    }
  }
}

// The other way round: every printable character the keyboard turns into a scan code of
// the hot-key table is that key's own character, or the one Shift gives on it (US layout),
// so that no character is put on another key of the table.
TEST(PcKeyboardTest, EveryCharacterOnAKeyOfTheScanTableIsThatKeys) {
  const std::string_view unshifted = "1234567890-=[]\\;',./`";
  const std::string_view shiftedOf = "!@#$%^&*()_+{}|:\"<>?~";
  const auto keyCharOf = [&](char character) {
    if (character >= 'A' && character <= 'Z') return static_cast<char>(character - 'A' + 'a');
    const std::size_t at = shiftedOf.find(character);
    return at == std::string_view::npos ? character : unshifted[at];
  };
  for (int character = 0x21; character <= 0x7E; ++character) {
    SCOPED_TRACE(std::string("character '") + static_cast<char>(character) + "'");
    const pc::KeyStroke stroke = pcKeyStroke(ch(static_cast<unsigned char>(character)));
    const auto entry = config::findByScan(pc::scanCodeOf(stroke.code));
    if (!entry) continue;  // a key the table does not hold (;, the keypad, ...)
    EXPECT_EQ(entry->keyChar, keyCharOf(static_cast<char>(character)));
  }
}

// Every key of the hot-key table, alone and with each of the held keys the dialog names,
// must give that key's scan code and the right mask, or the dialog names another key.
TEST(PcKeyboardTest, AgreesWithEveryKeyOfTheScanTable) {
  struct Held {
    bool ctrl;
    bool alt;
    std::uint8_t mask;
  };
  const Held helds[] = {{false, false, 0}, {true, false, 4}, {false, true, 8}, {true, true, 12}};
  for (const config::KeyScanEntry& entry : config::KeyScanTable) {
    for (const Held& held : helds) {
      for (const bool shifted : {false, true}) {
        SCOPED_TRACE(std::string("key '") + entry.keyChar + "' mask " + std::to_string(held.mask) +
                     (shifted ? " with Shift" : ""));
        const KeyEvent event =
            with(ch(static_cast<unsigned char>(entry.keyChar)), shifted, held.ctrl, held.alt);
        const pc::KeyStroke stroke = pcKeyStroke(event);
        EXPECT_EQ(pc::scanCodeOf(stroke.code), entry.scanCode);
        EXPECT_EQ(stroke.shiftFlags & 0x0C, held.mask);
        if (held.alt) {
          EXPECT_EQ(pc::characterOf(stroke.code), 0);
        } else if (!held.ctrl && !shifted) {
          EXPECT_EQ(pc::characterOf(stroke.code), entry.keyChar);
        }
      }
    }
  }
}

// Typed characters, plain or shifted, come back as themselves with their key's scan code.
TEST(PcKeyboardTest, PrintableAsciiKeepsItsCharacter) {
  for (char32_t c = 0x20; c <= 0x7E; ++c) {
    SCOPED_TRACE(static_cast<char>(c));
    const pc::KeyStroke stroke = pcKeyStroke(ch(c));
    EXPECT_EQ(pc::characterOf(stroke.code), c);
    EXPECT_NE(pc::scanCodeOf(stroke.code), 0);
  }
}

// From the terminal's bytes: the decoder's events as the keystrokes the dialogue sees.

std::optional<pc::KeyStroke> takeKey(KeyDecoder& keyboard) {
  const auto event = keyboard.takeEvent();
  if (!event) return std::nullopt;
  return pcKeyStroke(*event);
}

std::vector<std::string> keysOf(KeyDecoder& keyboard) {
  std::vector<std::string> keys;
  while (auto stroke = takeKey(keyboard)) keys.push_back(hex(*stroke));
  return keys;
}

DecoderSettings settingsFor(KeyboardProtocol protocol) {
  DecoderSettings settings;
  settings.enhancedMode = protocol != KeyboardProtocol::Legacy;
  return settings;
}

struct FamilyCase {
  const char* name;
  KeyboardProtocol protocol;
  std::string bytes;
  std::vector<std::string> keys;  // key code / shift flags
};

// The measured sequences of each family, from bytes to what the dialogue sees.
TEST(PcKeyboardTest, MeasuredSequencesBecomePcKeys) {
  using P = KeyboardProtocol;
  const std::vector<FamilyCase> cases = {
      {"xterm Alt+Q as U+00F1", P::Legacy, "\xc3\xb1", {"00F1/0|1000/8"}},
      {"GNU screen's lone second byte of U+00F1", P::Legacy, "\xb1", {"00B1/0|0200/8"}},
      {"U+00F1 where Alt comes in the report", P::Kitty, "\xc3\xb1", {"00F1/0"}},
      {"xterm Ctrl+Right", P::Legacy, "\x1b[1;5C", {"7400/4"}},
      {"xterm Ctrl+F1", P::Legacy, "\x1b[1;5P", {"5E00/4"}},
      {"rxvt Ctrl+Home", P::Legacy, "\x1b[7^", {"7700/4"}},
      {"kitty Alt+Delete", P::Kitty, "\x1b[3;3~", {"A300/8"}},
      {"xterm Ctrl+1 as the plain key", P::Legacy, "1", {"0231/0"}},
      {"xterm Tab, Enter, Escape", P::Legacy, "\t\r\x1b", {"0F09/0", "1C0D/0", "011B/0"}},
      {"modifyOtherKeys Alt+Q", P::ModifyOtherKeys, "\x1b[27;3;113~", {"1000/8"}},
      {"modifyOtherKeys Ctrl+1", P::ModifyOtherKeys, "\x1b[27;5;49~", {"0200/4"}},
      {"modifyOtherKeys Shift+A", P::ModifyOtherKeys, "\x1b[27;2;65~", {"1E41/2"}},
      {"modifyOtherKeys Ctrl+[ is a key of its own",
       P::ModifyOtherKeys,
       "\x1b[27;5;91~",
       {"1A1B/4"}},
      {"modifyOtherKeys bare Escape", P::ModifyOtherKeys, "\x1b", {"011B/0"}},
      {"kitty Alt+Q", P::Kitty, "\x1b[113;3u", {"1000/8"}},
      {"kitty Escape", P::Kitty, "\x1b[27u", {"011B/0"}},
      {"kitty Shift+Tab", P::Kitty, "\x1b[9;2u", {"0F00/2"}},
      {"kitty F1", P::Kitty, "\x1b[P", {"3B00/0"}},
      {"kitty Ctrl+Alt+A", P::Kitty, "\x1b[97;7u", {"1E00/12"}},
      {"Escape then Q in a confirmed mode", P::Kitty, "\x1bq", {"011B/0", "1071/0"}},
      {"tmux Alt+Q", P::Legacy, "\x1bq", {"1000/8"}},
      {"tmux Home and End", P::Legacy, "\x1b[1~\x1b[4~", {"4700/0", "4F00/0"}},
      {"Linux console F1", P::Legacy, "\x1b[[A", {"3B00/0"}},
  };
  for (const FamilyCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder keyboard(settingsFor(c.protocol));
    keyboard.feed(c.bytes);
    if (auto wait = keyboard.msUntilTimeout()) keyboard.timePassed(*wait);
    EXPECT_EQ(keysOf(keyboard), c.keys);
    EXPECT_FALSE(keyboard.hasEvent());
  }
}

// What each family sends for a key of the hot-key table, held with Ctrl and/or Alt;
// nothing where its bytes cannot carry the combination.
std::optional<std::string> modifyOtherKeysBytes(char key, bool ctrl, bool alt) {
  if (!ctrl && !alt) return std::string(1, key);
  return "\x1b[27;" + std::to_string(1 + (alt ? 2 : 0) + (ctrl ? 4 : 0)) + ";" +
         std::to_string(static_cast<unsigned char>(key)) + "~";
}

std::optional<std::string> kittyBytes(char key, bool ctrl, bool alt) {
  if (!ctrl && !alt) return std::string(1, key);
  return "\x1b[" + std::to_string(static_cast<unsigned char>(key)) + ";" +
         std::to_string(1 + (alt ? 2 : 0) + (ctrl ? 4 : 0)) + "u";
}

// ASCII's control character for Ctrl with the key, where it has one that no other key
// sends as well (Ctrl+I is Tab, Ctrl+M Enter, Ctrl+[ Escape).
std::optional<char> controlByte(char key) {
  if (key == 'i' || key == 'm') return std::nullopt;
  if (key >= 'a' && key <= 'z') return static_cast<char>(key - 'a' + 1);
  switch (key) {
    case '2':
      return '\0';
    case '\\':
      return '\x1c';
    case ']':
      return '\x1d';
    case '6':
      return '\x1e';
    case '-':
      return '\x1f';
    default:
      return std::nullopt;
  }
}

// The Linux console, tmux and xterm with metaSendsEscape: Ctrl only through those control
// characters, Alt as an ESC before the key.
std::optional<std::string> escapePrefixBytes(char key, bool ctrl, bool alt) {
  std::string bytes(1, key);
  if (ctrl) {
    const auto control = controlByte(key);
    if (!control) return std::nullopt;
    bytes = std::string(1, *control);
  }
  return alt ? "\x1b" + bytes : bytes;
}

// Every key of the hot-key table, alone, with Ctrl, with Alt and with both, in each family
// that can send it: the dialog sees that key's scan code and the mask of what was held.
TEST(PcKeyboardTest, EveryTableKeyInEveryFamily) {
  struct Family {
    const char* name;
    KeyboardProtocol protocol;
    std::optional<std::string> (*bytesOf)(char, bool, bool);
  };
  const Family families[] = {
      {"xterm modifyOtherKeys", KeyboardProtocol::ModifyOtherKeys, modifyOtherKeysBytes},
      {"kitty", KeyboardProtocol::Kitty, kittyBytes},
      {"ESC prefix", KeyboardProtocol::Legacy, escapePrefixBytes},
  };
  for (const Family& family : families) {
    for (const config::KeyScanEntry& entry : config::KeyScanTable) {
      for (const unsigned mask : {0u, 4u, 8u, 12u}) {
        const auto bytes = family.bytesOf(entry.keyChar, (mask & 4u) != 0, (mask & 8u) != 0);
        if (!bytes) continue;
        SCOPED_TRACE(std::string(family.name) + ": key '" + entry.keyChar + "' mask " +
                     std::to_string(mask));
        KeyDecoder keyboard(settingsFor(family.protocol));
        keyboard.feed(*bytes);
        if (auto wait = keyboard.msUntilTimeout()) keyboard.timePassed(*wait);
        const auto stroke = takeKey(keyboard);
        ASSERT_TRUE(stroke.has_value());
        EXPECT_EQ(pc::scanCodeOf(stroke->code), entry.scanCode);
        EXPECT_EQ(stroke->shiftFlags & 0x0Cu, mask);
        EXPECT_FALSE(keyboard.hasEvent());
      }
    }
  }
}

}  // namespace
}  // namespace terminal
