// The hot-key dialog on the real terminal, for its end-to-end tests: a main window as the
// driver draws it, the dialog over it on a record given in hexadecimal, and afterwards,
// on the restored screen, the record's 25 bytes in hexadecimal.
//
//   dialog_demo <50 hex digits>
//
// Prints "record <50 hex digits>" on one line once the dialog has ended with Escape. A bad
// argument gives status 2; a main window or dialog window that cannot be opened ends the
// program at once with status 1, the terminal put back, as the driver does.

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "config/config_record.h"
#include "dialogue/hot_key_dialog.h"
#include "screen/window_kit.h"
#include "support/demo_screen.h"

namespace {

int hexDigit(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

std::optional<config::ConfigRecord> parseRecord(const char* hex) {
  if (std::strlen(hex) != 2 * config::ConfigRecordSize) return std::nullopt;
  std::uint8_t bytes[config::ConfigRecordSize + 1] = {};
  for (std::size_t i = 0; i < config::ConfigRecordSize; ++i) {
    const int high = hexDigit(hex[2 * i]);
    const int low = hexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  config::ConfigRecord record;
  static_assert(sizeof record == sizeof bytes);
  std::memcpy(&record, bytes, sizeof bytes);
  return record;
}

std::string recordHex(const config::ConfigRecord& record) {
  std::uint8_t bytes[sizeof record];
  std::memcpy(bytes, &record, sizeof record);
  std::string hex;
  char pair[3];
  for (std::size_t i = 0; i < config::ConfigRecordSize; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    hex += pair;
  }
  return hex;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<config::ConfigRecord> parsed =
      argc == 2 ? parseRecord(argv[1]) : std::nullopt;
  if (!parsed) {
    std::fprintf(stderr, "usage: dialog_demo <%zu hex digits of the record>\n",
                 2 * config::ConfigRecordSize);
    return 2;
  }
  config::ConfigRecord record = *parsed;

  const e2e::DemoScreen demo("dialog_demo");
  wn_puts(demo.window(), 0, 1, "Hot-key dialog demonstration");
  // Stops where it is, as the driver does; the terminal is put back first.
  if (!dialogue::chooseHotKey(record, demo.scheme())) e2e::DemoScreen::endAtOnce("dialog_demo");
  wn_close(demo.window());
  wn_shutdown();
  std::printf("\nrecord %s\n", recordHex(record).c_str());
  return 0;
}
