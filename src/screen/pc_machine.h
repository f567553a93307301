#pragma once

#include <cstdint>

#include "screen/cell_screen.h"
#include "screen/console.h"

namespace pc {

enum class DisplayKind { Monochrome, Colour };

// The PC the program runs on: one cell screen, one console and the kind of display.
// Constructing one makes it the machine that the window kit and the BIOS services use,
// with a blank screen and no windows; destroying it detaches it. One at a time.
class PcMachine {
 public:
  PcMachine(Console& console, DisplayKind display);
  ~PcMachine();
  PcMachine(const PcMachine&) = delete;
  PcMachine& operator=(const PcMachine&) = delete;

  [[nodiscard]] CellScreen& screen() { return screen_; }
  [[nodiscard]] Console& console() { return console_; }
  [[nodiscard]] DisplayKind display() const { return display_; }
  // Tells machines apart, even one built at the address of an earlier one: state kept for
  // a machine (the window stack) is dropped when a new machine is attached.
  [[nodiscard]] std::uint64_t serialNumber() const { return serialNumber_; }

  // Shift flags of the keystroke taken last (keyboard service 02h).
  [[nodiscard]] std::uint8_t shiftFlags() const { return shiftFlags_; }
  void setShiftFlags(std::uint8_t flags) { shiftFlags_ = flags; }

 private:
  CellScreen screen_;
  Console& console_;
  DisplayKind display_;
  std::uint64_t serialNumber_;
  std::uint8_t shiftFlags_ = 0;
};

// The machine attached now; calling a kit or BIOS service without one is a programming error.
[[nodiscard]] PcMachine& currentMachine();

// Exit statuses of the endings the PC decides itself: the screen cannot go on (no terminal
// to read keys from, a window that cannot be opened, a bad window handle), or a signal
// ended the program, as a shell reports it.
inline constexpr int ScreenFailureStatus = 1;
[[nodiscard]] constexpr int signalExitStatus(int signalNumber) { return 128 + signalNumber; }

// Ends the program at once without unwinding: restores the terminal, writes the message
// (if any) to standard error and exits with the status. For the endings that must stop
// where they are (a bad window handle, a window that cannot be opened).
[[noreturn]] void endProgramAtOnce(int status, const char* message);

}  // namespace pc
