#include "screen/terminal/terminal_session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

// The session's conversation with the terminal: it writes and reads for the rounds
// (probe_rounds.h), which decide what is asked, how long answers are waited for and what
// they found.
namespace terminal {

void TerminalSession::startProbe(ProbeQuestions questions, std::string_view before,
                                 std::string_view after) {
  std::string bytes(before);
  if (restored_ || rounds_->state() != ProbeRounds::State::NotAsked) {
    write(bytes.append(after));
    return;
  }
  const long long sentAt = nowMs();
  bytes += rounds_->firstRound(std::move(questions));
  bytes += after;
  // Owed before they are written: an ending may come as soon as the questions are out,
  // while the frame behind them is still being written to a slow terminal.
  rounds_->sent(sentAt, true);
  tellClaimWhatIsOwed();
  if (write(bytes)) return;
  rounds_->sent(sentAt, false);
  tellClaimWhatIsOwed();
}

void TerminalSession::tellClaimWhatIsOwed() {
  const std::size_t owed = rounds_->answersOwed();
  const long long until = rounds_->owedUntil();
  if (owed == toldOwed_ && until == toldUntilMs_) return;
  toldOwed_ = owed;
  toldUntilMs_ = until;
  if (claim_) claim_->setOwedAnswers(owed, until);
}

void TerminalSession::writeForRounds() {
  const std::string bytes = rounds_->takeOutgoing();
  // The answers asked for are owed, and the way back is in place, before the terminal
  // is changed or asked.
  tellClaimWhatIsOwed();
  if (bytes.empty()) return;
  updateRestoreBytes();
  write(bytes);
}

void TerminalSession::probeKeyboard(int quietMs) {
  // On the user's own screen the probe keeps the cursor where it is, for st, which takes
  // kitty's query for "restore cursor". Inside the alternate screen the frame puts it in
  // place anyway, and a save there could take the slot the alternate screen keeps the
  // user's cursor in (libvterm has only one).
  ProbeQuestions questions;
  if (capabilities_) {
    questions.saveCursor = capabilities_->saveCursor;
    questions.restoreCursor = capabilities_->restoreCursor;
  }
  startProbe(std::move(questions));
  finishProbe(quietMs);
}

void TerminalSession::finishProbe(int quietMs) {
  if (restored_ || rounds_->state() != ProbeRounds::State::Out) return;
  // The answers have been on their way since the round was sent (the program may have
  // got on with its start meanwhile).
  char buffer[ReadSize];
  bool lastLook = false;
  while (rounds_->answersDue() && !lastLook) {
    const long long waitMs = rounds_->waitEndsAt(quietMs) - nowMs();
    // Past the wait (the program's own start took that long), one look still takes in
    // what has come.
    lastLook = waitMs <= 0;
    pollfd in{inputFd_, POLLIN, 0};
    const int ready = poll(&in, 1, static_cast<int>(std::max(0LL, waitMs)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t got = ::read(inputFd_, buffer, sizeof buffer);
    if (got <= 0) break;
    rounds_->waitRead(std::string_view(buffer, static_cast<std::size_t>(got)), nowMs());
    ::explicit_bzero(buffer, static_cast<std::size_t>(got));
  }
  if (rounds_->endWait()) quietSinceMs_ = nowMs();
  tellClaimWhatIsOwed();
}

void TerminalSession::awaitLateAnswers() {
  // Even a terminal that has answered nothing yet is waited for, as long as a slow link's
  // answers may still be on their way: they would otherwise reach the shell.
  if (rounds_->state() != ProbeRounds::State::Late) return;
  const long long until = rounds_->endingWaitsUntil();
  char buffer[ReadSize];
  while (rounds_->state() == ProbeRounds::State::Late) {
    const long long waitMs = until - nowMs();
    if (waitMs <= 0) return;
    pollfd in{inputFd_, POLLIN, 0};
    const int ready = poll(&in, 1, static_cast<int>(waitMs));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const ssize_t got = ::read(inputFd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    // Keys typed meanwhile went to a program that is ending, as in finishProbe().
    takeInput(buffer, static_cast<std::size_t>(got));
  }
}

KeyboardProtocol TerminalSession::keyboardProtocol() const {
  return rounds_ ? rounds_->protocol() : KeyboardProtocol::Legacy;
}

void TerminalSession::enableKeyboardModes() {
  finishProbe();
  if (restored_) return;
  rounds_->switchKeyboardOn(nowMs());
  writeForRounds();
}

void TerminalSession::disableKeyboardModes() {
  if (!rounds_) return;
  finishProbe();
  const std::string undo = rounds_->switchKeyboardOff();
  if (restored_ || undo.empty()) return;
  write(undo);
  updateRestoreBytes();
}

}  // namespace terminal
