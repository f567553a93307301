/*
 * Opens a master and slave pair and lets the test act as the terminal on the master: it types,
 * resizes, reads the output and hangs up. A failed open leaves both descriptors at -1 with the
 * reason in error_, so isOpen() comes before any other use.
 */
#include "support/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace support {

namespace {

winsize windowSize(TerminalSize size) {
  winsize result{};
  result.ws_row = static_cast<unsigned short>(size.rows);
  result.ws_col = static_cast<unsigned short>(size.columns);
  return result;
}

}  // namespace

PseudoTerminal::PseudoTerminal(TerminalSize size) {
  winsize window = windowSize(size);
  if (openpty(&master_, &slave_, nullptr, nullptr, &window) != 0) {
    error_ = std::string("openpty: ") + std::strerror(errno);
    // With both at -1, isOpen() is false and the destructor closes nothing.
    master_ = slave_ = -1;
    return;
  }
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  // The flag belongs to the descriptor, not the terminal: a copy made with dup2() in the child
  // stays open across exec, while this one goes.
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

PseudoTerminal::~PseudoTerminal() {
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

void PseudoTerminal::closeMaster() {
  if (master_ >= 0) close(master_);
  // Without the reset the destructor would close the same number again, which may by then belong
  // to another file.
  master_ = -1;
}

void PseudoTerminal::makeMasterNonBlocking() const {
  // F_SETFL replaces all the status flags, so the present ones are read first and kept.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

void PseudoTerminal::resize(TerminalSize size) const {
  const winsize window = windowSize(size);
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &window);
}

void PseudoTerminal::type(std::string_view bytes) const {
  [[maybe_unused]] const ssize_t written = ::write(master_, bytes.data(), bytes.size());
}

std::string PseudoTerminal::drain(int quietMs) const {
  std::string out;
  char buffer[4096];
  pollfd in{master_, POLLIN, 0};
  // The wait starts afresh after each read, so quietMs limits the gap between two pieces of
  // output, not the total time. A hang-up with no data left ends the loop too, as POLLIN is then
  // not set.
  while (poll(&in, 1, quietMs) > 0 && (in.revents & POLLIN) != 0) {
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

}  // namespace support
