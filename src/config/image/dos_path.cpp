/*
 * Turns a typed DOS path into a list of directories and a file name, and turns that back into text
 * for the screen, for a text field or for mtools. Parsing resolves "." and ".." and refuses
 * unsuitable names, so the writers below join the parts without checking them again. A DosPath
 * built by hand skips those checks.
 */
#include "config/image/dos_path.h"

#include <cstdint>

#include "config/ascii.h"
#include "config/display_name.h"

namespace config::image {
namespace {

// Compared with the name's length in bytes.
constexpr std::size_t LongestName = 255;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The byte that no DOS name may hold, if the name holds one.
std::optional<char> forbiddenByte(std::string_view name) {
  constexpr std::string_view Forbidden = "\"*:<>?|";
  for (const char c : name) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and be
    // refused as controls.
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F || Forbidden.find(c) != std::string_view::npos) return c;
  }
  return std::nullopt;
}

// mtools has no way to quote a name: '[' and ']' would start and end a set of characters
// in its patterns, and "Z[O]D.COM" would name ZOD.COM.
std::optional<char> patternByte(std::string_view name) {
  const auto found = name.find_first_of("[]");
  if (found == std::string_view::npos) return std::nullopt;
  return name[found];
}

std::string describeByte(char c) {
  const auto byte = static_cast<std::uint8_t>(c);
  if (ascii::isPrintable(byte)) return std::string("'") + c + "'";
  return "a control character (" + displayName(std::string_view(&c, 1)) + ")";
}

Failure refused(std::string problem) { return {std::move(problem)}; }

// The function passed as `name` decides how each part is written, so the screen form and the exact
// form share one loop. A file in the root directory gives its bare name, with no separator in
// front.
std::string joined(const DosPath& path, char separator, std::string (*name)(std::string_view)) {
  std::string text;
  for (const std::string& directory : path.directories) {
    text += name(directory);
    text += separator;
  }
  return text + name(path.fileName);
}

std::string asIs(std::string_view name) { return std::string(name); }

}  // namespace

// Names act as a stack: "SUB\..\ZOD.COM" pushes SUB, pops it at "..", then pushes ZOD.COM, which
// ends as a file in the root directory.
Outcome<DosPath> parseDosPath(std::string_view text) {
  while (!text.empty() && ascii::isBlank(text.back())) text.remove_suffix(1);
  if (text.empty()) return refused("no file name");
  if (isSeparator(text.back())) return refused("it names a directory, not a file");
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && !isSeparator(text[end])) ++end;
    const std::string_view name = text.substr(start, end - start);
    start = end + 1;
    // Empty names come from a leading or doubled separator, so "\ZOD.COM" and "ZOD.COM" parse
    // alike.
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (names.empty()) return refused("'..' goes above the root directory");
      names.pop_back();
      continue;
    }
    if (const auto byte = forbiddenByte(name))
      return refused("a DOS name cannot hold " + describeByte(*byte));
    if (const auto byte = patternByte(name))
      return refused("mtools would read " + describeByte(*byte) +
                     " as a pattern (DOS short names cannot hold it)");
    if (name.size() > LongestName) return refused("a name is longer than 255 characters");
    names.emplace_back(name);
  }
  // "SUB\.." and the like end in a directory too.
  const std::string_view last = text.substr(text.find_last_of("\\/") + 1);
  if (names.empty() || last == "." || last == "..")
    return refused("it names a directory, not a file");
  DosPath path;
  path.fileName = std::move(names.back());
  names.pop_back();
  path.directories = std::move(names);
  return path;
}

std::string shownDosPath(const DosPath& path) { return joined(path, '\\', &displayName); }

std::string dosPathText(const DosPath& path) { return joined(path, '\\', &asIs); }

// Uses the names as they are, not their display form, since mtools has to match them in the file
// system.
std::string mtoolsPath(const DosPath& path) { return "::/" + joined(path, '/', &asIs); }

std::string mtoolsDirectory(const DosPath& path) {
  std::string text = "::/";
  for (const std::string& directory : path.directories) text += directory + "/";
  return text;
}

// The new name is not checked here, so the caller must pass one that parseDosPath would accept.
DosPath siblingPath(const DosPath& path, std::string_view fileName) {
  DosPath sibling = path;
  sibling.fileName = std::string(fileName);
  return sibling;
}

}  // namespace config::image
