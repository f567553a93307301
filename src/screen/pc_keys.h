#pragma once

#include "screen/pc_types.h"

// Key codes of the keys that the dialogue tells apart by their whole code, and of keys it
// ignores (F2, PageUp, PageDown); Enter, Escape and Backspace it tells apart by their
// character, whatever their scan code.
namespace pc::keys {

inline constexpr KeyCode F1 = 0x3B00;
inline constexpr KeyCode F2 = 0x3C00;
inline constexpr KeyCode Home = 0x4700;
inline constexpr KeyCode Up = 0x4800;
inline constexpr KeyCode PageUp = 0x4900;
inline constexpr KeyCode Left = 0x4B00;
inline constexpr KeyCode Right = 0x4D00;
inline constexpr KeyCode End = 0x4F00;
inline constexpr KeyCode Down = 0x5000;
inline constexpr KeyCode PageDown = 0x5100;
inline constexpr KeyCode Insert = 0x5200;
inline constexpr KeyCode Delete = 0x5300;
inline constexpr KeyCode Tab = 0x0F09;
inline constexpr KeyCode ShiftTab = 0x0F00;
inline constexpr KeyCode Enter = 0x1C0D;
inline constexpr KeyCode Escape = 0x011B;
inline constexpr KeyCode Backspace = 0x0E08;

inline constexpr std::uint8_t EnterChar = 13;
inline constexpr std::uint8_t EscapeChar = 27;
inline constexpr std::uint8_t BackspaceChar = 8;

}  // namespace pc::keys
