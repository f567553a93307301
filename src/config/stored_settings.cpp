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

StoredSettings failed(StoredSettings settings, StoredSettings::Status status, std::string reason) {
  settings.status = status;
  settings.reason = std::move(reason);
  return settings;
}

}  // namespace

StoredSettings readStoredSettings(std::string_view name) {
  using Status = StoredSettings::Status;
  StoredSettings settings;
  settings.openedName = resolveTargetName(name);
  settings.shownName = displayName(settings.openedName);
  // Opened as the run opens its target, but for reading only.
  const OpenedRegularFile file = openRegularFile(settings.openedName, O_RDONLY);
  if (file.status == OpenedRegularFile::Status::FstatFailed)
    return failed(std::move(settings), Status::ReadFailed, file.reason());
  if (file.status != OpenedRegularFile::Status::Opened) {
    if (file.error == ENOENT)
      settings.whereItIs = whereRenamedTargetIs(settings.openedName).value_or("");
    return failed(std::move(settings), Status::CannotOpen, file.reason());
  }

  settings.byteCount = static_cast<std::uint64_t>(file.info.st_size);
  if (settings.byteCount != TargetImageSize) {
    settings.status = Status::WrongLength;
    return settings;
  }
  const RecordRead read = readRecord(file.file.get(), settings.record);
  if (read.status != RecordRead::Status::Read) {
    // A file shorter than when its length was taken reads as an input/output error.
    const int error = read.status == RecordRead::Status::TooShort ? EIO : read.error;
    return failed(std::move(settings), Status::ReadFailed, std::strerror(error));
  }
  settings.record.passwordTerminator = 0;
  settings.status = Status::Read;
  return settings;
}

}  // namespace config
