#include "app/key_tester.h"

#include <cstdio>
#include <memory>

#include "app/exit_status.h"
#include "config/hot_key_name.h"
#include "config/key_scan_table.h"
#include "screen/pc_keys.h"
#include "screen/terminal/console_guardian.h"
#include "screen/terminal/input/keyboard_protocols.h"
#include "screen/terminal/terminal_session.h"

namespace app {

namespace {

// The hot-key name as the dialog stores it, or "-" for a key it does not store: one
// whose scan code is not in the table, or one with character 27 (Ctrl+[ too), which
// ends the dialog before the table is asked.
std::string hotKeyNameOf(KeyCode code, std::uint8_t shiftMask) {
  if (pc::characterOf(code) == pc::keys::EscapeChar) return "-";
  return config::hotKeyNameFor(pc::scanCodeOf(code), shiftMask).value_or("-");
}

}  // namespace

std::string keyTesterLine(const pc::KeyStroke& stroke) {
  // The keystroke as the dialog reads it.
  const pc::KeyReading key =
      stroke.eighthBitAlt.value_or(pc::KeyReading{stroke.code, stroke.shiftFlags});
  const std::uint8_t shiftMask = key.shiftFlags & (pc::CtrlFlag | pc::AltFlag);
  char fields[64];
  std::snprintf(fields, sizeof fields, "key 0x%04X  scan 0x%02X  char 0x%02X  shift %u  ",
                static_cast<unsigned>(key.code), static_cast<unsigned>(pc::scanCodeOf(key.code)),
                static_cast<unsigned>(pc::characterOf(key.code)), static_cast<unsigned>(shiftMask));
  std::string line = fields + hotKeyNameOf(key.code, shiftMask);
  // Many terminals send Ctrl with a digit as the digit alone; the dialog would store the
  // UNDEF- key that fires on every such digit typed. The note keeps the line within 80
  // columns.
  const std::uint8_t character = pc::characterOf(key.code);
  const auto tableKey = config::findByScan(pc::scanCodeOf(key.code));
  const bool isPlainDigit = shiftMask == 0 && tableKey &&
                            static_cast<std::uint8_t>(tableKey->keyChar) == character &&
                            character >= '0' && character <= '9';
  if (isPlainDigit)
    line += std::string("  (plain ") + static_cast<char>(character) + ": no Ctrl sent)";
  return line;
}

std::string keyTesterGreeting(terminal::KeyboardProtocol protocol, bool scanCodes,
                              const std::string& noScanCodes) {
  const std::string keyboard = scanCodes ? "scan codes (Linux console)"
                                         : std::string(terminal::keyboardProtocolName(protocol));
  std::string greeting = "Press keys; Escape twice in a row leaves. Keyboard: " + keyboard + ".";
  // On a line of its own: an 80-column console would wrap it.
  if (!scanCodes && !noScanCodes.empty())
    greeting += "\r\nThe console's scan codes are not read: " + noScanCodes + ".";
  return greeting;
}

int runKeyTester(bool scanCodes) {
  // On the Linux console, before the terminal is taken: see terminal_run.cpp.
  terminal::startConsoleGuardian();
  const std::unique_ptr<terminal::TerminalSession> session = terminal::TerminalSession::open();
  if (!session->ok()) {
    std::fprintf(stderr, "razereze: %s\n", session->failure().c_str());
    return ExitNoScreen;
  }
  session->probeKeyboard();
  // The keypad in the mode the full-screen run puts it in, so that its keys show as they
  // reach the dialog; the session takes it back at every ending.
  const auto& caps = session->capabilities();
  const std::string keypadOn = caps ? caps->keypadTransmit : std::string();
  session->setPresentationBytes(keypadOn, caps ? caps->keypadLocal : std::string());
  session->enableKeyboardModes();
  // The greeting names the report in force: wait for xterm's confirmation.
  session->finishProbe();
  session->allowScanCodes(scanCodes);
  session->readScanCodes(true);
  // The terminal is raw: a line ends with CR LF written out in full.
  if (!session->write(keypadOn +
                      keyTesterGreeting(session->keyboardProtocol(), session->readingScanCodes(),
                                        session->scanCodeProblem()) +
                      "\r\n"))
    return ExitNoScreen;

  bool lastWasEscape = false;
  for (;;) {
    const terminal::WaitResult result = session->waitForKey();
    if (result == terminal::WaitResult::Closed) return ExitNoScreen;
    if (result != terminal::WaitResult::Key) continue;
    while (const auto stroke = session->takeKey()) {
      if (!session->write(keyTesterLine(*stroke) + "\r\n")) return ExitNoScreen;
      const bool isEscape = stroke->code == pc::keys::Escape;
      if (isEscape && lastWasEscape) {
        session->readScanCodes(false);
        session->disableKeyboardModes();
        return ExitSuccess;
      }
      lastWasEscape = isEscape;
    }
  }
}

}  // namespace app
