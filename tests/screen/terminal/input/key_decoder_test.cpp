/*
 * Plays the byte sequences of several terminals into a KeyDecoder and compares the key events that
 * come out. Bytes enter through feed, and timePassed tells the decoder how long nothing came,
 * which settles input that could still grow, such as a lone ESC; takeEvent then hands out the
 * finished events in order. Most tests are tables run by expectTable, with a fresh decoder for
 * each run. The tests after them drive one decoder step by step to check its timing, its limits
 * and how it sorts late terminal answers from keys. Two modes run through it all: legacy, where
 * ESC before a key means Alt, and enhanced, where it is Escape.
 */
#include "screen/terminal/input/key_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace terminal {

// GoogleTest finds this by the namespace of KeyEvent, so it has to stand in terminal itself; in
// the unnamed namespace below the lookup would miss it and a failed comparison would not print the
// event this way. The stream is set back to decimal because GoogleTest goes on writing to it.
void PrintTo(const KeyEvent& event, std::ostream* out) {
  *out << "{key " << static_cast<int>(event.key) << " char U+" << std::hex
       << static_cast<unsigned>(event.character) << std::dec << (event.shift ? " shift" : "")
       << (event.ctrl ? " ctrl" : "") << (event.alt ? " alt" : "")
       << (event.keypad ? " keypad" : "") << (event.mayBeEighthBitAlt ? " eighth-bit" : "") << "}";
}

namespace {

// This and ch start an event with no modifier; the helpers below take an event by value, set one
// flag and return it. They can therefore be nested in any order: shift(ctrl(e)) equals
// ctrl(shift(e)).
KeyEvent key(Key k) { return {k, 0, false, false, false}; }
KeyEvent ch(char32_t c) { return {Key::Character, c, false, false, false}; }
KeyEvent shift(KeyEvent e) {
  e.shift = true;
  return e;
}
KeyEvent ctrl(KeyEvent e) {
  e.ctrl = true;
  return e;
}
KeyEvent alt(KeyEvent e) {
  e.alt = true;
  return e;
}
KeyEvent keypad(KeyEvent e) {
  e.keypad = true;
  return e;
}
// The cast to unsigned char keeps a negative char from widening into a huge code point.
KeyEvent kp(char c) { return keypad(ch(static_cast<unsigned char>(c))); }
// A character that may be Alt with a key, sent with the eighth bit set.
KeyEvent eighth(char32_t c) {
  KeyEvent e = ch(c);
  e.mayBeEighthBitAlt = true;
  return e;
}

using Events = std::vector<KeyEvent>;

// The bytes are a std::string so that a case can hold a NUL, as Ctrl+2 does. An empty list of
// events means that the bytes must be swallowed without a key.
struct Case {
  const char* name;
  std::string bytes;
  Events expected;
};

// The default settings: legacy mode, with an escape delay of 25 ms, which the timing tests below
// count on.
DecoderSettings legacy() { return {}; }
DecoderSettings enhanced() {
  DecoderSettings settings;
  settings.enhancedMode = true;
  return settings;
}

// Takes the finished events out for good, so a second call on the same decoder returns just what
// came since. Bytes still waiting for the rest of their sequence stay in the decoder.
Events drain(KeyDecoder& decoder) {
  Events events;
  while (auto event = decoder.takeEvent()) events.push_back(*event);
  return events;
}

// Feeds the bytes in one read, then lets the escape delay pass.
Events decodeAll(const std::string& bytes, const DecoderSettings& settings) {
  KeyDecoder decoder(settings);
  decoder.feed(bytes);
  // The delay must pass before the events are taken: until then a lone ESC or a cut-off sequence
  // is still pending and would be missing from the result.
  decoder.timePassed(settings.escapeDelayMs);
  return drain(decoder);
}

// Feeds one byte per read, as a slow line or a busy terminal may deliver them.
Events decodeByteByByte(const std::string& bytes, const DecoderSettings& settings) {
  KeyDecoder decoder(settings);
  // No time passes between the reads, so the bytes of a sequence must still join up, and the
  // result must equal that of a single read.
  for (const char byte : bytes) decoder.feed(std::string(1, byte));
  decoder.timePassed(settings.escapeDelayMs);
  return drain(decoder);
}

void expectTable(const std::vector<Case>& cases, const DecoderSettings& settings, bool alsoSplit) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeAll(c.bytes, settings), c.expected);
    // The enhanced tables leave the split run out. In that mode a lone ESC is Escape at once, so a
    // sequence cut right after its ESC need not read the same as a whole one.
    if (alsoSplit) {
      EXPECT_EQ(decodeByteByByte(c.bytes, settings), c.expected) << "split";
    }
  }
}

