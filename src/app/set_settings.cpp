#include "app/set_settings.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "app/password_input.h"
#include "app/settings_edit.h"
#include "config/config_record.h"
#include "config/display_name.h"
#include "config/hot_key_name.h"
#include "config/password_encoding.h"
#include "config/target_files.h"

namespace app {
namespace {

constexpr const char* HotKeyForms =
    "use CTRL-x, ALT-x or UNDEF-x, x a letter, a digit or one of = ' ` - , . / [ \\ ] "
    "(not CTRL-[, which is Escape)";

// How long --set waits for another run that edits the same target or works in the same
// directory before it gives up: long enough for a run of the kind scripts start, short
// enough that a script does not seem to hang behind a full-screen run kept open.
constexpr std::chrono::seconds LockWait{5};

void printReason(const std::string& line) { std::fprintf(stderr, "razereze: %s\n", line.c_str()); }

// The password as the field hands it back (eight characters, the empty ones spaces, and
// a 0), encoded in place in the record, as the run does.
void putPassword(config::ConfigRecord& record, const char* text) {
  auto* field = reinterpret_cast<char*>(record.passwordKeys.data());
  std::memset(field, ' ', PasswordLength);
  std::memcpy(field, text, std::strlen(text));
  record.passwordTerminator = 0;
  config::encodePassword(record);
}

// Wipes the record on every way out: it holds the new password until it is written.
struct WipedRecord {
  config::ConfigRecord record{};
  WipedRecord() = default;
  WipedRecord(const WipedRecord&) = delete;
  WipedRecord& operator=(const WipedRecord&) = delete;
  ~WipedRecord() { ::explicit_bzero(&record, sizeof record); }
};

}  // namespace

int setSettings(const CommandLine& commandLine, int passwordFd, RunGuard& guard) {
  std::optional<config::HotKeyChoice> hotKey;
  if (commandLine.hotKeyName) {
    hotKey = config::parseHotKeyName(*commandLine.hotKeyName);
    if (!hotKey) {
      printReason("unknown hot-key name '" + config::displayName(*commandLine.hotKeyName) + "': " + HotKeyForms);
      return ExitUsage;
    }
  }
  PasswordLine password;
  if (commandLine.passwordSource == PasswordSource::StandardInput) {
    readPasswordLine(passwordFd, password);
    if (password.status != PasswordLine::Status::Read) {
      printReason(passwordLineProblem(password.status));
      return ExitUsage;
    }
  }

  // Nothing is shown, so there is nothing to close before a line is printed.
  SettingsEdit edit(guard, [] {}, LockWait);
  const std::string asGiven = interactiveTargetName(commandLine);
  const std::optional<std::string> targetName = edit.openTarget(asGiven);
  if (!targetName) {
    printReason("cannot open " + config::displayName(config::resolveTargetName(asGiven)) + ": " + edit.openFailure());
    return ExitFileFailure;
  }
  WipedRecord stored;
  const auto ending = edit.copyAndRead(stored.record);
  edit.printNotices();
  if (ending) {
    std::fputs("\n", stdout);
    return *ending;
  }
  if (hotKey) config::applyHotKey(stored.record, *hotKey);
  switch (commandLine.passwordSource) {
    case PasswordSource::Keep: break;
    case PasswordSource::Empty: putPassword(stored.record, ""); break;
    case PasswordSource::StandardInput: putPassword(stored.record, password.text.data()); break;
  }
  const int status = edit.writeAndReplace(stored.record, *targetName);
  // The console lines end without a line end; a shell prompt should not follow on it.
  std::fputs("\n", stdout);
  std::fflush(stdout);
  return status;
}

}  // namespace app
