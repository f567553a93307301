#pragma once

#include "screen/pc_types.h"

// The key codes of the PC's keys that type no character of their own, as the keyboard
// reports them alone, and of Tab, Enter, Escape and Backspace. The dialogue tells the
// cursor keys, Tab and F1 apart by their whole code; Enter, Escape and Backspace by their
// character, whatever their scan code.
namespace pc::keys {

// F1 to F10 have consecutive scan codes; F11 and F12 came later with the enhanced
// keyboard, whose BIOS reports them as 0x85 and 0x86.
inline constexpr KeyCode F1 = 0x3B00;
inline constexpr KeyCode F2 = 0x3C00;
inline constexpr KeyCode F10 = 0x4400;
inline constexpr KeyCode F11 = 0x8500;
inline constexpr KeyCode F12 = 0x8600;
inline constexpr KeyCode Home = 0x4700;
inline constexpr KeyCode Up = 0x4800;
inline constexpr KeyCode PageUp = 0x4900;
inline constexpr KeyCode Left = 0x4B00;
// The keypad's 5 with Num Lock off.
inline constexpr KeyCode Begin = 0x4C00;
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
