#include "app/set_settings.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/edit_target_choice.h"
#include "app/exit_status.h"
#include "app/password_input.h"
#include "app/setting_warnings.h"
#include "app/settings_edit.h"
#include "app/standard_streams.h"
#include "config/config_record.h"
#include "config/console_lines.h"
#include "config/display_name.h"
#include "config/hot_key_name.h"
#include "config/password_encoding.h"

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

// The password as the field hands it back, encoded in place in the record, as the run
// does.
void putPassword(config::ConfigRecord& record, const char* text) {
  config::putPasswordText(record, text);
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
  // Before any line is printed: the prompt or a complaint would go into the file.
  if (refuseStreamsInto(filesOfEdit(commandLine))) return ExitFileFailure;
  std::optional<config::HotKeyChoice> hotKey;
  if (commandLine.hotKeyName) {
    hotKey = config::parseHotKeyName(*commandLine.hotKeyName);
    if (!hotKey) {
      printReason("unknown hot-key name '" + config::displayName(*commandLine.hotKeyName) +
                  "': " + HotKeyForms);
      return ExitUsage;
    }
  }
  PasswordLine password;
  if (commandLine.passwordSource == PasswordSource::StandardInput) {
    readPasswordLine(passwordFd, password);
    if (password.status != PasswordLine::Status::Read) {
      printReason(passwordLineProblem(password, passwordFd));
      return ExitUsage;
    }
  }

  std::optional<ChosenTarget> target = chooseEditTarget(commandLine);
  if (!target) return ExitFileFailure;
  // Nothing is shown, so there is nothing to close before a line is printed.
  SettingsEdit edit(
      guard, *target->files, [] {}, LockWait);
  if (const auto failure = edit.openTarget(interactiveTargetName(commandLine))) {
    printReason(edit.cannotOpenLine(*failure));
    return ExitFileFailure;
  }
  WipedRecord stored;
  const RunStep read = edit.copyAndRead(stored.record);
  edit.printNotices();
  if (read.endsTheRun()) {
    config::endConsoleLines(config::FinalLineFeed::Always);
    return read.exitStatus();
  }
  if (hotKey) config::applyHotKey(stored.record, *hotKey);
  std::vector<std::string> warnings;
  switch (commandLine.passwordSource) {
    case PasswordSource::Keep:
      break;
    case PasswordSource::Empty:
      putPassword(stored.record, "");
      break;
    case PasswordSource::StandardInput:
      warnings = passwordWarnings(config::passwordSurprises(password.text.data()),
                                  PasswordOrigin::Line, false);
      putPassword(stored.record, password.text.data());
      break;
  }
  const int status = edit.writeAndReplace(stored.record);
  // Scripts read what --set prints line by line, so its last line is ended on a pipe too.
  config::endConsoleLines(config::FinalLineFeed::Always);
  // Below the outcome, and only for a password that was stored.
  edit.printNotices();
  if (status == ExitSuccess) printWarnings(warnings);
  return status;
}

}  // namespace app
