#pragma once

#include <cstdint>
#include <string_view>

// How the PC's character set (code page 437) looks on a terminal whose locale is not
// UTF-8 (where it is, pc::cp437 gives the Unicode glyphs): through the terminal's
// line-drawing set, or plain ASCII.
namespace terminal {

// The key of the VT100 line-drawing character (as terminfo's acsc names them: 'q'
// horizontal line, 'l' upper-left corner, ...) nearest to the byte, or 0 when there is
// none. Double lines fall back to single ones.
[[nodiscard]] char lineDrawingKeyOf(std::uint8_t character);

// The Linux console in its 8-bit mode has the PC's character set itself: ESC [ 11 m maps
// bytes straight to the font's glyphs (control codes too) until ESC [ 10 m.
inline constexpr std::string_view PcFontOn = "\x1b[11m";
inline constexpr std::string_view PcFontOff = "\x1b[10m";
// Whether the console shows the byte as its glyph in that mapping: all but the controls it
// acts on always (NUL, BS, LF, FF, CR, SO, SI, ESC).
[[nodiscard]] bool pcFontShows(std::uint8_t character);

// A printable ASCII character that stands in for the byte (+ - | for lines and corners).
[[nodiscard]] char asciiFallbackOf(std::uint8_t character);

// Whether the locale named by these variables (the first set one wins, as setlocale
// reads them) uses UTF-8; null or empty means unset.
[[nodiscard]] bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);
// The same for the process environment.
[[nodiscard]] bool environmentLocaleIsUtf8();

}  // namespace terminal
