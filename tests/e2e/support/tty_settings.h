#pragma once

// Comparing and printing a terminal's settings.

#include <termios.h>

#include <string>

namespace e2e {

// Same settings, compared field by field as `stty -g` would print them.
[[nodiscard]] bool sameTerminalSettings(const termios& a, const termios& b);
// The settings in the colon-separated hexadecimal form of `stty -g`, for messages.
[[nodiscard]] std::string describeTerminalSettings(const termios& settings);

}  // namespace e2e
