// Sends commands to a QEMU monitor listening on a unix socket, one per line of standard
// input or argument, and waits for each one's prompt before the next.
//
//   qemu_monitor SOCKET [COMMAND...]
//
// Exit status 0 when every command was taken, 1 when the monitor cannot be reached.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int PromptWaitMs = 20000;

// Reads until the monitor shows its prompt; false when it goes away or stays silent.
bool awaitPrompt(int fd, std::string& seen) {
  while (seen.find("(qemu) ") == std::string::npos) {
    pollfd in{fd, POLLIN, 0};
    if (poll(&in, 1, PromptWaitMs) <= 0) return false;
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  seen.erase(0, seen.find("(qemu) ") + 7);
  return true;
}

bool sendAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: qemu_monitor SOCKET [COMMAND...]\n";
    return 64;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(argv[1]) >= sizeof address.sun_path) {
    std::cerr << "qemu_monitor: socket path too long: " << argv[1] << "\n";
    return 64;
  }
  std::strcpy(address.sun_path, argv[1]);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::cerr << "qemu_monitor: cannot reach " << argv[1] << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  std::vector<std::string> commands(argv + 2, argv + argc);
  if (commands.empty()) {
    for (std::string line; std::getline(std::cin, line);) commands.push_back(line);
  }
  std::string seen;
  if (!awaitPrompt(fd, seen)) {
    std::cerr << "qemu_monitor: no prompt from " << argv[1] << "\n";
    return 1;
  }
  for (const std::string& command : commands) {
    if (!sendAll(fd, command + "\n") || !awaitPrompt(fd, seen)) {
      std::cerr << "qemu_monitor: '" << command << "' was not taken\n";
      return 1;
    }
  }
  close(fd);
  return 0;
}
