#pragma once

// Byte files for the tests: writing and reading them whole, seeing what a directory holds,
// and the sample program images (1,083 bytes with the 25-byte record at 114) they start from.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace support {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t ImageSize = 1083;
inline constexpr std::size_t RecordOffset = 114;
inline constexpr std::size_t RecordSize = 25;

// A record as one is stored: hot key CTRL-A, seven bytes a run must carry over, scan code
// 0x1E with Ctrl, and an old password's eight keys 0x10 to 0x17.
extern const Bytes StoredCtrlARecord;

// Writes `bytes` as the whole file; throws std::runtime_error naming the path when it
// cannot, which stops the test before it goes on with a wrong start.
void writeFile(const std::filesystem::path& path, const Bytes& bytes);

// The whole file, or nothing when `path` is not a regular file that can be read.
[[nodiscard]] std::optional<Bytes> readFile(const std::filesystem::path& path);

// Whether anything stands at `path`, a dangling link too.
[[nodiscard]] bool entryExists(const std::filesystem::path& path);

// Every name below `directory`, relative to it ("sub" and "sub/ZOD.COM"), so that a
// comparison shows what a step created or deleted at any depth.
[[nodiscard]] std::set<std::string> listing(const std::filesystem::path& directory = ".");

// `size` bytes that differ from position to position, byte i being i * step + seed, so that
// a shifted or short copy shows.
[[nodiscard]] Bytes patternedBytes(std::size_t size, std::uint8_t step, std::uint8_t seed);

// `image` with `record` at the record's offset, cut short where the image ends first.
[[nodiscard]] Bytes withRecord(Bytes image, const Bytes& record);

}  // namespace support
