#include "screen/terminal/terminal_session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

// The session's conversation with the terminal: the start-up questions and their rounds,
// answers that come late, and switching the keyboard report on and off.
namespace terminal {

void TerminalSession::startProbe(ProbeQuestions questions, std::string_view before,
                                 std::string_view after) {
  std::string bytes(before);
  if (restored_ || probe_) {
    write(bytes.append(after));
    return;
  }
  probe_ = std::make_unique<TerminalProbe>(std::move(questions));
  roundSentMs_ = nowMs();
  bytes += probe_->request();
  bytes += after;
  probeOut_ = write(bytes);
  tellClaimWhatIsOwed();
}

void TerminalSession::tellClaimWhatIsOwed() {
  const std::size_t owed = probe_ && (probeOut_ || listeningLate_) ? probe_->reportsDue() : 0;
  const long long until = roundSentMs_ + ProbeLimitMs;
  if (owed == toldOwed_ && until == toldUntilMs_) return;
  toldOwed_ = owed;
  toldUntilMs_ = until;
  if (claim_) claim_->setOwedAnswers(owed, until);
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
  if (restored_ || !probeOut_) return;
  probeOut_ = false;
  // The answers have been on their way since the round was sent (the program may have
  // got on with its start meanwhile).
  const long long start = roundSentMs_;
  long long lastAnswer = start;
  char buffer[ReadSize];
  bool lastLook = false;
  while (probe_->waiting() && !lastLook) {
    const long long now = nowMs();
    const long long waitMs = std::min(lastAnswer + quietMs, start + ProbeLimitMs) - now;
    // Past the wait (the program's own start took that long), one look still takes in
    // what has come.
    lastLook = waitMs <= 0;
    pollfd in{inputFd_, POLLIN, 0};
    const int ready = poll(&in, 1, static_cast<int>(std::max(0LL, waitMs)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t got = ::read(inputFd_, buffer, sizeof buffer);
    if (got <= 0) break;
    const std::size_t answersBefore = probe_->answersTaken();
    probe_->feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    ::explicit_bzero(buffer, static_cast<std::size_t>(got));
    // Only an answer shows that more may follow soon; typed keys leave the wait as it is.
    if (probe_->answersTaken() != answersBefore) lastAnswer = nowMs();
  }
  if (probe_->waiting()) {
    // Whatever is still due comes late: the decoder picks it out wherever it arrives.
    listenForLateAnswers();
  } else {
    firstRoundIn_ = true;
    // Only a confirmed report changes how ESC is read; the keys typed meanwhile are read
    // as the terminal meant them.
    decoder_->setEnhancedMode(probe_->protocol() != KeyboardProtocol::Legacy);
  }
  tellClaimWhatIsOwed();
  std::string typedAhead = probe_->takeTypedAhead();
  if (!typedAhead.empty()) {
    decoder_->feed(typedAhead);
    quietSinceMs_ = nowMs();
  }
  ::explicit_bzero(typedAhead.data(), typedAhead.size());
}

void TerminalSession::listenForLateAnswers() {
  listeningLate_ = true;
  lateUntilMs_ = roundSentMs_ + LateAnswersMs;
  decoder_->expectAnswers(probe_->reportsDue());
  decoder_->keepAnswers(true);
}

void TerminalSession::stopListeningForLateAnswers() {
  listeningLate_ = false;
  // The decoder still drops those answers, should they come after all.
  decoder_->keepAnswers(false);
  probe_->giveUp();
  tellClaimWhatIsOwed();
}

void TerminalSession::awaitLateAnswers() {
  // Even a terminal that has answered nothing yet is waited for, as long as a slow link's
  // answers may still be on their way: they would otherwise reach the shell.
  if (!listeningLate_) return;
  const long long until = std::min(lateUntilMs_, roundSentMs_ + ProbeLimitMs);
  char buffer[ReadSize];
  while (listeningLate_) {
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

void TerminalSession::takeLateAnswers() {
  std::string answers = decoder_->takeAnswers();
  if (answers.empty()) return;
  probe_->feed(answers);
  // The decoder picked these out as answers: nothing of them is a key.
  std::string rest = probe_->takeTypedAhead();
  ::explicit_bzero(rest.data(), rest.size());
  if (!probe_->waiting()) roundAnsweredLate();
  tellClaimWhatIsOwed();
}

void TerminalSession::roundAnsweredLate() {
  listeningLate_ = false;
  decoder_->keepAnswers(false);
  if (!firstRoundIn_) {
    firstRoundIn_ = true;
    lateResults_ = true;
    lateResultsToTell_ = true;
    if (keyboardModesWanted_ && !keyboardModesOn_) switchKeyboardModesOn(true);
    if (listeningLate_) return;
  }
  // The keys read meanwhile were read in both forms; from here on as the report says.
  decoder_->setEnhancedMode(probe_->protocol() != KeyboardProtocol::Legacy);
}

KeyboardProtocol TerminalSession::keyboardProtocol() const {
  return probe_ ? probe_->protocol() : KeyboardProtocol::Legacy;
}

void TerminalSession::enableKeyboardModes() {
  finishProbe();
  if (restored_ || !probe_ || keyboardModesOn_) return;
  keyboardModesWanted_ = true;
  // While answers are late, those in so far may show what to switch on already (kitty
  // answered its query); otherwise it is switched on when the rest comes
  // (roundAnsweredLate).
  switchKeyboardModesOn(listeningLate_);
}

void TerminalSession::switchKeyboardModesOn(bool late) {
  const std::string enable = probe_->enableSequence();
  if (enable.empty()) return;
  // The way back is in place before the terminal is changed; the same bytes switch the
  // report on again after a stop.
  keyboardEnter_ = enable;
  keyboardRestore_ = probe_->restoreSequence();
  keyboardModesOn_ = true;
  updateRestoreBytes();
  roundSentMs_ = nowMs();
  if (late) {
    // Keys are being read already: the answer is picked out of them whenever it comes,
    // and until then keys are read in both forms (the switch takes a round trip).
    write(enable + probe_->switchedOnRequest());
    if (probe_->waiting()) listenForLateAnswers();
  } else {
    // A confirmation asked for is read at the first key wait, while the screen is drawn.
    write(enable + probe_->confirmationRequest());
    probeOut_ = probe_->waiting();
  }
  tellClaimWhatIsOwed();
}

void TerminalSession::disableKeyboardModes() {
  finishProbe();
  keyboardModesWanted_ = false;
  if (restored_ || !keyboardModesOn_) return;
  write(keyboardRestore_);
  keyboardModesOn_ = false;
  updateRestoreBytes();
}

}  // namespace terminal
