#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/run_guard.h"

namespace app_test {

// Records what a run asked of its guard, and what the files of the current directory
// looked like then.
class RecordingGuard : public app::RunGuard {
 public:
  // The identity handed over must be the copy's: a clean-up checks the name against it.
  void workingCopyMade(const std::string& path, dev_t device, ino_t inode) override {
    struct stat copy {};
    const bool isCopy =
        ::lstat(path.c_str(), &copy) == 0 && copy.st_dev == device && copy.st_ino == inode;
    events.push_back(isCopy ? "copy made" : "copy made, but another file's identity");
    if (!held) copyMadeUnheld = true;
  }
  void workingCopyGone() override {
    if (!events.empty() && events.back() != "copy gone") events.push_back("copy gone");
  }
  void holdSignals() override {
    events.push_back("hold");
    held = true;
    if (!copyAtFirstHold) copyAtFirstHold = std::filesystem::exists("$$ZOD.TMP");
    backupAtHold = std::filesystem::exists("ZOD.BAK");
  }
  void releaseSignals() override {
    events.push_back("release");
    held = false;
    copyAtRelease = std::filesystem::exists("$$ZOD.TMP");
  }
  void holdSignalsUntilExit() override {
    events.push_back("held until exit");
    held = false;
    copyAtRelease = std::filesystem::exists("$$ZOD.TMP");
  }

  std::vector<std::string> events;
  bool held = false;
  // A signal could have left the copy behind: it existed before the guard knew of it.
  bool copyMadeUnheld = false;
  std::optional<bool> copyAtFirstHold;
  bool backupAtHold = false;
  bool copyAtRelease = true;
};

}  // namespace app_test
