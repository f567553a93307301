#pragma once

// Byte files for the tests: writing and reading them whole and seeing what a directory
// holds. The images they hold are built by support/sample_image.h.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/sample_image.h"

namespace support {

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

}  // namespace support
