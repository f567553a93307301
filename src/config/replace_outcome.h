#pragma once

#include <string_view>

#include "config/failure.h"

// What became of a replacement of the target, and the lines it prints on the way, for
// the files of a directory and for a disk image alike: every text of a replacement that
// is not one of the two fixed console lines (console_lines.h) is made here.
namespace config {

enum class ReplaceOutcome {
  // The previous file is "ZOD.BAK", the edited copy bears the target's name.
  Replaced,
  // The target could not take the name "ZOD.BAK" ("Could not create %s file."); the
  // working copy is deleted, the target untouched.
  BackupRefused,
  // Nothing was touched: the target has become the working copy or the backup under
  // another name, its directory cannot take the new file (not writable for this user, or
  // on another file system than the current directory), the target was replaced by
  // another program since it was copied (the copy is deleted in these cases), there was
  // no written copy to put in place, the working copy is no longer the file this object
  // wrote, or the edited copy did not read back as written.
  Refused,
  // The copy could not take the target's name. The backup made a moment before is taken
  // back and the copy deleted, so the target is unchanged (an older "ZOD.BAK" is gone);
  // when that fails too, the line says where the previous and the edited file are.
  FinalRenameFailed,
  // Replaced, but a directory could not be flushed to the disk afterwards.
  NotSynced,
  // Replaced by exchanging the names, but the previous file could not then take the name
  // "ZOD.BAK": it stays under the working copy's name, as the line says.
  BackupUnnamed,
  // An ending signal was waiting just before the step that gives the target its new
  // content: what the replacement had done is taken back and the copy deleted, as for
  // FinalRenameFailed (an older "ZOD.BAK" is gone), and nothing is printed; the caller
  // lets the signal take effect.
  Interrupted,
};

// The edited copy bears the target's name: the edit is done, a directory left unflushed
// or a previous file left under the copy's name aside.
[[nodiscard]] bool isInPlace(ReplaceOutcome outcome);

// A refusal that touched nothing: "<why>; nothing was changed", or for a disk image
// "<why>; <image> is unchanged".
[[nodiscard]] Failure nothingChanged(const Failure& why);
[[nodiscard]] Failure leftUnchanged(const Failure& why, std::string_view shownTarget);

// Why a replacement is refused before it starts. The names go in as the lines show them;
// an empty `shownTarget` leaves the target unnamed.
[[nodiscard]] Failure noEditedCopy(std::string_view shownTarget);
[[nodiscard]] Failure noLongerTheEditedCopy(std::string_view shownCopy);
[[nodiscard]] Failure replacedAfterCopy(std::string_view shownTarget);
[[nodiscard]] Failure changedAfterCopy(std::string_view shownTarget);
// Another program wrote into the working copy while the user was at the prompts.
[[nodiscard]] Failure copyChangedWhileEdited(std::string_view shownTarget,
                                             std::string_view shownCopy);

// "Could not rename <copy> to <target>: <reason>".
[[nodiscard]] Failure renameFailed(std::string_view shownCopy, std::string_view shownTarget,
                                   int error);
// The line of a failure after which the previous file stays as "ZOD.BAK" and the edited
// one as "$$ZOD.TMP", where the line says so.
[[nodiscard]] Failure withBothFilesLeft(Failure failure);
// An ending signal came before the target was replaced, and the backup could not be
// taken back.
[[nodiscard]] Failure interruptedBeforeReplacing(std::string_view shownTarget);
// The notice below "Could not create ... file.": why the target could not become "ZOD.BAK".
[[nodiscard]] Failure notKeptAsBackup(std::string_view shownTarget, std::string_view why);
// After an exchange of the names, the previous file could not take the name "ZOD.BAK".
[[nodiscard]] Failure previousFileUnnamed(std::string_view shownTarget, int error);

}  // namespace config
