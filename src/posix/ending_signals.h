#pragma once

#include <signal.h>

#include <optional>

// The signals that end the process without a fault (SIGTERM, SIGHUP, SIGINT and their
// kind), and the points at which a long step lets them take effect although they are
// held: a step that may take long (a lock wait, a copy of gigabytes, another program
// run) looks between its parts and ends the run within a moment.
namespace posix {

// Their numbers, the real-time signals included.
[[nodiscard]] const sigset_t& endingSignals();

// One of them that waits, held, and that this process does not ignore (a signal that is
// ignored is dropped when it is let through, so it does not count).
[[nodiscard]] std::optional<int> pendingEndingSignal();

// Lets the waiting ending signals through, whatever holds them: their handlers or their
// default action end the process here. A caller first removes what it made that no
// registered clean-up knows of. Returns when none was waiting.
void admitEndingSignals();

// Holds the ending signals of this thread while alive, as SIGTERM must wait while another
// program runs until that program's end is seen to. Holds nest.
class EndingSignalHold {
 public:
  EndingSignalHold();
  ~EndingSignalHold();
  EndingSignalHold(const EndingSignalHold&) = delete;
  EndingSignalHold& operator=(const EndingSignalHold&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace posix
