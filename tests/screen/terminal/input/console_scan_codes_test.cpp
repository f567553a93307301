/*
 * Feeds raw keyboard scan codes to a ScanCodeDecoder and compares what comes out with the
 * keystrokes a PC BIOS would report. The bytes go in through feed, in one piece or several, and
 * takeKey then hands out finished keys until none is left. A key is either a stroke, with a code
 * and shift flags, or a request to switch consoles. Held keys, locks and a half-read prefix live
 * on in the decoder between feeds, so each table case gets a decoder of its own.
 */
#include "screen/terminal/input/console_scan_codes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/hot_key_name.h"
#include "config/key_scan_table.h"

namespace terminal {
namespace {

// The keys that come out of the bytes, each as "CODE/FLAGS" or "vt N".
std::vector<std::string> keysOf(const std::string& bytes, KeyboardState state = {}) {
  ScanCodeDecoder decoder(state);
  decoder.feed(bytes);
  std::vector<std::string> keys;
  while (const auto key = decoder.takeKey()) {
    char text[32];
    if (key->stroke) {
      // The code's high byte is the scan code and its low byte the character: 1E61/00 is scan code
      // 0x1E typing 'a' (0x61) with no shift flag set.
      std::snprintf(text, sizeof text, "%04X/%02X", key->stroke->code, key->stroke->shiftFlags);
    } else {
      std::snprintf(text, sizeof text, "vt %d", key->switchToConsole);
    }
    keys.emplace_back(text);
  }
  return keys;
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::string> keys;
  KeyboardState state = {};
};

TEST(ScanCodeDecoderTest, KeystrokesAsTheBiosGivesThem) {
  KeyboardState numLock;
  numLock.numLock = true;
  KeyboardState capsLock;
  capsLock.capsLock = true;
  KeyboardState ctrlHeld;
  ctrlHeld.ctrl = true;
  // Flags add up: 0x01 right Shift, 0x02 left Shift, 0x04 Ctrl, 0x08 Alt, 0x20 Num Lock, 0x40 Caps
  // Lock, so 1E61/42 is Caps Lock with left Shift. A break code is the make code plus 0x80. Bytes
  // that include 0x00 need an explicit length, or the string would end there.
  const std::vector<Case> cases = {
      {"letter, make and break", "\x1E\x9E", {"1E61/00"}},
      {"Ctrl+A, Ctrl let go after", "\x1D\x1E\x9E\x9D\x1E", {"1E01/04", "1E61/00"}},
      {"Alt+Q", "\x38\x10\x90\xB8", {"1000/08"}},
      {"right Alt is Alt", "\xE0\x38\x10", {"1000/08"}},
      {"right Ctrl with 1 (no terminal sends it)", "\xE0\x1D\x02", {"0200/04"}},
      {"one Ctrl let go while the other is held", "\x1D\xE0\x1D\x9D\x0D", {"0D00/04"}},
      {"Ctrl+Alt+=", "\x1D\x38\x0D", {"0D00/0C"}},
      {"Ctrl+[ types Escape's character", "\x1D\x1A", {"1A1B/04"}},
      {"Ctrl+Alt+[ types none", "\x1D\x38\x1A", {"1A00/0C"}},
      {"Shift+1", "\x2A\x02\xAA\x02", {"0221/02", "0231/00"}},
      {"right Shift+apostrophe", "\x36\x28", {"2822/01"}},
      {"Caps Lock turns letters over, not digits", "\x3A\xBA\x1E\x02", {"1E41/40", "0231/40"}},
      {"Caps Lock with Shift types lower case", "\x2A\x1E", {"1E61/42"}, capsLock},
      {"a held Caps Lock toggles once", "\x3A\x3A\x3A\xBA\x1E", {"1E41/40"}},
      {"Caps Lock known at the start, pressed again", "\x3A\xBA\x1E", {"1E61/00"}, capsLock},
      {"Ctrl held before the scan codes began", "\x2E", {"2E03/04"}, ctrlHeld},
      {"a repeating key is a keystroke each time",
       "\x1E\x1E\x1E\x9E",
       {"1E61/00", "1E61/00", "1E61/00"}},
      {"Escape, Enter, Tab, Backspace",
       "\x01\x1C\x0F\x0E",
       {"011B/00", "1C0D/00", "0F09/00", "0E08/00"}},
      {"Shift+Tab", "\x2A\x0F", {"0F00/02"}},
      {"space bar", "\x39", {"3920/00"}},
      {"semicolon key", "\x27", {"273B/00"}},
      {"F1, F10, F11, F12", "\x3B\x44\x57\x58", {"3B00/00", "4400/00", "8500/00", "8600/00"}},
      {"cursor keys come with 0xE0", "\xE0\x48\xE0\xC8\xE0\x53", {"4800/00", "5300/00"}},
      {"keypad 8 without Num Lock is Up", "\x48", {"4800/00"}},
      {"keypad 8 with Num Lock types 8", "\x48", {"4838/20"}, numLock},
      {"Num Lock pressed turns the keypad to digits",
       "\x45\xC5\x4C\x45\xC5\x4C",
       {"4C35/20", "4C00/00"}},
      {"Shift turns Num Lock's digits back", "\x2A\x47", {"4700/22"}, numLock},
      {"keypad operators", "\x37\x4A\x4E", {"372A/00", "4A2D/00", "4E2B/00"}},
      {"keypad / and Enter", "\xE0\x35\xE0\x1C", {"E02F/00", "E00D/00"}},
      {"the fake shifts around an extended key change nothing",
       "\xE0\x2A\xE0\x47\xE0\xC7\xE0\xAA\x1E",
       {"4700/00", "1E61/00"}},
      {"Alt+F1 and Alt+F12 switch consoles", "\x38\x3B\x58", {"vt 1", "vt 12"}},
      {"Ctrl+Alt+F2 too", "\x1D\x38\x3C", {"vt 2"}},
      {"Pause is no keystroke, nor are its Ctrl and Num Lock",
       std::string("\xE1\x1D\x45\xE1\x9D\xC5\x1E", 7),
       {"1E61/00"}},
      {"Windows and menu keys, Print Screen", "\xE0\x5B\xE0\x5D\xE0\x37\x1E", {"1E61/00"}},
      {"overrun codes", std::string("\x00\xFF\x1E", 3), {"1E61/00"}},
      {"the break of a key pressed before is nothing", "\x9C\x1E", {"1E61/00"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keysOf(c.bytes, c.state), c.keys) << c.name;
  }
}

TEST(ScanCodeDecoderTest, CodesSplitAcrossReadsAndAResetDropsAHalfCode) {
  ScanCodeDecoder decoder;
  decoder.feed("\x38");
  decoder.feed("\xE0");
  // 0xE0 and 0x48 come in separate reads and must still make one cursor key; the Alt from the
  // first read still counts.
  decoder.feed("\x48");
  const auto up = decoder.takeKey();
  ASSERT_TRUE(up && up->stroke);
  EXPECT_EQ(up->stroke->code, 0x9800);  // Alt+Up, as the enhanced keyboard's BIOS gives it
  EXPECT_EQ(up->stroke->shiftFlags, pc::AltFlag);
  // Alt was let go on another console: the console says so when it comes back.
  decoder.feed("\xE0");
  // The state given here has nothing held, so the 0x48 that follows gives 0x4800 and no flags
  // instead of 0x9800 with Alt.
  decoder.reset({});
  decoder.feed("\x48");
  const auto after = decoder.takeKey();
  ASSERT_TRUE(after && after->stroke);
  EXPECT_EQ(after->stroke->code, 0x4800);  // keypad 8 without Num Lock, not the half code
  EXPECT_EQ(after->stroke->shiftFlags, 0);
}

TEST(ScanCodeDecoderTest, AFullQueueDropsFurtherKeys) {
  ScanCodeDecoder decoder;
  // Repeated make codes without a break are a keystroke each, so this offers five more than the
  // queue holds.
  decoder.feed(std::string(ScanCodeDecoder::MaxQueuedKeys + 5, '\x1E'));
  std::size_t taken = 0;
  while (decoder.takeKey()) ++taken;
  EXPECT_EQ(taken, ScanCodeDecoder::MaxQueuedKeys);
}

// Every key of the hot-key table alone, with Ctrl, with Alt and with both reaches the
// dialog as the name it stores; Ctrl+[ alone types Escape's character and ends it instead.
TEST(ScanCodeDecoderTest, EveryHotKeyCombination) {
  struct Hold {
    std::string press, release;
    std::uint8_t mask;
  };
  // Where both modifiers are held they are let go in reverse order. The masks are the flags of
  // Ctrl (4) and Alt (8).
  const std::vector<Hold> holds = {
      {"", "", 0}, {"\x1D", "\x9D", 4}, {"\x38", "\xB8", 8}, {"\x1D\x38", "\xB8\x9D", 12}};
  int chosen = 0;
  for (const config::KeyScanEntry& entry : config::KeyScanTable) {
    for (const Hold& hold : holds) {
      ScanCodeDecoder decoder;
      const auto make = static_cast<char>(entry.scanCode);
      const auto breakCode = static_cast<char>(entry.scanCode | 0x80);
      decoder.feed(hold.press + make + breakCode + hold.release);
      const auto key = decoder.takeKey();
      ASSERT_TRUE(key && key->stroke) << entry.keyChar << " mask " << int{hold.mask};
      // One press gives one key: neither the key's break code nor the modifiers' adds another.
      EXPECT_FALSE(decoder.hasKey());
      const KeyCode code = key->stroke->code;
      ASSERT_EQ(pc::scanCodeOf(code), entry.scanCode);
      ASSERT_EQ(key->stroke->shiftFlags & 0x0C, hold.mask);
      // 27 is Escape's character, which Ctrl makes of '[': 0x5B & 0x1F = 0x1B. With Alt held as
      // well no character is typed, so mask 12 goes on to the name check.
      if (pc::characterOf(code) == 27) {
        EXPECT_EQ(entry.keyChar, '[');
        EXPECT_EQ(hold.mask, 4);
        continue;
      }
      EXPECT_TRUE(config::hotKeyNameFor(entry.scanCode, hold.mask).has_value());
      ++chosen;
    }
  }
  // 46 keys times 4 holds is 184, less the one Ctrl+[ skipped above.
  EXPECT_EQ(chosen, 183);
}

}  // namespace
}  // namespace terminal
