#include "posix/ending_signals.h"

#include <pthread.h>

namespace posix {
namespace {

constexpr int FixedEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,
                                      SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
                                      SIGPWR,  SIGXCPU, SIGSTKFLT};

struct EndingSet {
  EndingSet() {
    sigemptyset(&set);
    for (const int signalNumber : FixedEndingSignals) sigaddset(&set, signalNumber);
    // Not constants: the C library keeps some of them for itself.
    const int lastRealTime = SIGRTMAX;
    for (int signalNumber = SIGRTMIN; signalNumber <= lastRealTime; ++signalNumber)
      sigaddset(&set, signalNumber);
  }
  sigset_t set;
};

bool isIgnored(int signalNumber) {
  struct sigaction current {};
  return sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// The waiting ending signals that are not ignored.
sigset_t waitingEndingSignals() {
  sigset_t waiting, ending;
  sigemptyset(&ending);
  if (sigpending(&waiting) != 0) return ending;
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
    if (sigismember(&waiting, signalNumber) == 1 &&
        sigismember(&endingSignals(), signalNumber) == 1 && !isIgnored(signalNumber))
      sigaddset(&ending, signalNumber);
  return ending;
}

}  // namespace

const sigset_t& endingSignals() {
  static const EndingSet ending;
  return ending.set;
}

std::optional<int> pendingEndingSignal() {
  const sigset_t waiting = waitingEndingSignals();
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
    if (sigismember(&waiting, signalNumber) == 1) return signalNumber;
  return std::nullopt;
}

void admitEndingSignals() {
  const sigset_t waiting = waitingEndingSignals();
  if (sigisemptyset(&waiting)) return;
  sigset_t before;
  pthread_sigmask(SIG_UNBLOCK, &waiting, &before);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

EndingSignalHold::EndingSignalHold() { pthread_sigmask(SIG_BLOCK, &endingSignals(), &previous_); }

EndingSignalHold::~EndingSignalHold() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace posix
