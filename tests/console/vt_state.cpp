// Runs inside the test machine: prints the keyboard mode of a virtual console as one word
// (raw, xlate, mediumraw, unicode, off, or "none" when the device is no console) and the
// number of the console shown, as "MODE vtN".
//
//   vt_state TTY

#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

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
  if (argc != 2) {
    std::fputs("usage: vt_state TTY\n", stderr);
    return 64;
  }
  const int fd = open(argv[1], O_RDONLY | O_NOCTTY);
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
