#pragma once

// Reading, comparing and printing a terminal's line settings.

#include <termios.h>

#include <string>

namespace support {

// The settings of the terminal on fd now (all zero when fd is no terminal).
[[nodiscard]] termios terminalSettingsOf(int fd);
// Same settings, compared field by field as `stty -g` would print them.
[[nodiscard]] bool sameTerminalSettings(const termios& a, const termios& b);
// The settings in the colon-separated hexadecimal form of `stty -g`, for messages.
[[nodiscard]] std::string describeTerminalSettings(const termios& settings);

}  // namespace support
