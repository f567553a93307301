#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "config/config_record.h"
#include "config/failure.h"

namespace config {

// The record's bytes as they lie in the file, field after field.
using RecordBytes = std::array<std::uint8_t, ConfigRecordSize>;

[[nodiscard]] RecordBytes toBytes(const ConfigRecord& record);

// The terminator byte, which is not in the file, is left as it is.
void fromBytes(const RecordBytes& bytes, ConfigRecord& record);

// Reads the record at ConfigRecordOffset of fd into `record` (its terminator untouched),
// over short reads and interruptions; the file position does not move. The failure is
// the reason alone: "the file is too short" (of the kind WrongLength) when the file ends
// before the record does, else the system's, with its errno.
[[nodiscard]] std::optional<Failure> readRecord(int fd, ConfigRecord& record);

}  // namespace config
