#include "screen/terminal/input/probe_rounds.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace terminal {

ProbeRounds::ProbeRounds(KeyDecoder& decoder) : decoder_(decoder) {}

ProbeRounds::~ProbeRounds() = default;

std::string ProbeRounds::firstRound(ProbeQuestions questions) {
  if (state_ != State::NotAsked) return {};
  probe_ = std::make_unique<TerminalProbe>(std::move(questions));
  return probe_->request();
}

void ProbeRounds::sent(long long atMs, bool delivered) {
  sentAtMs_ = atMs;
  lastAnswerMs_ = atMs;
  state_ = delivered ? State::Out : State::Undelivered;
}

long long ProbeRounds::waitEndsAt(int quietMs) const {
  return std::min(lastAnswerMs_ + quietMs, sentAtMs_ + LimitMs);
}

void ProbeRounds::waitRead(std::string_view bytes, long long atMs) {
  if (state_ != State::Out) return;
  const std::size_t answersBefore = probe_->answersTaken();
  probe_->feed(bytes);
  // Only an answer shows that more may follow soon; typed keys leave the wait as it is.
  if (probe_->answersTaken() != answersBefore) lastAnswerMs_ = atMs;
}

bool ProbeRounds::endWait() {
  if (state_ != State::Out) return false;
  if (probe_->waiting()) {
    // Whatever is still due comes late: the decoder picks it out wherever it arrives.
    listenLate();
  } else {
    state_ = State::Answered;
    firstRoundIn_ = true;
    // Only a confirmed report changes how ESC is read; the keys typed meanwhile are read
    // as the terminal meant them.
    useProtocol();
  }
  std::string typedAhead = probe_->takeTypedAhead();
  const bool typed = !typedAhead.empty();
  if (typed) decoder_.feed(typedAhead);
  ::explicit_bzero(typedAhead.data(), typedAhead.size());
  return typed;
}

void ProbeRounds::listenLate() {
  state_ = State::Late;
  lateUntilMs_ = sentAtMs_ + LateAnswersMs;
  decoder_.expectAnswers(probe_->reportsDue());
  decoder_.keepAnswers(true);
}

void ProbeRounds::giveUp() {
  state_ = State::GivenUp;
  // The decoder still drops those answers, should they come after all.
  decoder_.keepAnswers(false);
  probe_->giveUp();
}

void ProbeRounds::keysArrived(std::string_view bytes, long long atMs) {
  if (state_ == State::Late && atMs > lateUntilMs_) giveUp();
  decoder_.feed(bytes);
  if (state_ == State::Late) takeLateAnswers(atMs);
}

void ProbeRounds::takeLateAnswers(long long atMs) {
  std::string answers = decoder_.takeAnswers();
  if (answers.empty()) return;
  probe_->feed(answers);
  // The decoder picked these out as answers: nothing of them is a key.
  std::string rest = probe_->takeTypedAhead();
  ::explicit_bzero(rest.data(), rest.size());
  if (!probe_->waiting()) answeredLate(atMs);
}

void ProbeRounds::answeredLate(long long atMs) {
  state_ = State::Answered;
  decoder_.keepAnswers(false);
  if (!firstRoundIn_) {
    firstRoundIn_ = true;
    lateResults_ = true;
    lateResultsToTell_ = true;
    if (keyboardWanted_ && !keyboardOn_) switchOn(atMs, true);
    // Its own answers are late too: keys stay read in both forms until they are in.
    if (state_ == State::Late) return;
  }
  // The keys read meanwhile were read in both forms; from here on as the report says.
  useProtocol();
}

bool ProbeRounds::awaitingAnswers() const { return state_ == State::Out || state_ == State::Late; }

std::size_t ProbeRounds::answersOwed() const {
  return awaitingAnswers() ? probe_->reportsDue() : 0;
}

long long ProbeRounds::endingWaitsUntil() const {
  return std::min(lateUntilMs_, sentAtMs_ + LimitMs);
}

void ProbeRounds::switchKeyboardOn(long long atMs) {
  if (!probe_ || keyboardOn_) return;
  keyboardWanted_ = true;
  // While answers are late, those in so far may show what to switch on already (kitty
  // answered its query); otherwise it is switched on when the rest comes (answeredLate).
  switchOn(atMs, state_ == State::Late);
}

void ProbeRounds::switchOn(long long atMs, bool late) {
  const std::string enable = probe_->enableSequence();
  if (enable.empty()) return;
  // The same bytes switch the report on again after a stop.
  keyboardEnter_ = enable;
  keyboardRestore_ = probe_->restoreSequence();
  keyboardOn_ = true;
  sentAtMs_ = atMs;
  lastAnswerMs_ = atMs;
  if (late) {
    // Keys are being read already: the answer is picked out of them whenever it comes,
    // and until then keys are read in both forms (the switch takes a round trip).
    outgoing_ += enable + probe_->switchedOnRequest();
    if (probe_->waiting()) listenLate();
  } else {
    // A confirmation asked for is read at the first key wait, while the screen is drawn.
    outgoing_ += enable + probe_->confirmationRequest();
    if (probe_->waiting()) state_ = State::Out;
  }
}

std::string ProbeRounds::switchKeyboardOff() {
  keyboardWanted_ = false;
  if (!keyboardOn_) return {};
  keyboardOn_ = false;
  return keyboardRestore_;
}

std::string_view ProbeRounds::keyboardEnter() const {
  return keyboardOn_ ? std::string_view(keyboardEnter_) : std::string_view{};
}

std::string_view ProbeRounds::keyboardRestore() const {
  return keyboardOn_ ? std::string_view(keyboardRestore_) : std::string_view{};
}

std::string ProbeRounds::takeOutgoing() { return std::exchange(outgoing_, {}); }

bool ProbeRounds::takeLateResults() { return std::exchange(lateResults_, false); }

bool ProbeRounds::takeLateResultsToTell() { return std::exchange(lateResultsToTell_, false); }

KeyboardProtocol ProbeRounds::protocol() const {
  return probe_ ? probe_->protocol() : KeyboardProtocol::Legacy;
}

void ProbeRounds::useProtocol() {
  decoder_.setEnhancedMode(probe_->protocol() != KeyboardProtocol::Legacy);
}

}  // namespace terminal
