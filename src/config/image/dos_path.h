#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/failure.h"

// A file's path inside a DOS file system as the user writes it, and the forms it takes:
// the one the console lines show and the one handed to mtools.
namespace config::image {

// A path from the root directory: "\" and "/" both separate, "." and ".." are taken as
// DOS takes them. Letter case is kept as written; the file system ignores it.
struct DosPath {
  std::vector<std::string> directories;
  std::string fileName;

  bool operator==(const DosPath&) const = default;
};

// Trailing blanks are dropped (a text field pads its text with them). Refused: an empty
// path, one ending in a separator, a ".." above the root directory, a name longer than
// 255 characters, the characters no DOS name may hold: controls and " * : < > ? |
// (mtools would read * and ? as patterns, and a ':' as a drive), and [ ], which a long
// name may hold but mtools, which cannot quote them, would read as a pattern.
// The failure says why the text is not a file's path, in a few words.
[[nodiscard]] Outcome<DosPath> parseDosPath(std::string_view text);

// "SUB\ZOD.COM": how the path is shown, in prompts and console lines (each name through
// config::displayName, so that no byte of it can reach the terminal as a control).
[[nodiscard]] std::string shownDosPath(const DosPath& path);

// "SUB\ZOD.COM" exactly as the names are: what a file-name field holds.
[[nodiscard]] std::string dosPathText(const DosPath& path);

// "::/SUB/ZOD.COM": the path as an mtools argument on the image given with -i. It always
// starts with "::/", so mtools can read it neither as an option nor as another drive.
[[nodiscard]] std::string mtoolsPath(const DosPath& path);

// "::/SUB/" (or "::/" for the root directory): the directory that holds the file.
[[nodiscard]] std::string mtoolsDirectory(const DosPath& path);

// The path of another file of the same directory.
[[nodiscard]] DosPath siblingPath(const DosPath& path, std::string_view fileName);

}  // namespace config::image
