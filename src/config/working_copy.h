#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "config/failure.h"
#include "posix/posix_file.h"

namespace config {

// The file an edit is made on before it takes the target's place: "$$ZOD.TMP" in the
// current directory, or the hidden copy next to a disk image. It is made while the edit's
// locks are held, so a file found under its name at the start is left over from a run
// that was killed. The copy is deleted by name only while the name still means it: it
// stays open until then, so that its inode number cannot go to another file.
class WorkingCopy {
 public:
  WorkingCopy() = default;
  WorkingCopy(const WorkingCopy&) = delete;
  WorkingCopy& operator=(const WorkingCopy&) = delete;

  // Removes a leftover at `path`, `shown` in lines: a regular file or a symbolic link,
  // never opened, so that a link cannot have the copy written through it. Anything else
  // (a directory) stays, and the creation then fails.
  [[nodiscard]] static std::optional<Failure> removeLeftover(const std::string& path,
                                                             const std::string& shown);

  // Removes a leftover, then creates `path` exclusively, mode 0600, open for reading and
  // writing. `creating` is the start of the line when the creation fails ("Could not
  // create $$ZOD.TMP").
  [[nodiscard]] std::optional<Failure> create(const std::string& path, const std::string& shown,
                                              const std::string& creating);

  [[nodiscard]] bool exists() const { return file_.isOpen(); }
  [[nodiscard]] int descriptor() const { return file_.get(); }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] const struct stat& made() const { return made_; }

  // Whether the name still means the file created; `seen` gets what the name showed.
  [[nodiscard]] bool isAtItsName(struct stat* seen = nullptr) const;

  // Deletes the copy if the name still means it, then closes it. Fails only when the
  // deletion fails: "Could not delete NAME: reason".
  [[nodiscard]] std::optional<Failure> discard();
  // The same for a step that has failed already: its line gets "; NAME could not be
  // deleted either: reason" when the copy stays.
  [[nodiscard]] Failure discardAfter(Failure failure);

  // Closes it and forgets it without deleting anything: it has taken the target's name,
  // or is left where a line tells the user it is.
  void forget();

  // Closes the descriptor the copy was written through, which reports what some file
  // systems only report at the close, while a second descriptor keeps the copy open.
  [[nodiscard]] std::optional<posix::SystemError> closeWritten();

 private:
  // 0, or the errno of the failed deletion.
  [[nodiscard]] int deleteAndClose();

  std::string path_;
  std::string shown_;
  posix::FileDescriptor file_;
  struct stat made_ {};
};

}  // namespace config
