#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "screen/terminal/input/key_decoder.h"
#include "screen/terminal/input/keyboard_protocols.h"
#include "screen/terminal/input/terminal_probe.h"

// The rounds of questions put to the terminal, and how long their answers count, as a
// small state machine over the probe (what the answers say) and the key decoder (which
// picks late answers out of the keys). The session tells it when a round went out, which
// bytes came and when; it tells the session what to write, how long to wait and what was
// found. No I/O and no clock: times are the session's, in milliseconds.
//
//   NotAsked --sent--> Out --endWait, all in--> Answered
//                  |     `--endWait, some missing--> Late --the rest picked out--> Answered
//                  |                                  `--keys past the late window--> GivenUp
//                  `--could not be written--> Undelivered
//
// Switching the keyboard report on is a round of its own (Out again where it asks for a
// confirmation). Switched on while answers are late, or because they came late, its
// answers are picked out of the keys as well (Late).
namespace terminal {

class ProbeRounds {
 public:
  enum class State {
    NotAsked,     // nothing sent yet
    Undelivered,  // the first round could not be written: nothing owed, nothing found
    Out,          // a round went out: its wait is due (waitEndsAt, waitRead, endWait)
    Late,         // its wait ended with answers missing: they are picked out of the keys
    Answered,     // every answer asked for has come
    GivenUp,      // the missing answers did not come in time: they never count now
  };

  // However chatty the terminal, a wait ends this long after its round went out; and no
  // ending waits for answers longer than this.
  static constexpr int LimitMs = 1000;
  // How long after a round was sent its answers still count: a slow link's round trip,
  // many times over.
  static constexpr int LateAnswersMs = 3000;

  // The decoder is the session's, and outlives the rounds.
  explicit ProbeRounds(KeyDecoder& decoder);
  ~ProbeRounds();
  ProbeRounds(const ProbeRounds&) = delete;
  ProbeRounds& operator=(const ProbeRounds&) = delete;

  [[nodiscard]] State state() const { return state_; }

  // The first round's questions, to be written (only while NotAsked; empty after).
  [[nodiscard]] std::string firstRound(ProbeQuestions questions);
  // They go out at atMs (Out: told before the write, since an ending may come during it),
  // or could not be written (Undelivered, also after Out).
  void sent(long long atMs, bool delivered);

  // The wait for the round that is Out: it gives up quietMs after the last answer (keys
  // typed meanwhile do not count), and at the latest LimitMs after the round went out.
  [[nodiscard]] long long waitEndsAt(int quietMs) const;
  void waitRead(std::string_view bytes, long long atMs);
  // Whether answers of the round sent last are still to come.
  [[nodiscard]] bool answersDue() const { return probe_ && probe_->waiting(); }
  // The wait is over: Answered, and the decoder reads keys as the report found says; or
  // Late. The keys typed meanwhile go to the decoder: true when there were any.
  bool endWait();

  // Bytes read among the keys at atMs go to the decoder through here: while Late, the
  // answers it picks out count, until the late window has passed.
  void keysArrived(std::string_view bytes, long long atMs);
  // Whether a round's answers are still awaited (Out or Late).
  [[nodiscard]] bool awaitingAnswers() const;
  // How many, and until when an ending waits for them.
  [[nodiscard]] std::size_t answersOwed() const;
  [[nodiscard]] long long owedUntil() const { return sentAtMs_ + LimitMs; }
  // While Late: the end of the wait at an ending, within the late window.
  [[nodiscard]] long long endingWaitsUntil() const;

  // The keyboard report the probe found, switched on (at once where the answers are in,
  // or once they come late) and off. What is to be written then: takeOutgoing().
  void switchKeyboardOn(long long atMs);
  // The bytes that undo it; empty when it is not on. Forgets a switch still wanted.
  [[nodiscard]] std::string switchKeyboardOff();
  // The session is ending: answers that come now switch nothing on.
  void forgetKeyboardWish() { keyboardWanted_ = false; }
  // What switched the report on, to send again after a stop, and what undoes it; empty
  // while it is off.
  [[nodiscard]] std::string_view keyboardEnter() const;
  [[nodiscard]] std::string_view keyboardRestore() const;

  // What to write now (a switch-on and its question); taken once.
  [[nodiscard]] std::string takeOutgoing();
  // True once after the first round's answers came late: the probe's results changed.
  [[nodiscard]] bool takeLateResults();
  // The same, for the key wait to report once.
  [[nodiscard]] bool takeLateResultsToTell();

  // Null before the first round.
  [[nodiscard]] const TerminalProbe* probe() const { return probe_.get(); }
  [[nodiscard]] KeyboardProtocol protocol() const;

 private:
  void listenLate();
  void giveUp();
  void takeLateAnswers(long long atMs);
  void answeredLate(long long atMs);
  void switchOn(long long atMs, bool late);
  // The decoder reads ESC as the keyboard report found says.
  void useProtocol();

  KeyDecoder& decoder_;
  std::unique_ptr<TerminalProbe> probe_;
  State state_ = State::NotAsked;
  long long sentAtMs_ = 0;      // when the round sent last went out
  long long lastAnswerMs_ = 0;  // the last answer within its wait
  long long lateUntilMs_ = 0;   // while Late: its answers count until then
  bool firstRoundIn_ = false;   // every answer of the first round has come
  bool lateResults_ = false;    // see takeLateResults()
  bool lateResultsToTell_ = false;
  bool keyboardWanted_ = false;  // switchKeyboardOn() asked, no switch off since
  bool keyboardOn_ = false;
  std::string keyboardEnter_;
  std::string keyboardRestore_;
  std::string outgoing_;
};

}  // namespace terminal
