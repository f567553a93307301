#include "app/settings_edit.h"

#include <cstdio>
#include <cstring>

#include "app/standard_streams.h"
#include "config/console_lines.h"

namespace app {
SettingsEdit::SettingsEdit(RunGuard& guard, config::EditTarget& files,
                           std::function<void()> beforeOutput, std::chrono::milliseconds lockWait)
    : guard_(guard), beforeOutput_(std::move(beforeOutput)), lockWait_(lockWait), files_(files) {}

std::optional<config::Failure> SettingsEdit::openTarget(std::string_view name) {
  return files_.openTarget(name);
}

RunStep SettingsEdit::copyAndRead(config::ConfigRecord& record) {
  // The name may have changed since the run began (the file-name prompt).
  if (const auto streams = standardStreamsInto(files_.filesChanged())) {
    beforeOutput_();
    printStreamsRefusal(*streams);
    return RunStep::endHere(ExitFileFailure);
  }
  // Signals wait from before the copy exists until the guard knows of it: one that came
  // in between would end the run with the copy left behind.
  guard_.holdSignals();
  config::Outcome<config::TargetCopy> copy = files_.makeWorkingCopy(lockWait_);
  if (copy.ok() && copy->byteCount == config::TargetImageSize)
    guard_.workingCopyMade(copy->copyPath, copy->copyDevice, copy->copyInode);
  guard_.releaseSignals();
  for (config::Failure& notice : files_.takeNotices()) notices_.push_back(std::move(notice));
  if (!copy.ok()) {
    printFailure(*copy.failure());
    return RunStep::endHere(ExitFileFailure);
  }
  if (copy->byteCount != config::TargetImageSize) {
    beforeOutput_();
    if (!discardCopy()) return RunStep::endHere(ExitFileFailure);
    // The two fixed lines name ZOD.COM whatever the file; this one names it.
    std::fprintf(stderr, "razereze: %s\n",
                 config::wrongSizeNote(describedTargetName(), copy->byteCount).c_str());
    config::printWrongSize(copy->byteCount);
    return RunStep::endHere(ExitFileFailure);
  }
  if (const auto failure = files_.readConfigRecord(record)) {
    guard_.workingCopyGone();
    printFailure(*failure);
    return RunStep::endHere(ExitFileFailure);
  }
  return RunStep::goOn();
}

// The guard keeps watching a copy that is still there.
bool SettingsEdit::discardCopy() {
  if (const auto failure = files_.discardWorkingCopy()) {
    printFailure(*failure);
    return false;
  }
  guard_.workingCopyGone();
  return true;
}

int SettingsEdit::writeAndReplace(config::ConfigRecord& record) {
  const auto failure = files_.writeConfigRecord(record);
  ::explicit_bzero(&record, sizeof record);
  if (failure) {
    guard_.workingCopyGone();
    printFailure(*failure);
    return ExitFileFailure;
  }
  beforeOutput_();
  guard_.holdSignals();
  const config::ReplaceOutcome outcome = files_.replaceTarget();
  guard_.workingCopyGone();
  // Once the edited copy bears the target's name the edit is done: a signal held over the
  // replacement, or one that comes later, must not end the run with a status that says
  // the file is untouched, nor cut its last line. Before that, the file is untouched and
  // the signal ends the run as anywhere else.
  if (config::isInPlace(outcome))
    guard_.holdSignalsUntilExit();
  else
    guard_.releaseSignals();
  // What the new file lacks of the old one's matters only where it took its place; why
  // the backup was refused, where it was. The caller prints it once the outcome's line is
  // ended, so that it starts a line of its own.
  std::vector<config::Failure> notices = files_.takeNotices();
  if (config::isInPlace(outcome) || outcome == config::ReplaceOutcome::BackupRefused)
    for (config::Failure& notice : notices) notices_.push_back(std::move(notice));
  return outcome == config::ReplaceOutcome::Replaced ? ExitSuccess : ExitFileFailure;
}

void SettingsEdit::printNotices() {
  for (const config::Failure& notice : notices_)
    std::fprintf(stderr, "razereze: %s\n", notice.message.c_str());
  notices_.clear();
}

void SettingsEdit::printFailure(const config::Failure& failure) {
  beforeOutput_();
  config::printFailure(failure);
}

}  // namespace app
