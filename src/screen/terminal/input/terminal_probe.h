#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/terminal/input/keyboard_protocols.h"

// What the terminal shows of itself at start-up, as pure logic: the session writes the
// queries and feeds what comes back; no I/O and no clock in here.
//
// The first round asks, in one write: whether repeats (REP) work, one cursor report after
// each repeat test; the cursor style (DECRQSS for DECSCUSR), where it is needed; the
// queries of the keyboard reports (keyboard_protocols.h); the secondary device attributes,
// which name the terminal; and a last cursor report, which every terminal answers and so
// ends the round. Nothing in it switches anything on. On the user's own screen it runs
// between save and restore cursor: st reads kitty's query as "restore cursor".
//
// The second round (enableSequence, confirmationRequest) switches on the keyboard report
// the first round found, and asks for its confirmation where the report has one, with a
// cursor report after it.
namespace terminal {

// Draws a glyph and repeats it; when the repeat worked, the cursor stands at row, column
// (0-based terminal coordinates) afterwards.
struct RepeatTest {
  std::string bytes;
  int row = 0;
  int column = 0;
};

// What the first round asks besides the terminal's name, its cursor report and the
// keyboard reports' queries.
struct ProbeQuestions {
  std::vector<RepeatTest> repeatTests;
  // The cursor style, asked only of a terminal whose description can set one: one that
  // cannot may not know the request either and show it as text.
  bool cursorStyle = false;
  // terminfo's sc and rc, to run the round between (on the user's own screen).
  std::string saveCursor;
  std::string restoreCursor;
  // The secondary device attributes, which name the terminal (see asksTerminalName).
  bool terminalName = true;
};

// Whether the terminal TERM names is asked its name. st is not: it logs every question it
// does not know, the secondary device attributes among them, on its standard error, and the
// name only serves to find the terminals a keyboard report is switched on for by name
// (keyboard_protocols.h), and st is none of them.
[[nodiscard]] bool asksTerminalName(std::string_view term);

class TerminalProbe {
 public:
  explicit TerminalProbe(ProbeQuestions questions);
  ~TerminalProbe();
  TerminalProbe(const TerminalProbe&) = delete;
  TerminalProbe& operator=(const TerminalProbe&) = delete;

  // The first round's queries.
  [[nodiscard]] std::string request() const;
  // Feeds bytes read while a round is out; true once its last answer is in. Bytes that
  // are no answer (keys typed meanwhile) are kept for takeTypedAhead().
  bool feed(std::string_view bytes);
  // Whether answers of the round sent last are still to come.
  [[nodiscard]] bool waiting() const { return reportsSeen_ < reportsExpected_; }
  // How many answers feed() has taken so far.
  [[nodiscard]] std::size_t answersTaken() const { return answersTaken_; }
  // How many cursor reports of the round that is out are still due: the answers on their
  // way, for the key decoder to pick out of the input (KeyDecoder::expectAnswers) and hand
  // back here whenever they come.
  [[nodiscard]] std::size_t reportsDue() const { return reportsExpected_ - reportsSeen_; }
  // Stops waiting for the round that is out: what has not come counts as never answered.
  void giveUp();
  // The keys typed while the probe waited, with whatever started like an answer but did
  // not come whole; the probe keeps no copy.
  [[nodiscard]] std::string takeTypedAhead();

  [[nodiscard]] KeyboardProtocol protocol() const;
  [[nodiscard]] TerminalKind kind() const { return kind_; }
  // Whether the repeat test of that index (as given) put the cursor where it should.
  [[nodiscard]] bool repeatWorked(std::size_t test) const;
  // The DECSCUSR number the terminal reported for its cursor style, if it did.
  [[nodiscard]] std::optional<int> cursorStyle() const { return cursorStyle_; }

  // The bytes that switch on the keyboard report found (empty: nothing to switch); the
  // same bytes switch it on again after a stop.
  [[nodiscard]] std::string enableSequence();
  // Once: the query that confirms what enableSequence() switched on, and a cursor report
  // after it; waiting() holds until that is in. Empty where none is due.
  [[nodiscard]] std::string confirmationRequest();
  // Once the keyboard report was switched on after answers that came late: a cursor report
  // that tells when the terminal has taken the switch (waiting() holds until it is in),
  // where confirmationRequest() asks nothing. Empty where nothing was switched on.
  [[nodiscard]] std::string switchedOnRequest();
  // Undoes exactly what enableSequence() switched on.
  [[nodiscard]] std::string restoreSequence() const;

 private:
  enum class Parse { Answer, NotAnswer, Incomplete };
  // Looks at an answer at the start of bytes; length is set for Answer.
  Parse parseAnswer(std::string_view bytes, std::size_t& length);
  void takeCsiAnswer(std::string_view parameters, char final);
  void takeDcsAnswer(std::string_view body);
  void takeCursorReport(std::string_view parameters);
  // Drops what bytes hold of an overlong status string; gives back how many bytes that is.
  std::size_t skipStringRest(std::string_view bytes);

  ProbeQuestions questions_;
  std::string answers_;     // the start of an answer that has not arrived whole yet
  std::string typedAhead_;  // bytes that were no answer
  std::size_t reportsExpected_ = 0;
  std::size_t reportsSeen_ = 0;
  std::size_t answersTaken_ = 0;
  std::vector<bool> repeatWorked_;
  std::optional<int> cursorStyle_;
  TerminalKind kind_ = TerminalKind::Unknown;
  // Per row of keyboardProtocols(): its report says it is on.
  std::vector<bool> reportsOn_;
  const KeyboardProtocolRow* switchedOn_ = nullptr;  // by enableSequence()
  bool confirmationAsked_ = false;
  bool skippingString_ = false;  // in an overlong status string, until its terminator
};

}  // namespace terminal
