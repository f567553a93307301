/*
 * Builds the bytes that question the terminal and sorts what comes back into answers and typed
 * keys. feed() buffers input, takes replies off the front of answers_ and moves other bytes to
 * typedAhead_, while the parsed results land in the fields the getters read. Progress is counted
 * in cursor reports alone: waiting() holds while reportsSeen_ is below reportsExpected_, whatever
 * other answers are in. enableSequence() has to come before confirmationRequest(),
 * switchedOnRequest() and restoreSequence(), which work from the row it leaves in switchedOn_.
 */
#include "screen/terminal/input/terminal_probe.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <span>
#include <utility>

#include "screen/terminal/input/terminal_replies.h"

namespace terminal {
namespace {

constexpr char Esc = '\x1b';
constexpr std::string_view CursorReport = "\x1b[6n";
constexpr std::string_view CursorStyleQuery = "\x1bP$q q\x1b\\";
constexpr std::string_view SecondaryAttributesQuery = "\x1b[>c";

// A whole number at the start of text, which then loses it; nothing when there is none.
std::optional<int> leadingNumber(std::string_view& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text without a number and a number too large for int both end here, with text unchanged. A
  // leading minus is accepted, so the result can be negative.
  if (error != std::errc()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

TerminalKind kindOf(int terminalType) {
  switch (terminalType) {
    case 41:
      return TerminalKind::Xterm;
    case 83:
      return TerminalKind::GnuScreen;
    case 84:
      return TerminalKind::Tmux;
    case 85:
      return TerminalKind::Urxvt;
    // A terminal that answered with another number; Unknown remains the value of one that has not
    // answered.
    default:
      return TerminalKind::Other;
  }
}

// Overwrites a string's whole buffer, so that no earlier content stays in memory.
void wipe(std::string& text) {
  // Brings the bytes past the current end, where longer earlier content may still lie, into the
  // range cleared next; growing to capacity() does not reallocate.
  text.resize(text.capacity());
  ::explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace

// The extra report is the one that closes request(): two repeat tests make three, of which the
// first two judge the tests. questions_ is declared ahead of the members sized from it, so it is
// filled first.
TerminalProbe::TerminalProbe(ProbeQuestions questions)
    : questions_(std::move(questions)),
      reportsExpected_(questions_.repeatTests.size() + 1),
      repeatWorked_(questions_.repeatTests.size(), false),
      reportsOn_(keyboardProtocols().size(), false) {}

TerminalProbe::~TerminalProbe() {
  wipe(answers_);
  wipe(typedAhead_);
}

// Matches the bare name or a name with a dash: "st-256color" is not asked, "stterm" is.
bool asksTerminalName(std::string_view term) {
  return !(term == "st" || term.substr(0, 3) == "st-");
}

std::string TerminalProbe::request() const {
  std::string bytes = questions_.saveCursor;
  for (const RepeatTest& test : questions_.repeatTests) {
    bytes += test.bytes;
    // The report names no test, so takeCursorReport() pairs them by order of arrival. Each test
    // needs exactly one report, directly behind it.
    bytes += CursorReport;
  }
  if (questions_.cursorStyle) bytes += CursorStyleQuery;
  for (const KeyboardProtocolRow& row : keyboardProtocols()) bytes += row.query;
  if (questions_.terminalName) bytes += SecondaryAttributesQuery;
  bytes += questions_.restoreCursor;
  // Has to stay last: once it is in, feed() stops parsing, and an answer arriving behind it would
  // be handed out as typed keys.
  bytes += CursorReport;
  return bytes;
}

bool TerminalProbe::feed(std::string_view bytes) {
  answers_.append(bytes);
  std::size_t position = 0;
  while (position < answers_.size() && waiting()) {
    const std::string_view rest = std::string_view(answers_).substr(position);
    if (skippingString_) {
      const std::size_t skipped = skipStringRest(rest);
      position += skipped;
      // Only a lone ESC is left, perhaps the first half of the terminator; it stays in answers_
      // until more bytes come.
      if (skipped == 0) break;
      continue;
    }
    std::size_t length = 0;
    const Parse parse = rest[0] == Esc ? parseAnswer(rest, length) : Parse::NotAnswer;
    // The beginning stays in answers_ and is parsed again from its ESC at the next feed.
    if (parse == Parse::Incomplete) break;
    if (parse == Parse::Answer) {
      position += length;
      ++answersTaken_;
    } else {
      // Gives up one byte at a time, so an answer right behind a key is still found: in x ESC [ 5
      // ; 1 R the x goes here and the next turn takes the report.
      typedAhead_ += rest[0];
      ++position;
    }
  }
  if (!waiting()) {
    typedAhead_.append(std::string_view(answers_).substr(position));
    position = answers_.size();
  }
  // The bytes taken leave no copy behind (a key typed meanwhile may be a password's).
  const std::size_t before = answers_.size();
  answers_.erase(0, position);
  const std::size_t kept = answers_.size();
  // erase() moved the kept bytes to the front and left old ones behind them. With 10 bytes held
  // and 7 taken, this overwrites positions 3 to 9 before the size returns to 3.
  answers_.resize(before, '\0');
  answers_.resize(kept);
  return !waiting();
}

std::size_t TerminalProbe::skipStringRest(std::string_view bytes) {
  bool ended = false;
  const std::size_t dropped = longStringRest(bytes, ended);
  if (ended) skippingString_ = false;
  return dropped;
}

// Lowers the expectation instead of raising the count, so reportsDue() becomes 0 and results
// already taken stay.
void TerminalProbe::giveUp() { reportsExpected_ = reportsSeen_; }

// answers_ holds just the unparsed tail, so appending it last keeps the order of arrival.
std::string TerminalProbe::takeTypedAhead() {
  // The start of an answer that never came whole is a key typed meanwhile (a lone Escape).
  std::string keys = typedAhead_ + answers_;
  wipe(typedAhead_);
  wipe(answers_);
  return keys;
}

TerminalProbe::Parse TerminalProbe::parseAnswer(std::string_view bytes, std::size_t& length) {
  const Reply reply = recogniseReply(bytes);
  switch (reply.kind) {
    case ReplyKind::None:
      return Parse::NotAnswer;  // a key typed meanwhile
    case ReplyKind::Partial:
      return Parse::Incomplete;
    case ReplyKind::PrivateReport:
      takeCsiAnswer(reply.parameters, reply.final);
      break;
    case ReplyKind::CursorReport:
      // Only while one is awaited, for xterm's Shift+F3 is ESC [ 1 ; 2 R.
      if (!waiting()) return Parse::NotAnswer;
      takeCursorReport(reply.parameters);
      break;
    case ReplyKind::StatusString:
      takeDcsAnswer(reply.body);
      break;
    case ReplyKind::LongString:
      // Longer than any answer it could take, but an answer all the same: dropped up to
      // its terminator, never typed as keys.
      skippingString_ = true;
      break;
  }
  // For a LongString this covers ESC P alone; feed() drops the rest through skipStringRest().
  length = reply.length;
  return Parse::Answer;
}

void TerminalProbe::takeCsiAnswer(std::string_view parameters, char final) {
  const std::span<const KeyboardProtocolRow> rows = keyboardProtocols();
  for (std::size_t row = 0; row < rows.size(); ++row) {
    if (parameters[0] != rows[row].reportMarker || final != rows[row].reportFinal) continue;
    // Empty onParameters accept whatever the report says. A later report overwrites an earlier
    // one, so a confirmation can also turn the row off again.
    reportsOn_[row] =
        rows[row].onParameters.empty() || parameters.substr(1) == rows[row].onParameters;
    return;
  }
  if (parameters[0] == '>' && final == 'c') {
    // The marker is still in front: ">41;354;0" loses it, and the leading 41 gives Xterm.
    std::string_view rest = parameters.substr(1);
    const std::optional<int> type = leadingNumber(rest);
    kind_ = type ? kindOf(*type) : TerminalKind::Other;
  }
  // Anything else (the primary attributes st gives for the secondary ones) names nothing.
}

void TerminalProbe::takeDcsAnswer(std::string_view body) {
  // 1 $ r Ps SP q: the cursor style in force.
  if (body.substr(0, 3) != "1$r") return;
  std::string_view rest = body.substr(3);
  const std::optional<int> style = leadingNumber(rest);
  // "1$r2 q" sets 2. Other trailing text or a number outside 0 to 6 leaves the style unset or as
  // it was.
  if (style && rest == " q" && *style >= 0 && *style <= 6) cursorStyle_ = *style;
}

void TerminalProbe::takeCursorReport(std::string_view parameters) {
  std::string_view rest = parameters;
  const std::optional<int> row = leadingNumber(rest);
  const bool separated = !rest.empty() && rest[0] == ';';
  if (separated) rest.remove_prefix(1);
  const std::optional<int> column = separated ? leadingNumber(rest) : std::nullopt;
  // Counted even when malformed, or the reports after it would be matched to the wrong tests.
  const std::size_t index = reportsSeen_++;
  if (index >= questions_.repeatTests.size() || !row || !column || !rest.empty()) return;
  const RepeatTest& test = questions_.repeatTests[index];
  // Reports count from 1: a test expecting row 0, column 5 passes on "1;6".
  repeatWorked_[index] = *row - 1 == test.row && *column - 1 == test.column;
}

KeyboardProtocol TerminalProbe::protocol() const {
  const std::span<const KeyboardProtocolRow> rows = keyboardProtocols();
  for (std::size_t row = 0; row < rows.size(); ++row) {
    // The first row that is on wins, so the table's order is the precedence.
    if (reportsOn_[row]) return rows[row].protocol;
  }
  return KeyboardProtocol::Legacy;
}

bool TerminalProbe::repeatWorked(std::size_t test) const {
  return test < repeatWorked_.size() && repeatWorked_[test];
}

std::string TerminalProbe::enableSequence() {
  if (switchedOn_) return {};
  const std::span<const KeyboardProtocolRow> rows = keyboardProtocols();
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const bool queryAnswered = !rows[row].query.empty() && reportsOn_[row];
    if (queryAnswered || std::ranges::find(rows[row].namedBy, kind_) != rows[row].namedBy.end()) {
      // Set only on a match, so a call that found nothing can succeed later, when more answers are
      // in.
      switchedOn_ = &rows[row];
      return std::string(switchedOn_->enable);
    }
  }
  return {};
}

std::string TerminalProbe::confirmationRequest() {
  if (!switchedOn_ || switchedOn_->confirmationQuery.empty() || confirmationAsked_) return {};
  confirmationAsked_ = true;
  // Makes waiting() hold again. Reports still owed from the first round simply add up with this
  // one.
  ++reportsExpected_;
  return std::string(switchedOn_->confirmationQuery) + std::string(CursorReport);
}

std::string TerminalProbe::switchedOnRequest() {
  std::string request = confirmationRequest();
  // Both requests share confirmationAsked_, so at most one of them ever adds a report.
  if (!request.empty() || !switchedOn_ || confirmationAsked_) return request;
  confirmationAsked_ = true;
  ++reportsExpected_;
  return std::string(CursorReport);
}

std::string TerminalProbe::restoreSequence() const {
  return switchedOn_ ? std::string(switchedOn_->restore) : std::string{};
}

}  // namespace terminal
