#include "config/record_bytes.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace config {
namespace {

// The terminator byte, which is not in the file, is left as it is.
void fromBytes(const RecordBytes& bytes, ConfigRecord& record) {
  const auto* in = bytes.begin();
  for (auto& b : record.hotKeyName) b = *in++;
  for (auto& b : record.passThrough) b = *in++;
  record.hotKeyScan = *in++;
  record.hotKeyShift = *in++;
  for (auto& b : record.passwordKeys) b = *in++;
}

}  // namespace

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

RecordRead readRecord(int fd, ConfigRecord& record) {
  RecordBytes bytes{};
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done,
                              static_cast<off_t>(ConfigRecordOffset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return {RecordRead::Status::Failed, errno};
    }
    if (n == 0) return {RecordRead::Status::TooShort, 0};
    done += static_cast<std::size_t>(n);
  }
  fromBytes(bytes, record);
  return {RecordRead::Status::Read, 0};
}

}  // namespace config
