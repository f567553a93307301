#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/exit_status.h"
#include "app/run_guard.h"
#include "config/config_record.h"
#include "config/edit_target.h"
#include "config/failure.h"

namespace app {

// The file side of an edit of the settings, the same for the interactive run and for
// --set: open the target, copy it, judge its length, read the record; then either
// discard the copy, or write the record into it and put it in the target's place. Every
// ending prints its console lines and gives the run's exit status; beforeOutput runs
// before each of those lines (the interactive run closes its screen there, so that no
// line lands on it). The guard is told when the working copy exists and when signals
// must wait. The target is a file of a directory (config::TargetFiles) or one inside a
// disk image; `files` must outlive the edit.
class SettingsEdit {
 public:
  SettingsEdit(RunGuard& guard, config::EditTarget& files, std::function<void()> beforeOutput,
               std::chrono::milliseconds lockWait = {});
  SettingsEdit(const SettingsEdit&) = delete;
  SettingsEdit& operator=(const SettingsEdit&) = delete;

  // Opens the target by `name` (config::EditTarget::openTarget); on failure, nothing
  // printed, why it was not opened (the reason alone).
  [[nodiscard]] std::optional<config::Failure> openTarget(std::string_view name);
  // The target's name as openTarget resolved it: the one every line shows and the file
  // replaced at the end.
  [[nodiscard]] const std::string& targetName() const { return files_.name(); }
  // The same as the lines show it.
  [[nodiscard]] std::string shownTargetName() const { return files_.shownName(); }
  // With the disk image it is in, for a line that says it cannot be opened.
  [[nodiscard]] std::string describedTargetName() const { return files_.describedName(); }
  // The line that says why openTarget refused the name it was given last:
  // "cannot open NAME: why", the name as describedTargetName() gives it.
  [[nodiscard]] std::string cannotOpenLine(const config::Failure& failure) const {
    return "cannot open " + describedTargetName() + ": " + failure.message;
  }

  // Requires an open target. Goes on when the record has been read from the working
  // copy; otherwise ends the run, its lines printed and no working copy left.
  [[nodiscard]] RunStep copyAndRead(config::ConfigRecord& record);

  // Deletes the working copy; false, with the reason printed, when it cannot.
  [[nodiscard]] bool discardCopy();

  // Writes the record into the working copy, wipes the record from memory and replaces
  // the target. Gives the exit status. What the new file could not be given of the old
  // one waits for printNotices, to be called once the outcome's line has been ended.
  [[nodiscard]] int writeAndReplace(config::ConfigRecord& record);

  // Prints, on standard error, what the edit has to say besides its outcome (the file
  // system keeps no locks, what an interrupted run had left, what the new file lacks),
  // once; the interactive run calls it when its screen is closed and again at its end.
  void printNotices();

 private:
  void printFailure(const config::Failure& failure);

  RunGuard& guard_;
  std::function<void()> beforeOutput_;
  std::chrono::milliseconds lockWait_;
  std::vector<config::Failure> notices_;
  config::EditTarget& files_;
};

}  // namespace app