TEST(KeyDecoderTest, LegacyXtermBytes) {
  // A modifier parameter is 1 plus Shift 1, Alt 2 and Ctrl 4: in ESC [ 1 ; 5 A, 5 - 1 = 4 is Ctrl,
  // and 8 - 1 = 7 is all three. A control byte from 0x01 to 0x1A is Ctrl with the letter 0x60
  // above it, 0x01 being 'a', except for Tab and Enter, which get their own keys.
  const std::vector<Case> cases = {
      {"letter", "a", {ch('a')}},
      {"shifted letter", "A", {ch('A')}},
      {"shifted symbol", "!", {ch('!')}},
      {"space", " ", {ch(' ')}},
      {"Ctrl+A", "\x01", {ctrl(ch('a'))}},
      {"Ctrl+Z", "\x1a", {ctrl(ch('z'))}},
      {"Ctrl+2 sends NUL", std::string(1, '\0'), {ctrl(ch('2'))}},
      {"Ctrl+backslash", "\x1c", {ctrl(ch('\\'))}},
      {"Ctrl+]", "\x1d", {ctrl(ch(']'))}},
      {"Ctrl+6", "\x1e", {ctrl(ch('6'))}},
      {"Ctrl+-", "\x1f", {ctrl(ch('-'))}},
      {"Tab is Ctrl+I", "\t", {key(Key::Tab)}},
      {"Enter is Ctrl+M", "\r", {key(Key::Enter)}},
      {"Ctrl+J", "\n", {ctrl(ch('j'))}},
      {"DEL is Backspace", "\x7f", {key(Key::Backspace)}},
      {"BS is Ctrl+H unless kbs says otherwise", "\x08", {ctrl(ch('h'))}},
      {"Alt+Q of Debian's xterm is U+00F1, which may be Alt", "\xc3\xb1", {eighth(0xF1)}},
      {"euro sign", "\xe2\x82\xac", {ch(0x20AC)}},
      {"four-byte UTF-8", "\xf0\x9f\x98\x80", {ch(0x1F600)}},
      {"cursor up", "\x1b[A", {key(Key::Up)}},
      {"application cursor up", "\x1bOA", {key(Key::Up)}},
      {"Ctrl+Up", "\x1b[1;5A", {ctrl(key(Key::Up))}},
      {"Alt+Left", "\x1b[1;3D", {alt(key(Key::Left))}},
      {"Ctrl+Alt+Shift+Right", "\x1b[1;8C", {shift(ctrl(alt(key(Key::Right))))}},
      {"Home and End",
       "\x1b[H\x1b[F\x1bOH\x1bOF",
       {key(Key::Home), key(Key::End), key(Key::Home), key(Key::End)}},
      {"F1-F4 in SS3 form",
       "\x1bOP\x1bOQ\x1bOR\x1bOS",
       {key(Key::F1), key(Key::F2), key(Key::F3), key(Key::F4)}},
      {"Shift+F1", "\x1b[1;2P", {shift(key(Key::F1))}},
      {"F5-F12",
       "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       {key(Key::F5), key(Key::F6), key(Key::F7), key(Key::F8), key(Key::F9), key(Key::F10),
        key(Key::F11), key(Key::F12)}},
      {"Ctrl+F5", "\x1b[15;5~", {ctrl(key(Key::F5))}},
      {"editing keys",
       "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {key(Key::Insert), key(Key::Delete), key(Key::PageUp), key(Key::PageDown)}},
      {"Ctrl+Delete", "\x1b[3;5~", {ctrl(key(Key::Delete))}},
      {"Shift+Tab", "\x1b[Z", {shift(key(Key::Tab))}},
      {"keypad Enter and digit", "\x1bOM\x1bOq", {keypad(key(Key::Enter)), kp('1')}},
      {"Alt+Q with metaSendsEscape", "\x1bq", {alt(ch('q'))}},
      {"Alt+Shift+Q", "\x1bQ", {alt(ch('Q'))}},
      {"Alt+Ctrl+A", "\x1b\x01", {alt(ctrl(ch('a')))}},
      {"Alt+Backspace", "\x1b\x7f", {alt(key(Key::Backspace))}},
      {"Alt+Enter", "\x1b\r", {alt(key(Key::Enter))}},
      {"Alt with a UTF-8 character", "\x1b\xe2\x82\xac", {alt(ch(0x20AC))}},
      {"ESC before an eight-bit character is Alt with it", "\x1b\xc3\xb1", {alt(eighth(0xF1))}},
      {"keys in one read", "ab\x1b[Ac", {ch('a'), ch('b'), key(Key::Up), ch('c')}},
  };
  expectTable(cases, legacy(), true);
}

