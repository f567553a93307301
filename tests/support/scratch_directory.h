#pragma once

// Fresh directories for tests that touch files: made under $TMPDIR (/tmp without it),
// removed with everything in
// them when the object goes, even where a test left read-only directories behind.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace support {

// A fresh directory, removed afterwards. Throws std::runtime_error when none can be made,
// which fails the test that wanted it.
class TemporaryDirectory {
 public:
  // The directory is named $TMPDIR/razereze-<purpose>-XXXXXX, so a leftover shows whose it
  // is.
  explicit TemporaryDirectory(std::string_view purpose = "test");
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path file(const std::string& name) const { return path_ / name; }
  // Every name below the directory, relative to it (see support::listing).
  [[nodiscard]] std::set<std::string> listing() const;

 private:
  std::filesystem::path path_;
};

// A fresh directory that is the current one while the object lives; the previous current
// directory is entered again before the directory is removed.
class ScratchDirectory : public TemporaryDirectory {
 public:
  explicit ScratchDirectory(std::string_view purpose = "scratch");
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace support
