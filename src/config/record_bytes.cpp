#include "config/record_bytes.h"

#include "posix/posix_file.h"
#include "posix/secret_bytes.h"

namespace config {

void fromBytes(const RecordBytes& bytes, ConfigRecord& record) {
  const auto* in = bytes.begin();
  for (auto& b : record.hotKeyName) b = *in++;
  for (auto& b : record.passThrough) b = *in++;
  record.hotKeyScan = *in++;
  record.hotKeyShift = *in++;
  for (auto& b : record.passwordKeys) b = *in++;
}

// The field order must match fromBytes exactly, or bytes written here would come back in other
// fields.
RecordBytes toBytes(const ConfigRecord& record) {
  RecordBytes bytes{};
  auto* out = bytes.begin();
  for (auto b : record.hotKeyName) *out++ = b;
  for (auto b : record.passThrough) *out++ = b;
  *out++ = record.hotKeyScan;
  *out++ = record.hotKeyShift;
  for (auto b : record.passwordKeys) *out++ = b;
  return bytes;
}

std::optional<Failure> readRecord(int fd, ConfigRecord& record) {
  RecordBytes bytes{};
  const posix::WipedOnExit wipeBytes(bytes.data(), bytes.size());
  const posix::ReadResult read =
      posix::readAll(fd, bytes.data(), bytes.size(), static_cast<off_t>(ConfigRecordOffset));
  if (read.error) return Failure{read.error->reason(), Failure::Kind::Other, read.error->number};
  if (read.count < bytes.size())
    return Failure{"the file is too short", Failure::Kind::WrongLength};
  fromBytes(bytes, record);
  return std::nullopt;
}

}  // namespace config
