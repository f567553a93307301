#include "config/stored_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "config/target_files.h"

namespace config {
namespace {

// The record's fields are single bytes in file order, so its first 25 bytes are the
// stored ones.
static_assert(offsetof(ConfigRecord, passwordKeys) + 8 == ConfigRecordSize);

// Closes the descriptor on every way out.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {}
  ~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_;
};

StoredSettings failed(StoredSettings settings, StoredSettings::Status status, std::string reason) {
  settings.status = status;
  settings.reason = std::move(reason);
  return settings;
}

bool readRecord(int fd, ConfigRecord& record) {
  auto* bytes = reinterpret_cast<unsigned char*>(&record);
  std::size_t done = 0;
  while (done < ConfigRecordSize) {
    const ssize_t n = ::pread(fd, bytes + done, ConfigRecordSize - done,
                              static_cast<off_t>(ConfigRecordOffset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;  // shorter than when its length was taken
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

StoredSettings readStoredSettings(std::string_view name) {
  using Status = StoredSettings::Status;
  StoredSettings settings;
  settings.openedName = resolveTargetName(name);
  const std::string& path = settings.openedName;
  if (path.empty() || path.find('\0') != std::string::npos)
    return failed(std::move(settings), Status::CannotOpen, "not a valid file name");

  // As the run does: look before opening, so that a device stays closed and a FIFO
  // cannot block, and check again what was opened.
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0)
    return failed(std::move(settings), Status::CannotOpen, std::strerror(errno));
  if (!S_ISREG(before.st_mode)) return failed(std::move(settings), Status::CannotOpen, "not a regular file");
  const ReadOnlyFile file(path);
  if (file.fd() < 0) return failed(std::move(settings), Status::CannotOpen, std::strerror(errno));
  struct stat opened {};
  if (::fstat(file.fd(), &opened) != 0)
    return failed(std::move(settings), Status::ReadFailed, std::strerror(errno));
  if (!S_ISREG(opened.st_mode)) return failed(std::move(settings), Status::CannotOpen, "not a regular file");

  settings.byteCount = static_cast<std::uint64_t>(opened.st_size);
  if (settings.byteCount != TargetImageSize) {
    settings.status = Status::WrongLength;
    return settings;
  }
  if (!readRecord(file.fd(), settings.record))
    return failed(std::move(settings), Status::ReadFailed, std::strerror(errno));
  settings.record.passwordTerminator = 0;
  settings.status = Status::Read;
  return settings;
}

std::string whyTargetCannotOpen(std::string_view name) {
  const std::string path = resolveTargetName(name);
  if (path.empty() || path.find('\0') != std::string::npos) return "not a valid file name";
  struct stat existing {};
  if (::stat(path.c_str(), &existing) != 0) return std::strerror(errno);
  if (!S_ISREG(existing.st_mode)) return "not a regular file";
  if (isMarkedReadOnly(existing.st_mode)) return "it is read-only";
  // The run opens its target for reading and writing, though it only reads it.
  if (::access(path.c_str(), R_OK | W_OK) != 0)
    return std::string(std::strerror(errno)) + " (it must be readable and writable)";
  return "it cannot be opened";
}

}  // namespace config
