#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/image/dos_path.h"

// The mtools calls of an edit as argument vectors, and what their output means. The
// image is always the file open as descriptor 3 in the program (-i /dev/fd/3@@OFFSET),
// so its own name, whatever it holds, is never read by mtools; every path inside it
// starts with "::/", so no name is read as an option or as a drive. A name clash makes
// mtools skip, never ask (-D s): the check that follows every change finds it.
namespace config::image {

using Arguments = std::vector<std::string>;

// "/dev/fd/3@@OFFSET": the -i argument for the file system at `byteOffset`.
[[nodiscard]] std::string imageArgument(std::uint64_t byteOffset);

// Every entry of a directory, hidden ones too, one full path a line ("::/SUB/NAME",
// directories with a '/' at the end).
[[nodiscard]] Arguments listDirectory(std::uint64_t byteOffset, const DosPath& inDirectoryOf);
// The root directory with mdir's summary, whose last line gives the file system's free
// bytes.
[[nodiscard]] Arguments listWithFreeSpace(std::uint64_t byteOffset);
// The free bytes that such a listing ends with ("    158 720 bytes free", the thousands
// apart); none when it has no such line.
[[nodiscard]] std::optional<std::uint64_t> parseFreeBytes(std::string_view listing);
// The attribute letters of one file.
[[nodiscard]] Arguments showAttributes(std::uint64_t byteOffset, const DosPath& file);
// The file's bytes on standard output.
[[nodiscard]] Arguments copyOut(std::uint64_t byteOffset, const DosPath& file);
// Standard input as a new file.
[[nodiscard]] Arguments copyIn(std::uint64_t byteOffset, const DosPath& file);
[[nodiscard]] Arguments renameFile(std::uint64_t byteOffset, const DosPath& from,
                                   const DosPath& to);
[[nodiscard]] Arguments deleteFile(std::uint64_t byteOffset, const DosPath& file);
// `change` is "+h", "+s" or "+r".
[[nodiscard]] Arguments addAttribute(std::uint64_t byteOffset, std::string_view change,
                                     const DosPath& file);

struct DosAttributes {
  bool archive = false;
  bool system = false;
  bool hidden = false;
  bool readOnly = false;
};

// The letters of a line that mattrib prints ("  A  SHR     ::/ZOD.COM"); none for a line
// of another shape.
[[nodiscard]] std::optional<DosAttributes> parseAttributeLine(std::string_view line);

struct DirectoryEntry {
  std::string name;  // as the file system keeps it: the long name where there is one
  bool isDirectory = false;
};

// The entries of a listing of the directory `listed` (as passed to mdir), that are
// `name` when case is ignored, as DOS compares names.
[[nodiscard]] std::vector<DirectoryEntry> entriesNamed(std::string_view listing,
                                                       std::string_view listed,
                                                       std::string_view name);

// The first line mtools wrote on standard error, without its program prefix, as it may
// be shown ("File \"::/ZOD.COM\" not found").
[[nodiscard]] std::string mtoolsComplaint(std::string_view errorOutput);

}  // namespace config::image
