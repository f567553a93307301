#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/driver.h"
#include "config/config_record.h"
#include "config/target_files.h"

namespace app {

// The file side of an edit of the settings, the same for the interactive run and for
// --set: open the target, copy it, judge its length, read the record; then either
// discard the copy, or write the record into it and put it in the target's place. Every
// ending prints its console lines and gives the run's exit status; beforeOutput runs
// before each of those lines (the interactive run closes its screen there, so that no
// line lands on it). The guard is told when the working copy exists and when signals
// must wait.
class SettingsEdit {
 public:
  SettingsEdit(RunGuard& guard, std::function<void()> beforeOutput, std::chrono::milliseconds lockWait = {});
  SettingsEdit(const SettingsEdit&) = delete;
  SettingsEdit& operator=(const SettingsEdit&) = delete;

  // The name opened (see config::OpenResult), or nothing, with nothing printed, when the
  // target cannot be opened; openFailure() then says why.
  [[nodiscard]] std::optional<std::string> openTarget(std::string_view name);
  [[nodiscard]] const std::string& openFailure() const { return openFailure_; }

  // Requires an open target. Nothing when the record has been read from the working copy
  // and the edit goes on; otherwise the exit status of the ending, its lines printed and
  // no working copy left.
  [[nodiscard]] std::optional<int> copyAndRead(config::ConfigRecord& record);

  // Deletes the working copy; false, with the reason printed, when it cannot.
  [[nodiscard]] bool discardCopy();

  // Writes the record into the working copy, wipes the record from memory and replaces
  // the target under targetName. Gives the exit status.
  [[nodiscard]] int writeAndReplace(config::ConfigRecord& record, const std::string& targetName);

  // Prints, on standard error, what the edit has to say besides its outcome (the file
  // system keeps no locks), once; the interactive run calls it when its screen is closed.
  void printNotices();

 private:
  void printFailure(const std::string& line);

  RunGuard& guard_;
  std::function<void()> beforeOutput_;
  std::chrono::milliseconds lockWait_;
  std::string notice_;
  config::TargetFiles files_;
  std::string openFailure_;
};

}  // namespace app
