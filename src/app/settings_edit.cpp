#include "app/settings_edit.h"

#include <cstdio>
#include <cstring>

#include "config/console_lines.h"

namespace app {

SettingsEdit::SettingsEdit(RunGuard& guard, std::function<void()> beforeOutput, std::chrono::milliseconds lockWait)
    : guard_(guard), beforeOutput_(std::move(beforeOutput)), lockWait_(lockWait) {}

std::optional<std::string> SettingsEdit::openTarget(std::string_view name) {
  config::OpenResult target = files_.openTarget(name);
  openFailure_ = std::move(target.reason);
  if (!target.isOpen) return std::nullopt;
  return std::move(target.openedName);
}

std::optional<int> SettingsEdit::copyAndRead(config::ConfigRecord& record) {
  // Signals wait from before the copy exists until the guard knows of it: one that came
  // in between would end the run with the copy left behind.
  guard_.holdSignals();
  const config::CopyResult copy = files_.makeWorkingCopy(lockWait_);
  if (copy.ok() && copy.byteCount == config::TargetImageSize) guard_.workingCopyMade(copy.copyDevice, copy.copyInode);
  guard_.releaseSignals();
  if (!copy.notice.empty()) notice_ = copy.notice;
  if (!copy.ok()) {
    printFailure(copy.error);
    return ExitFileFailure;
  }
  if (copy.byteCount != config::TargetImageSize) {
    beforeOutput_();
    if (!discardCopy()) return ExitFileFailure;
    config::printWrongSize(copy.byteCount);
    return ExitFileFailure;
  }
  const config::StepResult read = files_.readConfigRecord(record);
  if (!read.ok()) {
    guard_.workingCopyGone();
    printFailure(read.error);
    return ExitFileFailure;
  }
  return std::nullopt;
}

// The guard keeps watching a copy that is still there.
bool SettingsEdit::discardCopy() {
  const config::StepResult discarded = files_.discardWorkingCopy();
  if (!discarded.ok()) {
    printFailure(discarded.error);
    return false;
  }
  guard_.workingCopyGone();
  return true;
}

int SettingsEdit::writeAndReplace(config::ConfigRecord& record, const std::string& targetName) {
  const config::StepResult written = files_.writeConfigRecord(record);
  ::explicit_bzero(&record, sizeof record);
  if (!written.ok()) {
    guard_.workingCopyGone();
    printFailure(written.error);
    return ExitFileFailure;
  }
  beforeOutput_();
  guard_.holdSignals();
  const config::ReplaceOutcome outcome = files_.replaceTarget(targetName);
  guard_.workingCopyGone();
  guard_.releaseSignals();
  return outcome == config::ReplaceOutcome::Replaced ? ExitSuccess : ExitFileFailure;
}

void SettingsEdit::printNotices() {
  if (notice_.empty()) return;
  std::fprintf(stderr, "razereze: %s\n", notice_.c_str());
  notice_.clear();
}

void SettingsEdit::printFailure(const std::string& line) {
  beforeOutput_();
  config::printFailure(line);
}

}  // namespace app
