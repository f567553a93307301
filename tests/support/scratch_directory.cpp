/*
 * Makes a uniquely named directory for a test and removes the whole tree when the object goes. The
 * derived class also enters the directory, and leaves it before the base class removes it.
 * Constructors throw on failure, while the destructors' filesystem calls put errors into a code
 * that is ignored, since an exception leaving a destructor would end the process.
 */
#include "support/scratch_directory.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

#include "support/byte_files.h"

namespace support {

namespace fs = std::filesystem;

TemporaryDirectory::TemporaryDirectory(std::string_view purpose) {
  std::string pattern =
      (fs::temp_directory_path() / ("razereze-" + std::string(purpose) + "-XXXXXX")).string();
  // mkdtemp() writes the chosen letters over the X's in place, so `pattern` has to be modifiable
  // and holds the real name only after the call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  // Tests make directories read-only; give them back their owner's rights so that
  // everything in them can go.
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  // The iterator gives a directory before going down into it, so its rights are back by the time
  // it is opened. Links are skipped because permissions() follows them and would change a target
  // that may lie outside the tree.
  for (const auto& entry : fs::recursive_directory_iterator(path_, ignored))
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::set<std::string> TemporaryDirectory::listing() const { return support::listing(path_); }

ScratchDirectory::ScratchDirectory(std::string_view purpose)
    : TemporaryDirectory(purpose), previous_(fs::current_path()) {
  fs::current_path(path());
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // This body runs before the base destructor, so the process is out of the directory when it is
  // removed.
  fs::current_path(previous_, ignored);
}

}  // namespace support
