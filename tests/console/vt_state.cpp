// Runs inside the test machine: prints the keyboard mode of a virtual console as one word
// (raw, xlate, mediumraw, unicode, off, or "none" when the device is no console) and the
// number of the console shown, as "MODE vtN"; or sets the keyboard mode and the console's
// character set with it (ESC % @ for 8 bits, ESC % G for UTF-8), as unicode_start and
// unicode_stop do.
//
//   vt_state TTY [xlate|unicode]

#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

namespace {

const char* modeName(long mode) {
  switch (mode) {
    case K_RAW:
      return "raw";
    case K_XLATE:
      return "xlate";
    case K_MEDIUMRAW:
      return "mediumraw";
    case K_UNICODE:
      return "unicode";
    case K_OFF:
      return "off";
    default:
      return "unknown";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fputs("usage: vt_state TTY [xlate|unicode]\n", stderr);
    return 64;
  }
  const int fd = open(argv[1], O_RDWR | O_NOCTTY);
  if (argc == 3) {
    const bool unicode = std::string_view(argv[2]) == "unicode";
    const char* charset = unicode ? "\x1b%G" : "\x1b%@";
    if (fd < 0 || ioctl(fd, KDSKBMODE, unicode ? K_UNICODE : K_XLATE) != 0 ||
        write(fd, charset, 3) != 3) {
      std::perror("vt_state");
      return 1;
    }
    return 0;
  }
  int mode = -1;
  if (fd < 0 || ioctl(fd, KDGKBMODE, &mode) != 0) {
    std::puts("none vt0");
    return 0;
  }
  vt_stat state{};
  if (ioctl(fd, VT_GETSTATE, &state) != 0) state.v_active = 0;
  std::printf("%s vt%d\n", modeName(mode), state.v_active);
  return 0;
}
