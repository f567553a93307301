#pragma once

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

// A pseudo-terminal opened by the test itself: the session under test gets the slave,
// the test plays the terminal on the master.
struct PtyPair {
  explicit PtyPair(int columns = 80, int rows = 25) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ok = openpty(&master, &slave, nullptr, nullptr, &size) == 0;
  }
  ~PtyPair() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // Types bytes as the terminal's keyboard would.
  void type(std::string_view bytes) const {
    [[maybe_unused]] const ssize_t written = ::write(master, bytes.data(), bytes.size());
  }
  void resize(int columns, int rows) const {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master, TIOCSWINSZ, &size);
  }
  // What the program wrote, until nothing more comes for quietMs.
  std::string drain(int quietMs = 50) const {
    std::string out;
    char buffer[4096];
    pollfd in{master, POLLIN, 0};
    while (poll(&in, 1, quietMs) > 0 && (in.revents & POLLIN) != 0) {
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
  }

  int master = -1;
  int slave = -1;
  bool ok = false;
};
