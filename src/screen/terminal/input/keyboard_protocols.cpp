#include "screen/terminal/input/keyboard_protocols.h"

#include <array>

namespace terminal {
namespace {

// tmux takes xterm's request (with extended-keys on) but does not answer its query: the
// cursor report after it ends the wait either way. No other terminal is sent xterm's
// sequences: kitty logs them as errors, st reads their query as "underline".
constexpr std::array XtermAndTmux = {TerminalKind::Xterm, TerminalKind::Tmux};

constexpr std::array<KeyboardProtocolRow, 2> Rows = {{
    {KeyboardProtocol::Kitty,
     "kitty protocol",
     "\x1b[?u",
     {},
     '?',
     'u',
     "",
     "\x1b[>1u",
     "",
     "\x1b[<u"},
    // On only at the level asked for.
    {KeyboardProtocol::ModifyOtherKeys, "xterm modifyOtherKeys", "", XtermAndTmux, '>', 'm', "4;2",
     "\x1b[>4;2m", "\x1b[?4m", "\x1b[>4m"},
}};

}  // namespace

std::span<const KeyboardProtocolRow> keyboardProtocols() { return Rows; }

std::string_view keyboardProtocolName(KeyboardProtocol protocol) {
  for (const KeyboardProtocolRow& row : Rows) {
    if (row.protocol == protocol) return row.name;
  }
  return "plain bytes";
}

}  // namespace terminal