TEST(KeyDecoderTest, ModifyOtherKeysBytes) {
  const std::vector<Case> cases = {
      {"Alt+Q (measured)", "\x1b[27;3;113~", {alt(ch('q'))}},
      {"Ctrl+1 (measured)", "\x1b[27;5;49~", {ctrl(ch('1'))}},
      {"Shift+A alone (measured) is 'A'", "\x1b[27;2;65~", {shift(ch('A'))}},
      {"Ctrl+Shift+A", "\x1b[27;6;65~", {shift(ctrl(ch('A')))}},
      {"Ctrl+Alt+A", "\x1b[27;7;97~", {ctrl(alt(ch('a')))}},
      {"Ctrl+I is not Tab", "\x1b[27;5;105~", {ctrl(ch('i'))}},
      {"Ctrl+M is not Enter", "\x1b[27;5;109~", {ctrl(ch('m'))}},
      {"Ctrl+[ is not Escape", "\x1b[27;5;91~", {ctrl(ch('['))}},
      {"Ctrl+H is not Backspace", "\x1b[27;5;104~", {ctrl(ch('h'))}},
      {"Ctrl+Tab", "\x1b[27;5;9~", {ctrl(key(Key::Tab))}},
      {"Shift+Tab", "\x1b[27;2;9~", {shift(key(Key::Tab))}},
      {"Ctrl+Enter", "\x1b[27;5;13~", {ctrl(key(Key::Enter))}},
      {"Alt+Escape", "\x1b[27;3;27~", {alt(key(Key::Escape))}},
      {"Ctrl+Backspace", "\x1b[27;5;127~", {ctrl(key(Key::Backspace))}},
      {"formatOtherKeys form", "\x1b[113;3u", {alt(ch('q'))}},
      {"plain keys stay plain",
       "a\t\r\x7f",
       {ch('a'), key(Key::Tab), key(Key::Enter), key(Key::Backspace)}},
      {"a lone ESC is Escape at once", "\x1b", {key(Key::Escape)}},
      {"ESC then a letter is Escape, then the letter", "\x1bq", {key(Key::Escape), ch('q')}},
      {"ESC ESC is Escape twice", "\x1b\x1b", {key(Key::Escape), key(Key::Escape)}},
      {"cursor keys still work", "\x1b[1;5A\x1bOP", {ctrl(key(Key::Up)), key(Key::F1)}},
  };
  expectTable(cases, enhanced(), false);
}

TEST(KeyDecoderTest, KittyProtocolBytes) {
  // The form is ESC [ code : alternates ; modifiers : event u. Event 2 is a repeat and counts as a
  // key, 3 is a release and gives nothing. Lock bits lie above the modifiers and are dropped: 69 -
  // 1 = 68 = 64 + 4, which leaves Ctrl. 55296 is 0xD800, a surrogate and so no character. Answers
  // starting with ? or > after the bracket are not keys.
  const std::vector<Case> cases = {
      {"Alt+Q (measured)", "\x1b[113;3u", {alt(ch('q'))}},
      {"Escape (measured)", "\x1b[27u", {key(Key::Escape)}},
      {"Shift+Tab (measured)", "\x1b[9;2u", {shift(key(Key::Tab))}},
      {"F1 (measured)", "\x1b[P", {key(Key::F1)}},
      {"Ctrl+Shift+A names the unshifted key", "\x1b[97;6u", {shift(ctrl(ch('a')))}},
      {"Ctrl+I", "\x1b[105;5u", {ctrl(ch('i'))}},
      {"Ctrl+[", "\x1b[91;5u", {ctrl(ch('['))}},
      {"Ctrl+M", "\x1b[109;5u", {ctrl(ch('m'))}},
      {"Ctrl+H", "\x1b[104;5u", {ctrl(ch('h'))}},
      {"Backspace", "\x7f", {key(Key::Backspace)}},
      {"Ctrl+Enter", "\x1b[13;5u", {ctrl(key(Key::Enter))}},
      {"key repeat counts", "\x1b[97;5:2u", {ctrl(ch('a'))}},
      {"key release does not", "\x1b[97;5:3u", {}},
      {"alternate keys are ignored", "\x1b[97:65;6u", {shift(ctrl(ch('a')))}},
      {"lock modifiers are ignored", "\x1b[97;69u", {ctrl(ch('a'))}},
      {"keypad digit", "\x1b[57400;5u", {ctrl(kp('1'))}},
      {"keypad Enter", "\x1b[57414u", {keypad(key(Key::Enter))}},
      {"a lone Shift key is no key", "\x1b[57441;2u", {}},
      {"F13 is no key here", "\x1b[57376u", {}},
      {"functional keys",
       "\x1b[1;5A\x1b[3~\x1b[15~\x1b[1;2Q",
       {ctrl(key(Key::Up)), key(Key::Delete), key(Key::F5), shift(key(Key::F2))}},
      {"late kitty answer is swallowed", "\x1b[?1u", {}},
      {"late modifyOtherKeys answer is swallowed", "\x1b[>4;2m", {}},
      {"late device attributes are swallowed", "\x1b[?62;22;52c", {}},
      {"keys around a late answer", "a\x1b[?1ub", {ch('a'), ch('b')}},
      {"a code point without a character", "\x1b[55296u", {}},
  };
  expectTable(cases, enhanced(), false);
}

