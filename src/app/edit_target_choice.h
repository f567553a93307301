#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "config/edit_target.h"
#include "config/image/disk_image.h"

namespace app {

// The files an edit works on, as the command line names them: a file of a directory, or
// one inside the disk image of --image.
struct ChosenTarget {
  // Open for the whole run when there is one; declared first, so that it outlives files.
  std::unique_ptr<config::image::DiskImage> image;
  std::unique_ptr<config::EditTarget> files;
};

// The files the edit the command line asks for writes into or replaces, known before
// anything is opened: the target's (config::filesOfEdit), or the image's
// (config::image::filesOfImageEdit).
[[nodiscard]] std::vector<std::string> filesOfEdit(const CommandLine& commandLine);

// What the target is chosen for: --show only reads it; an edit also needs a disk image
// it may write.
enum class TargetUse { Read, Edit };

// None when the disk image cannot be used: the reason is printed on standard error then.
[[nodiscard]] std::optional<ChosenTarget> chooseEditTarget(const CommandLine& commandLine,
                                                           TargetUse use = TargetUse::Edit);

}  // namespace app
