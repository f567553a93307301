// The session's keyboard path: terminal bytes through the decoder, its events as PC
// keystrokes.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "config/key_scan_table.h"
#include "screen/terminal/key_decoder.h"
#include "screen/terminal/pc_keyboard.h"
#include "screen/terminal/terminal_probe.h"
#include "screen/terminal/terminal_session.h"

namespace terminal {
namespace {

std::string strokeText(const pc::KeyStroke& stroke) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X/%u", stroke.code, stroke.shiftFlags);
  return text;
}

std::optional<pc::KeyStroke> takeKey(KeyDecoder& keyboard) {
  const auto event = keyboard.takeEvent();
  if (!event) return std::nullopt;
  return pcKeyStroke(*event);
}

std::vector<std::string> keysOf(KeyDecoder& keyboard) {
  std::vector<std::string> keys;
  while (auto stroke = takeKey(keyboard)) keys.push_back(strokeText(*stroke));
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
TEST(TerminalKeyboardTest, MeasuredSequencesBecomePcKeys) {
  using P = KeyboardProtocol;
  const std::vector<FamilyCase> cases = {
      {"xterm Alt+Q as U+00F1", P::Legacy, "\xc3\xb1", {"1000/8"}},
      {"xterm Ctrl+1 as the plain key", P::Legacy, "1", {"0231/0"}},
      {"xterm Tab, Enter, Escape", P::Legacy, "\t\r\x1b", {"0F09/0", "1C0D/0", "011B/0"}},
      {"modifyOtherKeys Alt+Q", P::ModifyOtherKeys, "\x1b[27;3;113~", {"1000/8"}},
      {"modifyOtherKeys Ctrl+1", P::ModifyOtherKeys, "\x1b[27;5;49~", {"0200/4"}},
      {"modifyOtherKeys Shift+A", P::ModifyOtherKeys, "\x1b[27;2;65~", {"1E41/2"}},
      {"modifyOtherKeys Ctrl+[ is a key of its own", P::ModifyOtherKeys, "\x1b[27;5;91~", {"1A1B/4"}},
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
    case '2': return '\0';
    case '\\': return '\x1c';
    case ']': return '\x1d';
    case '6': return '\x1e';
    case '-': return '\x1f';
    default: return std::nullopt;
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
TEST(TerminalKeyboardTest, EveryTableKeyInEveryFamily) {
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

TEST(TerminalKeyboardTest, LoneEscapeWaitsForTheEscapeDelay) {
  DecoderSettings settings;
  settings.escapeDelayMs = 40;
  KeyDecoder keyboard(settings);
  keyboard.feed("\x1b");
  EXPECT_FALSE(keyboard.hasEvent());
  EXPECT_EQ(keyboard.msUntilTimeout(), 40);
  keyboard.timePassed(39);
  EXPECT_FALSE(keyboard.hasEvent());
  keyboard.timePassed(1);
  EXPECT_EQ(keysOf(keyboard), std::vector<std::string>{"011B/0"});
  EXPECT_EQ(keyboard.msUntilTimeout(), std::nullopt);
}

TEST(TerminalKeyboardTest, BackspaceFromTheTerminalDescription) {
  for (const bool kbsIsCtrlH : {false, true}) {
    SCOPED_TRACE(kbsIsCtrlH ? "kbs=^H" : "kbs=^?");
    DecoderSettings settings;
    settings.backspaceSendsCtrlH = kbsIsCtrlH;
    KeyDecoder keyboard(settings);
    keyboard.feed("\x08\x7f");
    const std::vector<std::string> expected = {kbsIsCtrlH ? "0E08/0" : "2308/4", "0E08/0"};
    EXPECT_EQ(keysOf(keyboard), expected);
  }
}

TEST(TerminalKeyboardTest, KeyStringsReachTheDecoder) {
  DecoderSettings settings;
  settings.keyStrings = {{"\x1b[200z", Key::F2}};
  KeyDecoder keyboard(settings);
  keyboard.feed("\x1b[200z");
  EXPECT_EQ(keysOf(keyboard), std::vector<std::string>{"3C00/0"});
}

TEST(TerminalKeyboardTest, EscapeDelayFromTheEnvironment) {
  struct Row {
    const char* value;
    int delayMs;
  };
  const Row rows[] = {{nullptr, 25}, {"", 25},   {"0", 0},        {"100", 100}, {"10000", 10000},
                      {"10001", 25}, {"-5", 25}, {"12ms", 25},    {"abc", 25},  {" 5", 25},
                      {"99999999999999999999", 25}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value ? row.value : "(unset)");
    EXPECT_EQ(escapeDelayFrom(row.value), row.delayMs);
  }
}

}  // namespace
}  // namespace terminal
