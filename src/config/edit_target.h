#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_record.h"
#include "config/failure.h"
#include "config/replace_outcome.h"
#include "config/stored_settings.h"

// The files of one edit of the settings, wherever the target lives: in a directory
// (TargetFiles) or inside a disk image (image::ImageFiles). A run's steps are written
// once against this.
namespace config {

// What makeWorkingCopy made. On failure the target is closed and no working copy is left
// (the message says so when it could not be deleted).
struct TargetCopy {
  // The target's full length, also when it is not TargetImageSize (then nothing was
  // copied and no working copy exists).
  std::uint64_t byteCount = 0;
  // The working copy's name and identity, when one was made: a clean-up that deletes it
  // by name first checks that the name still means this file.
  std::string copyPath;
  dev_t copyDevice = 0;
  ino_t copyInode = 0;
};

// Steps follow the order openTarget, makeWorkingCopy, then either discardWorkingCopy, or
// readConfigRecord, then discardWorkingCopy or writeConfigRecord and replaceTarget. After
// discardWorkingCopy or a failed step the object is idle again and openTarget may start
// over. Steps print nothing, except replaceTarget, which prints every line of its
// outcome. The destructor closes what is open but deletes no file.
class EditTarget {
 public:
  virtual ~EditTarget() = default;

  // The settings stored in the target named `name`, read straight from it for --show:
  // nothing is locked, copied or changed, and the object stays idle.
  [[nodiscard]] virtual StoredSettings readStoredSettings(std::string_view name) = 0;

  // Finds and opens the target by name; the failure is the reason alone ("it is
  // read-only", "No such file or directory"). Nothing stays open after a failure.
  [[nodiscard]] virtual std::optional<Failure> openTarget(std::string_view name) = 0;
  // The name the last openTarget resolved, also when that open failed: what a file-name
  // field shows, and what openTarget takes back to open the same file.
  [[nodiscard]] virtual const std::string& name() const = 0;
  // The same name as every console line shows it.
  [[nodiscard]] virtual std::string shownName() const = 0;
  // Where it is, for a line that says why it cannot be opened: the shown name, and the
  // disk image it is in.
  [[nodiscard]] virtual std::string describedName() const { return shownName(); }
  // The files an edit of name() writes into, replaces or deletes (filesOfEdit or
  // image::filesOfImageEdit): no output of the run may go into one of them.
  [[nodiscard]] virtual std::vector<std::string> filesChanged() const = 0;

  // Keeps other runs out (waiting up to `lockWait` for one that holds the target), then
  // takes the target's length and, when it is TargetImageSize, makes the working copy.
  // The file system's refusal of the locks (the run goes on without them) and what an
  // interrupted run's replacement had left and what was put back become notices.
  [[nodiscard]] virtual Outcome<TargetCopy> makeWorkingCopy(
      std::chrono::milliseconds lockWait = {}) = 0;
  // On failure the working copy is deleted.
  [[nodiscard]] virtual std::optional<Failure> readConfigRecord(ConfigRecord& record) = 0;
  [[nodiscard]] virtual std::optional<Failure> writeConfigRecord(const ConfigRecord& record) = 0;
  // Fails only when the copy cannot be deleted.
  [[nodiscard]] virtual std::optional<Failure> discardWorkingCopy() = 0;
  // Puts the written copy in the target's place, keeping the previous file as "ZOD.BAK".
  // Call it after the screen is restored.
  [[nodiscard]] virtual ReplaceOutcome replaceTarget() = 0;
  // What the edit has to say besides its outcome, one line each for standard error, in
  // the order it arose: after makeWorkingCopy, that the file system keeps no locks and
  // what an interrupted run had left (said whatever the outcome); after replaceTarget,
  // what the written copy could not be given of the target's owner, group and extended
  // attributes (meant for a replacement that went through), or after BackupRefused why
  // the target could not be kept as "ZOD.BAK". Emptied by the call.
  [[nodiscard]] virtual std::vector<Failure> takeNotices() { return {}; }
};

}  // namespace config
