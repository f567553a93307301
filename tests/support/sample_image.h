#pragma once

// The sample program images tests start from (1,083 bytes with the 25-byte record at 114)
// and the records they expect a run to leave in them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace support {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t ImageSize = 1083;
inline constexpr std::size_t RecordOffset = 114;
inline constexpr std::size_t RecordSize = 25;

// A record as one is stored: hot key CTRL-A, seven bytes a run must carry over, scan code
// 0x1E with Ctrl, and an old password's eight keys 0x10 to 0x17.
extern const Bytes StoredCtrlARecord;

// `size` bytes that differ from position to position, byte i being i * step + seed, so that
// a shifted or short copy shows.
[[nodiscard]] Bytes patternedBytes(std::size_t size, std::uint8_t step, std::uint8_t seed);

// `image` with `record` at the record's offset, cut short where the image ends first.
[[nodiscard]] Bytes withRecord(Bytes image, const Bytes& record);

struct ImagePattern {
  std::size_t size = ImageSize;
  std::uint8_t step = 13;
  std::uint8_t seed = 1;
};

// The patterned image with StoredCtrlARecord at its place.
[[nodiscard]] Bytes sampleImage(const ImagePattern& pattern = {});

// `image` holding, near both ends and in the middle, the bytes a text-mode copy would
// mangle (0x1A and CR LF); images of 300 bytes or fewer are left as they are.
[[nodiscard]] Bytes withTextModeBytes(Bytes image);

// Fields of a record to write into an image; a field left empty keeps the image's bytes.
struct RecordFields {
  Bytes hotKeyName{};   // the 8 stored bytes, see hotKeyName()
  Bytes passThrough{};  // 7 bytes
  std::optional<std::uint8_t> hotKeyScan{};
  std::optional<std::uint8_t> hotKeyShift{};
  std::optional<Bytes> passwordKeys{};  // up to 8 scan codes, the rest stored as 0
};

// A hot key's display name as stored: the text, a 0 byte, spaces up to 8 bytes.
[[nodiscard]] Bytes hotKeyName(std::string_view text);

// `image` (at least RecordOffset + RecordSize bytes) with the given fields written.
[[nodiscard]] Bytes withRecordFields(Bytes image, const RecordFields& fields);

// The 25 record bytes of `image`, or nothing when the image is too short to hold them.
[[nodiscard]] std::optional<Bytes> recordBytesOf(const Bytes& image);

}  // namespace support
