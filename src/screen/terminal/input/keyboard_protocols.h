#pragma once

#include <span>
#include <string_view>

// The keyboard reports a terminal may send in place of plain bytes, one row each: what the
// first round asks of it, what switches it on and for which terminals, how its report says
// it is on, and what puts the terminal back. A terminal that qualifies for several gets the
// first row's.
namespace terminal {

// Which keyboard report the terminal was confirmed to use.
enum class KeyboardProtocol { Legacy, ModifyOtherKeys, Kitty };

// The terminals the secondary device attributes tell apart where it matters here.
enum class TerminalKind { Unknown, Xterm, Tmux, GnuScreen, Urxvt, Other };

struct KeyboardProtocolRow {
  KeyboardProtocol protocol;
  std::string_view name;  // as the key tester shows it
  // Asked in the first round, which switches nothing on; an answer to it is enough to
  // switch the report on. Empty: not asked.
  std::string_view query;
  // The terminals it is switched on for without such an answer, by their own name.
  std::span<const TerminalKind> namedBy;
  // Its report: ESC [ marker parameters final.
  char reportMarker;
  char reportFinal;
  // The parameters (after the marker) that say it is on; empty: any report of it does.
  std::string_view onParameters;
  std::string_view enable;
  // Asked after switching it on, before a cursor report: its report confirms the switch.
  // Empty: the first round's answer is all the confirmation there is.
  std::string_view confirmationQuery;
  // Undoes exactly what enable switched on.
  std::string_view restore;
};

// In the order they are preferred.
[[nodiscard]] std::span<const KeyboardProtocolRow> keyboardProtocols();

// "plain bytes" for the legacy keyboard.
[[nodiscard]] std::string_view keyboardProtocolName(KeyboardProtocol protocol);

}  // namespace terminal
