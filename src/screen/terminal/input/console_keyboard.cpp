/*
 * Reads and sets the state of a Linux virtual console through ioctls on the caller's descriptor,
 * keeping nothing between calls. A failed request comes back as an empty optional, false, 0 or a
 * state with nothing held. Keyboard modes pass through as the kernel's own numbers, so one read by
 * consoleKeyboardMode can later be handed back to setConsoleKeyboardMode.
 */
#include "screen/terminal/input/console_keyboard.h"

#include <linux/kd.h>
#include <linux/keyboard.h>
#include <linux/vt.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace terminal {
namespace {

// The tty major of the virtual consoles, and their highest number.
constexpr unsigned VirtualConsoleMajor = 4;
constexpr unsigned LastVirtualConsole = 63;

// TIOCLINUX's sub-function that gives the keyboard's shift state, and its bits.
constexpr char ShiftStateRequest = 6;
constexpr int ShiftBit = 1 << KG_SHIFT;
constexpr int CtrlBit = 1 << KG_CTRL;
constexpr int AltBits = (1 << KG_ALT) | (1 << KG_ALTGR);
constexpr int LeftShiftBit = 1 << KG_SHIFTL;
constexpr int RightShiftBit = 1 << KG_SHIFTR;

}  // namespace

std::optional<long> consoleKeyboardMode(int fd) {
  int mode = 0;  // the kernel writes an int
  if (ioctl(fd, KDGKBMODE, &mode) != 0) return std::nullopt;
  return mode;
}

bool setConsoleKeyboardMode(int fd, long mode) { return ioctl(fd, KDSKBMODE, mode) == 0; }

bool isUnicodeKeyboardMode(long mode) { return mode == K_UNICODE; }

long scanCodeKeyboardMode() { return K_RAW; }

// The two requests fail independently, and the fields of a failed one stay false.
KeyboardState consoleKeyboardState(int fd) {
  KeyboardState state;
  // This byte carries the request in and the answer out: the kernel overwrites it with the shift
  // state.
  char request = ShiftStateRequest;
  if (ioctl(fd, TIOCLINUX, &request) == 0) {
    // Going through unsigned char keeps a set top bit from making the int negative.
    const int shift = static_cast<unsigned char>(request);
    state.leftShift = (shift & LeftShiftBit) != 0;
    state.rightShift = (shift & RightShiftBit) != 0;
    // A keymap without the left and right Shift keys says only Shift.
    if ((shift & ShiftBit) != 0 && !state.leftShift && !state.rightShift) state.leftShift = true;
    state.ctrl = (shift & CtrlBit) != 0;
    state.alt = (shift & AltBits) != 0;
  }
  char flags = 0;
  if (ioctl(fd, KDGKBLED, &flags) == 0) {
    state.capsLock = (flags & K_CAPSLOCK) != 0;
    state.numLock = (flags & K_NUMLOCK) != 0;
  }
  return state;
}

int consoleNumber(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return 0;
  // Minor 0 is /dev/tty0, which stands for the current console, and from 64 up the same major
  // holds serial ports.
  const unsigned number = minor(status.st_rdev);
  if (major(status.st_rdev) != VirtualConsoleMajor || number < 1 || number > LastVirtualConsole)
    return 0;
  return static_cast<int>(number);
}

int activeConsole(int fd) {
  vt_stat state{};
  if (ioctl(fd, VT_GETSTATE, &state) != 0) return 0;
  return state.v_active;
}

bool activateConsole(int fd, int number) { return ioctl(fd, VT_ACTIVATE, number) == 0; }

}  // namespace terminal
