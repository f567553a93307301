#include "config/replace_outcome.h"

#include <string>

#include "config/target_name_resolution.h"
#include "posix/posix_file.h"

namespace config {
namespace {

std::string reason(int error) { return posix::SystemError{error}.reason(); }

std::string text(std::string_view part) { return std::string(part); }

}  // namespace

bool isInPlace(ReplaceOutcome outcome) {
  return outcome == ReplaceOutcome::Replaced || outcome == ReplaceOutcome::NotSynced ||
         outcome == ReplaceOutcome::BackupUnnamed;
}

Failure nothingChanged(const Failure& why) { return {why.message + "; nothing was changed"}; }

Failure leftUnchanged(const Failure& why, std::string_view shownTarget) {
  return {why.message + "; " + text(shownTarget) + " is unchanged"};
}

Failure noEditedCopy(std::string_view shownTarget) {
  return {"No edited copy to put in place" +
          (shownTarget.empty() ? "" : " of " + text(shownTarget))};
}

Failure noLongerTheEditedCopy(std::string_view shownCopy) {
  return {text(shownCopy) + " is no longer the edited copy"};
}

Failure replacedAfterCopy(std::string_view shownTarget) {
  return {"Cannot replace " + text(shownTarget) +
          ": another program replaced it after it was copied"};
}

Failure changedAfterCopy(std::string_view shownTarget) {
  return {"Cannot replace " + text(shownTarget) +
          ": another program changed it after it was copied"};
}

Failure copyChangedWhileEdited(std::string_view shownTarget, std::string_view shownCopy) {
  return {"Cannot replace " + text(shownTarget) + ": another program changed " + text(shownCopy) +
          " while it was being edited"};
}

Failure renameFailed(std::string_view shownCopy, std::string_view shownTarget, int error) {
  return {"Could not rename " + text(shownCopy) + " to " + text(shownTarget) + ": " +
          reason(error)};
}

Failure withBothFilesLeft(Failure failure) {
  failure.message += std::string("; the previous file is in ") + BackupName +
                     ", the edited one in " + WorkingCopyName;
  return failure;
}

Failure interruptedBeforeReplacing(std::string_view shownTarget) {
  return withBothFilesLeft({"Interrupted before " + text(shownTarget) + " was replaced"});
}

Failure notKeptAsBackup(std::string_view shownTarget, std::string_view why) {
  return {text(shownTarget) + " could not be kept as " + BackupName + ": " + text(why)};
}

Failure previousFileUnnamed(std::string_view shownTarget, int error) {
  return {text(shownTarget) +
          " holds the edited file, but the previous one could not be renamed from " +
          WorkingCopyName + " to " + BackupName + ": " + reason(error)};
}

}  // namespace config
