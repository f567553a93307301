#pragma once

// A pseudo-terminal opened by the test: the program under test gets the slave side, the
// test plays the terminal on the master side.

#include <string>
#include <string_view>

#include "support/terminal_emulator.h"

namespace support {

class PseudoTerminal {
 public:
  // Opens a pty of this size; both sides are closed on exec, so other children started
  // meanwhile do not hold them. Check isOpen() (error() says why not).
  explicit PseudoTerminal(TerminalSize size = {});
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  [[nodiscard]] bool isOpen() const { return master_ >= 0; }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] int masterFd() const { return master_; }
  [[nodiscard]] int slaveFd() const { return slave_; }

  // Reads on the master side return at once when nothing is there.
  void makeMasterNonBlocking() const;
  // The kernel sends SIGWINCH to the terminal's foreground process group.
  void resize(TerminalSize size) const;
  // Types bytes as the terminal's keyboard would.
  void type(std::string_view bytes) const;
  // What the program wrote, until nothing more comes for quietMs (also to throw away).
  std::string drain(int quietMs = 50) const;
  // The terminal goes away: the slave side then reads end of file.
  void closeMaster();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string error_;
};

}  // namespace support
