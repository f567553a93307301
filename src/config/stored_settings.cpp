#include "config/stored_settings.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "config/display_name.h"
#include "config/interrupted_replacement.h"
#include "config/record_bytes.h"
#include "config/regular_file.h"
#include "config/target_name_resolution.h"

namespace config {
namespace {

StoredSettings failed(StoredSettings settings, Failure failure) {
  settings.failure = std::move(failure);
  return settings;
}

}  // namespace

StoredSettings readStoredSettings(std::string_view name) {
  StoredSettings settings;
  settings.openedName = resolveTargetName(name);
  settings.shownName = displayName(settings.openedName);
  // Opened as the run opens its target, but for reading only.
  Outcome<RegularFile> file = openRegularFile(settings.openedName, O_RDONLY);
  if (!file.ok()) {
    if (file.failure()->error == ENOENT && file.failure()->kind != Failure::Kind::CannotRead)
      settings.whereItIs = whereRenamedTargetIs(settings.openedName).value_or("");
    return failed(std::move(settings), *file.takeFailure());
  }

  settings.byteCount = static_cast<std::uint64_t>(file->info.st_size);
  if (settings.byteCount != TargetImageSize)
    return failed(std::move(settings), {"", Failure::Kind::WrongLength});
  if (auto failure = readRecord(file->file.get(), settings.record)) {
    // A file shorter than when its length was taken reads as an input/output error.
    const int error = failure->kind == Failure::Kind::WrongLength ? EIO : failure->error;
    return failed(std::move(settings), {std::strerror(error), Failure::Kind::CannotRead, error});
  }
  settings.record.passwordTerminator = 0;
  return settings;
}

}  // namespace config
