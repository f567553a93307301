#pragma once

#include <array>
#include <cstdint>

#include "config/config_record.h"

namespace config {

// The record's bytes as they lie in the file, field after field.
using RecordBytes = std::array<std::uint8_t, ConfigRecordSize>;

[[nodiscard]] RecordBytes toBytes(const ConfigRecord& record);

// The terminator byte, which is not in the file, is left as it is.
void fromBytes(const RecordBytes& bytes, ConfigRecord& record);

struct [[nodiscard]] RecordRead {
  enum class Status {
    Read,
    TooShort,  // the file ends before the record does
    Failed,    // error says why
  };
  Status status = Status::Failed;
  int error = 0;
};

// Reads the record at ConfigRecordOffset of fd into `record` (its terminator untouched),
// over short reads and interruptions; the file position does not move.
[[nodiscard]] RecordRead readRecord(int fd, ConfigRecord& record);

}  // namespace config