TEST(KeyDecoderTest, LinuxConsoleBytes) {
  // In the console's F1 to F5 the second '[' would end an ordinary sequence, so the decoder has to
  // wait for one more letter. An unknown letter is dropped along with the rest, or ESC [ [ Z would
  // type a Z.
  const std::vector<Case> cases = {
      {"F1-F5",
       "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {key(Key::F1), key(Key::F2), key(Key::F3), key(Key::F4), key(Key::F5)}},
      {"F6 and F12", "\x1b[17~\x1b[24~", {key(Key::F6), key(Key::F12)}},
      {"Home, End, Insert, Delete",
       "\x1b[1~\x1b[4~\x1b[2~\x1b[3~",
       {key(Key::Home), key(Key::End), key(Key::Insert), key(Key::Delete)}},
      {"PgUp, PgDn", "\x1b[5~\x1b[6~", {key(Key::PageUp), key(Key::PageDown)}},
      {"Alt+Q", "\x1bq", {alt(ch('q'))}},
      {"Backspace", "\x7f", {key(Key::Backspace)}},
      {"unknown console sequence", "\x1b[[Z", {}},
  };
  expectTable(cases, legacy(), true);
}

TEST(KeyDecoderTest, RxvtBytes) {
  // Here the last byte carries the modifier: ~ none, $ Shift, ^ Ctrl, @ both. With the cursor keys
  // a small letter does so, after [ for Shift and after O for Ctrl. '$' must end the sequence
  // although elsewhere it may stand in the middle of one. Alt is one more ESC in front.
  const std::vector<Case> cases = {
      {"Home and End", "\x1b[7~\x1b[8~", {key(Key::Home), key(Key::End)}},
      {"F1 and F4", "\x1b[11~\x1b[14~", {key(Key::F1), key(Key::F4)}},
      {"Shift+Insert", "\x1b[2$", {shift(key(Key::Insert))}},
      {"Ctrl+Delete", "\x1b[3^", {ctrl(key(Key::Delete))}},
      {"Ctrl+Shift+Home", "\x1b[7@", {shift(ctrl(key(Key::Home)))}},
      {"Ctrl+F1", "\x1b[11^", {ctrl(key(Key::F1))}},
      {"Shift+Up", "\x1b[a", {shift(key(Key::Up))}},
      {"Ctrl+Left", "\x1bOd", {ctrl(key(Key::Left))}},
      {"Alt+Up", "\x1b\x1b[A", {alt(key(Key::Up))}},
      {"Alt+F1", "\x1b\x1bOP", {alt(key(Key::F1))}},
  };
  expectTable(cases, legacy(), true);
}

TEST(KeyDecoderTest, TmuxBytes) {
  // ESC ESC with nothing after it is Escape twice, while ESC ESC [ A in the table above is Alt+Up:
  // what follows the second ESC decides. The literal for Alt+1 is in two parts because a hex
  // escape takes in all hex digits that follow, and "\x1b1" would be one character.
  const std::vector<Case> cases = {
      {"Home (measured)", "\x1b[1~", {key(Key::Home)}},
      {"End (measured)", "\x1b[4~", {key(Key::End)}},
      {"Alt+Q as an ESC prefix", "\x1bq", {alt(ch('q'))}},
      {"Ctrl+Up", "\x1b[1;5A", {ctrl(key(Key::Up))}},
      {"Ctrl+1 in its CSI u form (measured)", "\x1b[49;5u", {ctrl(ch('1'))}},
      {"Ctrl+Alt+comma (measured)", "\x1b[44;7u", {ctrl(alt(ch(',')))}},
      {"Shift+Tab (measured)", "\x1b[9;2u", {shift(key(Key::Tab))}},
      {"Alt+1 (measured)",
       "\x1b"
       "1",
       {alt(ch('1'))}},
      {"Alt+Ctrl+A (measured)", "\x1b\x01", {alt(ctrl(ch('a')))}},
      {"Ctrl+H (measured)", "\x08", {ctrl(ch('h'))}},
      {"Alt+Escape (measured) reads as Escape twice",
       "\x1b\x1b",
       {key(Key::Escape), key(Key::Escape)}},
      {"extended keys in modifyOtherKeys form", "\x1b[27;5;49~", {ctrl(ch('1'))}},
  };
  expectTable(cases, legacy(), true);
}

// xterm's eightBitInput: Alt sets the eighth bit of the key's character. Without a
// confirmed report, every character up to U+00FF may be such a key; which keys it can be
// is the keyboard's to say.
TEST(KeyDecoderTest, EighthBitMayBeAltWhereNoEnhancedReportIsConfirmed) {
  // 'q' is 0x71 and with the eighth bit 0xF1, so U+00F1 may be Alt+Q; '1', 0x31, becomes 0xB1 in
  // the same way. The event keeps the character as it came and is merely marked. The mark covers
  // U+0080 to U+00FF, whether the character came as UTF-8 or as a single byte.
  const std::vector<Case> legacyCases = {
      {"Alt+Shift+Q as U+00D1", "\xc3\x91", {eighth(0xD1)}},
      {"Alt+1 as U+00B1", "\xc2\xb1", {eighth(0xB1)}},
      {"the first, U+0080", "\xc2\x80", {eighth(0x80)}},
      {"the last, U+00FF", "\xc3\xbf", {eighth(0xFF)}},
      {"a Latin-1 byte of an 8-bit terminal", "\xf1", {eighth(0xF1)}},
      {"beyond Latin-1 is only a character", "\xc4\xb1", {ch(0x131)}},
      {"ASCII is only a character", "q", {ch('q')}},
  };
  expectTable(legacyCases, legacy(), true);
  // In enhanced mode Alt has a report of its own, so the same bytes are plain text and must not
  // carry the mark.
  const std::vector<Case> enhancedCases = {
      {"U+00F1 is typed text", "\xc3\xb1", {ch(0xF1)}},
      {"U+00D1 too", "\xc3\x91", {ch(0xD1)}},
      {"a lone byte too", "\xf1", {ch(0xF1)}},
  };
  expectTable(enhancedCases, enhanced(), false);
}

TEST(KeyDecoderTest, KeypadKeysAreToldApartWhereTheTerminalDoes) {
  // After ESC O the letters j to y stand for the character 0x40 below them: 'u' is 0x75 and gives
  // 0x35, '5'; 'j' is 0x6A and gives 0x2A, '*'. 'X' for '=' does not follow that rule. Keypad 5
  // without Num Lock is Begin and carries no keypad mark.
  const std::vector<Case> legacyCases = {
      {"application keypad digits", "\x1bOp\x1bOu\x1bOy", {kp('0'), kp('5'), kp('9')}},
      {"application keypad operators",
       "\x1bOj\x1bOk\x1bOm\x1bOn\x1bOo",
       {kp('*'), kp('+'), kp('-'), kp('.'), kp('/')}},
      {"application keypad Enter, = and ,",
       "\x1bOM\x1bOX\x1bOl",
       {keypad(key(Key::Enter)), kp('='), kp(',')}},
      {"Ctrl+keypad 5 in SS3 form", "\x1bO5u", {ctrl(kp('5'))}},
      {"keypad 5 without Num Lock (xterm)", "\x1b[E\x1bOE", {key(Key::Begin), key(Key::Begin)}},
      {"Ctrl+keypad 5 without Num Lock", "\x1b[1;5E", {ctrl(key(Key::Begin))}},
      {"keypad 5 without Num Lock (Linux console)", "\x1b[G", {key(Key::Begin)}},
      {"Alt+keypad 5 as an ESC prefix", "\x1b\x1bOu", {alt(kp('5'))}},
  };
  expectTable(legacyCases, legacy(), true);
  // The digits run from 57399 for 0, so 57404 is 5. Digits, operators and Enter are marked as
  // keypad keys; the keypad's cursor keys are not, so they equal the ordinary ones.
  const std::vector<Case> kittyCases = {
      {"keypad 5", "\x1b[57404u", {kp('5')}},
      {"Alt+keypad 5", "\x1b[57404;3u", {alt(kp('5'))}},
      {"keypad * and /", "\x1b[57411u\x1b[57410u", {kp('*'), kp('/')}},
      {"keypad - + .", "\x1b[57412u\x1b[57413u\x1b[57409u", {kp('-'), kp('+'), kp('.')}},
      {"keypad = and ,", "\x1b[57415u\x1b[57416u", {kp('='), kp(',')}},
      {"keypad 5 without Num Lock", "\x1b[57427u", {key(Key::Begin)}},
      {"keypad cursor keys are the cursor keys",
       "\x1b[57417u\x1b[57423u",
       {key(Key::Left), key(Key::Home)}},
  };
  expectTable(kittyCases, enhanced(), false);
}

TEST(KeyDecoderTest, LoneEscapeWaitsForTheDelayInLegacyMode) {
  KeyDecoder decoder(legacy());
  decoder.feed("\x1b");
  // ESC may still be the start of Alt or of a longer sequence, so there is no event yet, just a
  // time to wait.
  EXPECT_FALSE(decoder.hasEvent());
  EXPECT_EQ(decoder.msUntilTimeout(), 25);
  decoder.timePassed(24);
  EXPECT_FALSE(decoder.hasEvent());
  EXPECT_EQ(decoder.msUntilTimeout(), 1);
  // 24 + 1 = 25: the pieces of time add up, and the delay is over when the sum reaches it, not
  // after it.
  decoder.timePassed(1);
  EXPECT_EQ(drain(decoder), Events{key(Key::Escape)});
  // No timeout means that nothing is pending, so a caller may wait for input without a limit.
  EXPECT_EQ(decoder.msUntilTimeout(), std::nullopt);

  // After the delay the next key is a key of its own.
  decoder.feed("q");
  EXPECT_EQ(drain(decoder), Events{ch('q')});
}

TEST(KeyDecoderTest, KeyWithinTheDelayMakesAlt) {
  DecoderSettings settings = legacy();
  settings.escapeDelayMs = 100;
  KeyDecoder decoder(settings);
  decoder.feed("\x1b");
  decoder.timePassed(60);
  // 100 - 60 = 40 ms are left. The key below comes within them, so it joins the ESC as Alt and no
  // Escape is reported.
  EXPECT_EQ(decoder.msUntilTimeout(), 40);
  decoder.feed("q");
  EXPECT_EQ(drain(decoder), Events{alt(ch('q'))});
  EXPECT_EQ(decoder.msUntilTimeout(), std::nullopt);
}

TEST(KeyDecoderTest, ByteRestartsTheDelay) {
  KeyDecoder decoder(legacy());
  decoder.feed("\x1b");
  decoder.timePassed(20);
  decoder.feed("[1;");
  // The new bytes set the wait back to the full 25 ms instead of the 5 that were left. The 20 ms
  // that follow would otherwise cut the sequence off, 40 ms after its ESC.
  EXPECT_EQ(decoder.msUntilTimeout(), 25);
  decoder.timePassed(20);
  decoder.feed("5A");
  EXPECT_EQ(drain(decoder), Events{ctrl(key(Key::Up))});
}

TEST(KeyDecoderTest, WhatTheDelayDecides) {
  // When the delay runs out, ESC with one more character is read as Alt with it, but a sequence
  // that already has parameters is dropped whole. A cut-off UTF-8 character falls apart into its
  // bytes, and an ESC before it gives Alt to the first of them alone.
  const std::vector<Case> legacyCases = {
      {"Escape twice", "\x1b\x1b", {key(Key::Escape), key(Key::Escape)}},
      {"Alt+[", "\x1b[", {alt(ch('['))}},
      {"Alt+Shift+O", "\x1bO", {alt(ch('O'))}},
      {"a cut-off sequence is dropped", "\x1b[1;5", {}},
      {"a cut-off UTF-8 character is its Latin-1 lead byte", "\xc3", {eighth(0xC3)}},
      {"Alt with a cut-off UTF-8 character", "\x1b\xe2\x82", {alt(eighth(0xE2)), eighth(0x82)}},
  };
  expectTable(legacyCases, legacy(), false);
  // Alt is never an ESC prefix in this mode, so ESC [ falls apart into two keys. Once parameters
  // have come it is a sequence and is dropped, as in legacy mode.
  const std::vector<Case> enhancedCases = {
      {"ESC [ is Escape and [", "\x1b[", {key(Key::Escape), ch('[')}},
      {"a cut-off sequence is dropped", "\x1b[27;3;11", {}},
  };
  expectTable(enhancedCases, enhanced(), false);
}

TEST(KeyDecoderTest, SplitSequenceWaitsInEnhancedMode) {
  KeyDecoder decoder(enhanced());
  decoder.feed("\x1b[27;3");
  EXPECT_FALSE(decoder.hasEvent());
  EXPECT_EQ(decoder.msUntilTimeout(), 25);
  // This read ends one sequence and begins the next. Taking the first key must leave ESC [ 1 1
  // pending, so that the 3;3u of the next read completes it to 113;3u, Alt+Q again.
  decoder.feed(";113~\x1b[11");
  EXPECT_EQ(drain(decoder), Events{alt(ch('q'))});
  decoder.feed("3;3u");
  EXPECT_EQ(drain(decoder), Events{alt(ch('q'))});
  EXPECT_EQ(decoder.msUntilTimeout(), std::nullopt);
}

// Answers that come after the start-up probe gave up on them are no keys, however the
// reads split them, in both modes; keys between them come through once, in order. Once
// the last cursor report due is in, the same bytes are keys again (Shift+F3 is ESC [ 1 ; 2 R
// in xterm).
TEST(KeyDecoderTest, LateAnswersAreTakenOutWhereverTheyFall) {
  // Besides the keys, each case says how many cursor reports are still due and which answers must
  // come back unchanged. Answers of other kinds are taken out too but are not counted in
  // reportsDue.
  struct LateCase {
    const char* name;
    std::size_t reportsDue;
    std::string bytes;
    Events expected;
    std::string kept;         // the answers handed back whole, for the probe
    bool legacyOnly = false;  // xterm's Shift+F3 is a legacy key
  };
  // A cursor report is ESC [ row ; column R, and at row 1 it looks just like F3 with a modifier.
  // The count decides: with one due, ESC [ 9 ; 9 R uses it up, and the ESC [ 1 ; 2 R after it is
  // Shift+F3, since 2 - 1 = 1 is Shift. A status string runs from ESC P to ESC \, and a letter
  // inside it must not come out as a key.
  const std::vector<LateCase> cases = {
      {"reports between keys",
       2,
       "a\x1b[1;10Rb\x1bP1$r2 q\x1b\\c\x1b[?0u\x1b[>41;379;0cd\x1b[25;80Re",
       {ch('a'), ch('b'), ch('c'), ch('d'), ch('e')},
       "\x1b[1;10R\x1bP1$r2 q\x1b\\\x1b[?0u\x1b[>41;379;0c\x1b[25;80R"},
      {"a style not known", 1, "\x1bP0$r\x1b\\\x1b[3;1Rx", {ch('x')}, "\x1bP0$r\x1b\\\x1b[3;1R"},
      {"report at row 1 is no F3", 1, "\x1b[1;5R", {}, "\x1b[1;5R"},
      {"xterm's confirmation, then kitty keys",
       1,
       "\x1b[>4;2m\x1b[49;5u\x1b[3;1Rx",
       {ctrl(ch('1')), ch('x')},
       "\x1b[>4;2m\x1b[3;1R"},
      {"keys that look alike pass",
       1,
       "\x1b[1;5A\x1b[Aq\x1b",
       {ctrl(key(Key::Up)), key(Key::Up), ch('q'), key(Key::Escape)},
       ""},
      {"after the last report keys again",
       1,
       "\x1b[9;9R\x1b[1;2R",
       {shift(key(Key::F3))},
       "\x1b[9;9R",
       true},
      {"nothing due: xterm's Shift+F3", 0, "\x1b[1;2R", {shift(key(Key::F3))}, "", true},
      {"a cut-off report is dropped", 1, "\x1b[2;", {}, ""},
      // Longer than any sequence a key sends: dropped whole, up to its terminator.
      {"a status string of 80 bytes",
       1,
       "a\x1bP1$r" + std::string(72, '7') + " q\x1b\\b\x1b[3;1Rc",
       {ch('a'), ch('b'), ch('c')},
       "\x1b[3;1R"},
  };
  // Each case runs in both modes, in one read and byte by byte, with the answers kept and not
  // kept. The keys must be the same in all of these runs.
  for (const bool enhancedMode : {false, true}) {
    for (const LateCase& c : cases) {
      if (enhancedMode && c.legacyOnly) continue;
      SCOPED_TRACE(std::string(c.name) + (enhancedMode ? " (enhanced)" : ""));
      DecoderSettings settings = enhancedMode ? enhanced() : legacy();
      for (const bool split : {false, true}) {
        for (const bool keep : {false, true}) {
          KeyDecoder decoder(settings);
          // Both calls come before the first byte, since the decoder has to know that a report is
          // due when the bytes arrive.
          decoder.expectAnswers(c.reportsDue);
          decoder.keepAnswers(keep);
          std::string kept;
          if (split) {
            for (const char byte : c.bytes) {
              decoder.feed(std::string(1, byte));
              // Answers are collected after every byte. takeAnswers hands over just what is new,
              // so the pieces add up to the whole text with nothing doubled.
              kept += decoder.takeAnswers();
            }
          } else {
            decoder.feed(c.bytes);
          }
          decoder.timePassed(settings.escapeDelayMs);
          kept += decoder.takeAnswers();
          EXPECT_EQ(drain(decoder), c.expected) << (split ? "byte by byte" : "in one read");
          // When the answers are not kept they are still taken out of the keys, but nothing is
          // handed back.
          EXPECT_EQ(kept, keep ? c.kept : "");
        }
      }
    }
  }
  KeyDecoder decoder(legacy());
  decoder.expectAnswers(1);
  // ESC P could begin a status string, so it is held back while an answer is due. The 'q' shows
  // that it is none, and both keys must then come out.
  decoder.feed("\x1bPq");
  EXPECT_EQ(drain(decoder), (Events{alt(ch('P')), ch('q')})) << "Alt+Shift+P is no answer";
  // A run as long as the longest sequence is no report that may still come: it is dropped
  // as an overlong sequence is, and nothing stays pending once the delay has passed.
  decoder.feed("\x1b[" + std::string(KeyDecoder::MaxSequenceLength - 2, '2'));
  // ESC [ and the digits make exactly MaxSequenceLength bytes, the edge between a report that is
  // still growing and a run that is too long.
  decoder.timePassed(25);
  EXPECT_EQ(decoder.msUntilTimeout(), std::nullopt);
}

TEST(KeyDecoderTest, BackspaceSendingCtrlH) {
  DecoderSettings settings = legacy();
  settings.backspaceSendsCtrlH = true;
  // With this setting 0x08 is Backspace instead of Ctrl+H, and 0x7F remains Backspace beside it.
  EXPECT_EQ(decodeAll("\x08\x7f", settings), (Events{key(Key::Backspace), key(Key::Backspace)}));
}

TEST(KeyDecoderTest, BrokenInputGivesNoKeyOrAHarmlessOne) {
  // An ESC or a control byte inside a sequence drops what had begun and then counts for itself.
  // Invalid UTF-8 comes out byte by byte and nothing is lost: 0xE0 0x80 0xAF would be an overlong
  // '/', so it gives three characters and no slash. A modifier too large to hold reads as Shift,
  // Ctrl and Alt together, while a first parameter that large matches no key.
  const std::vector<Case> cases = {
      {"unknown CSI final", "\x1b[99~\x1b[5z", {}},
      {"intermediate byte", "\x1b[1 q", {}},
      {"ESC inside a sequence starts anew", "\x1b[1;5\x1b[B", {key(Key::Down)}},
      {"control inside a sequence", "\x1b[1\x01", {ctrl(ch('a'))}},
      {"huge parameter", "\x1b[99999999999999999999;5A", {}},
      {"huge modifier", "\x1b[1;99999999999999A", {shift(ctrl(alt(key(Key::Up))))}},
      {"code point missing", "\x1b[;;;u", {}},
      {"stray continuation byte", "\x80", {eighth(0x80)}},
      {"invalid lead byte", "\xff", {eighth(0xFF)}},
      {"overlong UTF-8", "\xe0\x80\xaf", {eighth(0xE0), eighth(0x80), eighth(0xAF)}},
      {"UTF-8 surrogate", "\xed\xa0\x80", {eighth(0xED), eighth(0xA0), eighth(0x80)}},
      {"lead byte before ASCII", "\xc3x", {eighth(0xC3), ch('x')}},
  };
  expectTable(cases, legacy(), true);
}

TEST(KeyDecoderTest, EndlessSequenceStaysBounded) {
  KeyDecoder decoder(legacy());
  decoder.feed("\x1b[");
  for (int i = 0; i < 1000; ++i) {
    decoder.feed("1;");
    // 2002 bytes go in without a final byte. Checking on every round catches a decoder that gives
    // up part-way and lets the rest through as typed characters.
    ASSERT_FALSE(decoder.hasEvent());
  }
  // 'A' ends the lost sequence and is swallowed with it, so it gives neither Up nor a letter.
  decoder.feed("Ax");
  // The overlong sequence is dropped up to its final byte; the key after it comes through.
  EXPECT_EQ(drain(decoder), Events{ch('x')});
  EXPECT_EQ(decoder.msUntilTimeout(), std::nullopt);
}

TEST(KeyDecoderTest, PauseEndsAnOverlongSequence) {
  KeyDecoder decoder(legacy());
  decoder.feed("\x1b[" + std::string(KeyDecoder::MaxSequenceLength, '1'));
  // The sequence is already two bytes too long, yet the delay still runs: without it the decoder
  // would go on waiting for a final byte and swallow the next key typed.
  EXPECT_EQ(decoder.msUntilTimeout(), 25);
  decoder.timePassed(25);
  EXPECT_EQ(decoder.msUntilTimeout(), std::nullopt);
  // Typed after the pause, a letter is a key, not the lost sequence's final byte.
  decoder.feed("a");
  EXPECT_EQ(drain(decoder), Events{ch('a')});
}

TEST(KeyDecoderTest, QueueIsBounded) {
  KeyDecoder decoder(legacy());
  // Nothing is taken out while the bytes go in, so the ten keys beyond the limit have no room and
  // are dropped.
  decoder.feed(std::string(KeyDecoder::MaxQueuedEvents + 10, 'a'));
  EXPECT_EQ(drain(decoder).size(), KeyDecoder::MaxQueuedEvents);
}

TEST(KeyDecoderTest, TerminalDescriptionKeyStrings) {
  DecoderSettings settings = legacy();
  // Key strings add to the built-in sequences and do not replace them: ESC [ A stays Up although
  // Down is asked for here. They do win over the reading of ESC and a letter as Alt.
  settings.keyStrings = {
      {"\x1b[99~", Key::F12},  // unknown to the decoder itself
      {"\x1b"
       "A",
       Key::Up},              // VT52 style: would otherwise be Alt+Shift+A
      {"\x1bXY", Key::Home},  // its beginning must wait
      {"\x1b[A", Key::Down},  // a known sequence keeps its meaning and modifiers
      {"\x7f", Key::Delete},  // only ESC sequences are taken
  };
  // ESC X is the beginning of ESC X Y, so it has to wait; when the delay ends without a Y it falls
  // back to Alt+Shift+X.
  const std::vector<Case> cases = {
      {"unknown sequence named by terminfo", "\x1b[99~", {key(Key::F12)}},
      {"ESC-letter key string",
       "\x1b"
       "A",
       {key(Key::Up)}},
      {"longer key string", "\x1bXY", {key(Key::Home)}},
      {"beginning of a key string alone is Alt", "\x1bX", {alt(ch('X'))}},
      {"built-in sequence wins", "\x1b[A", {key(Key::Up)}},
      {"DEL stays Backspace", "\x7f", {key(Key::Backspace)}},
  };
  // The split run matters here: ESC X Y must be recognised even when its three bytes come in three
  // reads.
  expectTable(cases, settings, true);
}

}  // namespace
}  // namespace terminal
