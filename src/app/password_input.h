#pragma once

#include <array>
#include <string>

#include "config/config_record.h"

namespace app {

using config::PasswordLength;

// The one copy of a password read from the input: the caller owns it, it is never copied
// or moved, and it wipes itself when it goes.
struct PasswordLine {
  enum class Status {
    Read,          // text holds the password
    Missing,       // end of input before any byte: no line at all
    TooLong,       // more than PasswordLength (8) characters before the line end
    BadCharacter,  // a character the password field would refuse (outside 0x20-0x7E)
    ReadFailed,    // the input could not be read
  };
  PasswordLine() = default;
  PasswordLine(const PasswordLine&) = delete;
  PasswordLine& operator=(const PasswordLine&) = delete;
  ~PasswordLine();

  Status status = Status::Missing;
  // The errno of the read that failed, when status is ReadFailed.
  int readError = 0;
  // The password and a 0 behind it; all 0 unless status is Read.
  std::array<char, PasswordLength + 1> text{};
};

// Reads one line from fd: the password, ended by "\n", "\r\n" or the end of the input.
// A longer line is refused whole, never cut; the rest of it is read and thrown away, so
// that a terminal does not hand it to the next program. On a terminal the typed
// characters are not echoed, and a prompt goes to standard error; a stop or an ending
// signal throws away what was typed so far before the shell gets the terminal, and after
// `fg` the prompt starts again, saying so. A terminal that is gone (a read gives EIO, or
// end of input from a hung-up terminal) ends the process as a hang-up does, status 129,
// also where SIGHUP is ignored. Every byte read is wiped from memory except the password,
// which goes straight into `line`.
void readPasswordLine(int fd, PasswordLine& line);

// What is wrong, in a few words, for a line from `fd` that was not Read: for a read that
// failed, why, as the descriptor shows it (one open for writing only, as nohup leaves a
// terminal's standard input, or a directory).
[[nodiscard]] std::string passwordLineProblem(const PasswordLine& line, int fd);

}  // namespace app
