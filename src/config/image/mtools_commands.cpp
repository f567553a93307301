/*
 * Turns each step of an edit into an argument vector for mdir, mcopy, mattrib, mren or mdel, and
 * turns the text these programs print back into values. Nothing here starts a program or keeps
 * state: the vectors are in the form MtoolsRunner::run takes, and the parsers work on the output
 * it returns. Text of an unexpected shape gives no value, or is passed over in a listing, rather
 * than a guess.
 */
#include "config/image/mtools_commands.h"

#include "config/ascii.h"
#include "config/display_name.h"

#include <limits>

namespace config::image {
namespace {

// Name clashes are skipped rather than asked about.
constexpr const char* NoQuestions[] = {"-D", "s"};

Arguments withImage(const char* program, std::uint64_t byteOffset) {
  return {program, "-i", imageArgument(byteOffset)};
}

// For the calls that give a file a name, copyIn and renameFile, since these can meet a name that
// is already taken.
Arguments withImageNoQuestions(const char* program, std::uint64_t byteOffset) {
  Arguments arguments{program, NoQuestions[0], NoQuestions[1]};
  arguments.push_back("-i");
  arguments.push_back(imageArgument(byteOffset));
  return arguments;
}

}  // namespace

std::string imageArgument(std::uint64_t byteOffset) {
  return "/dev/fd/3@@" + std::to_string(byteOffset);
}

Arguments listDirectory(std::uint64_t byteOffset, const DosPath& inDirectoryOf) {
  // entriesNamed depends on -b, which puts each entry on a line of its own with its path in front.
  Arguments arguments{"mdir", "-a", "-b", "-i", imageArgument(byteOffset)};
  arguments.push_back(mtoolsDirectory(inDirectoryOf));
  return arguments;
}

Arguments listWithFreeSpace(std::uint64_t byteOffset) {
  // Without -b, because the concise form has no summary for parseFreeBytes to find.
  Arguments arguments = withImage("mdir", byteOffset);
  arguments.push_back("::/");
  return arguments;
}

std::optional<std::uint64_t> parseFreeBytes(std::string_view listing) {
  constexpr std::string_view Free = " bytes free";
  // The last match counts, so the same words earlier in the listing are not taken for the summary.
  const std::size_t at = listing.rfind(Free);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t lineStart = listing.rfind('\n', at);
  std::string_view number = listing.substr(0, at);
  if (lineStart != std::string_view::npos) number.remove_prefix(lineStart + 1);
  while (!number.empty() && number.front() == ' ') number.remove_prefix(1);
  std::uint64_t bytes = 0;
  bool anyDigit = false;
  for (const char c : number) {
    if (c == ' ') continue;  // between the groups of thousands
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the sum cannot wrap: after 1844674407370955161 a digit 5 still
    // fits in 64 bits, a 6 is refused.
    if (bytes > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    bytes = bytes * 10 + digit;
    anyDigit = true;
  }
  // Blanks alone are no number; without this they would read as 0, a full file system.
  if (!anyDigit) return std::nullopt;
  return bytes;
}

Arguments showAttributes(std::uint64_t byteOffset, const DosPath& file) {
  Arguments arguments = withImage("mattrib", byteOffset);
  arguments.push_back(mtoolsPath(file));
  return arguments;
}

Arguments copyOut(std::uint64_t byteOffset, const DosPath& file) {
  Arguments arguments = withImage("mcopy", byteOffset);
  arguments.push_back(mtoolsPath(file));
  arguments.push_back("-");
  return arguments;
}

Arguments copyIn(std::uint64_t byteOffset, const DosPath& file) {
  Arguments arguments = withImageNoQuestions("mcopy", byteOffset);
  arguments.push_back("-");
  arguments.push_back(mtoolsPath(file));
  return arguments;
}

Arguments renameFile(std::uint64_t byteOffset, const DosPath& from, const DosPath& to) {
  Arguments arguments = withImageNoQuestions("mren", byteOffset);
  arguments.push_back(mtoolsPath(from));
  arguments.push_back(mtoolsPath(to));
  return arguments;
}

Arguments deleteFile(std::uint64_t byteOffset, const DosPath& file) {
  Arguments arguments = withImage("mdel", byteOffset);
  arguments.push_back(mtoolsPath(file));
  return arguments;
}

Arguments addAttribute(std::uint64_t byteOffset, std::string_view change, const DosPath& file) {
  Arguments arguments = withImage("mattrib", byteOffset);
  // emplace_back, because a string_view does not convert to std::string implicitly.
  arguments.emplace_back(change);
  arguments.push_back(mtoolsPath(file));
  return arguments;
}

std::optional<DosAttributes> parseAttributeLine(std::string_view line) {
  // "  A  SHR     ": two blanks, archive, two blanks, system, hidden, read-only, blanks.
  constexpr std::size_t Letters = 8;
  // The length test comes first: it makes every index up to 7 used below valid.
  if (line.size() <= Letters || line.substr(0, 2) != "  " || line.substr(3, 2) != "  ")
    return std::nullopt;
  // Three results: true for the letter, false for a blank, none for another character, which marks
  // a line that is not an attribute line.
  const auto is = [&line](std::size_t at, char letter) {
    if (line[at] != letter && line[at] != ' ') return std::optional<bool>();
    return std::optional<bool>(line[at] == letter);
  };
  const auto archive = is(2, 'A'), system = is(5, 'S'), hidden = is(6, 'H'), readOnly = is(7, 'R');
  if (!archive || !system || !hidden || !readOnly) return std::nullopt;
  return DosAttributes{*archive, *system, *hidden, *readOnly};
}

// `listed` must end in '/': otherwise the rest of each line would start with one and be dropped as
// a deeper path. With "::/SUB/" and "zod.com", the line "::/SUB/ZOD.COM" gives the entry
// "ZOD.COM". More than one entry can match.
std::vector<DirectoryEntry> entriesNamed(std::string_view listing, std::string_view listed,
                                         std::string_view name) {
  std::vector<DirectoryEntry> entries;
  while (!listing.empty()) {
    const std::size_t end = listing.find('\n');
    std::string_view line = listing.substr(0, end);
    // A last line without a newline uses up the rest, so the loop ends.
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.starts_with(listed)) continue;
    line.remove_prefix(listed.size());
    DirectoryEntry entry;
    if (!line.empty() && line.back() == '/') {
      entry.isDirectory = true;
      line.remove_suffix(1);
    }
    // Must follow the removal of the closing '/', or every directory would be skipped here.
    if (line.empty() || line.find('/') != std::string_view::npos) continue;
    if (!ascii::equalIgnoringCase(line, name)) continue;
    entry.name = std::string(line);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// An empty result makes whyCallFailed report the exit status instead.
std::string mtoolsComplaint(std::string_view errorOutput) {
  std::string_view line = errorOutput.substr(0, errorOutput.find('\n'));
  for (const std::string_view program : {"mcopy: ", "mdir: ", "mattrib: ", "mren: ", "mdel: "})
    if (line.starts_with(program)) line.remove_prefix(program.size());
  while (!line.empty() && ascii::isBlank(line.back())) line.remove_suffix(1);
  return displayName(line);
}

}  // namespace config::image
