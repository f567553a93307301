/*
 * Captures terminal settings and turns them into text, so that comparison and failure messages
 * rest on the same fields.
 */
#include "support/terminal_settings.h"

#include <sstream>

namespace support {

termios terminalSettingsOf(int fd) {
  termios settings{};
  tcgetattr(fd, &settings);
  return settings;
}

bool sameTerminalSettings(const termios& a, const termios& b) {
  return describeTerminalSettings(a) == describeTerminalSettings(b);
}

std::string describeTerminalSettings(const termios& settings) {
  std::ostringstream out;
  out << std::hex << settings.c_iflag << ':' << settings.c_oflag << ':' << settings.c_cflag << ':'
      << settings.c_lflag;
  // cc_t is a character type, so without the cast it would print as a raw byte.
  for (cc_t c : settings.c_cc) out << ':' << static_cast<unsigned>(c);
  out << ':' << cfgetispeed(&settings) << ':' << cfgetospeed(&settings);
  return out.str();
}

}  // namespace support
