/*
 * Reads compiled terminfo files with the program's own parser and loader and compares the answers
 * with libtinfo's for the same files. TerminfoVariables points the lookup at an installed or a
 * scratch directory, the entry is loaded by name, and libtinfo then loads the same name. The
 * comparison helpers ask libtinfo about its current description, cur_term, so they are called only
 * from the callback given to withLibtinfoEntry. The last two tests rewrite a scratch file before
 * each load, so both readers see the same damaged bytes.
 */
#include "screen/terminal/terminfo/compiled_terminfo.h"

#include <curses.h>
#include <term.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "screen/terminal/terminfo/standard_capabilities.h"
#include "screen/terminal/terminfo/terminfo_entry.h"
#include "screen/terminal/terminfo/terminfo_reference.h"
#include "support/scratch_directory.h"

namespace terminal {
namespace {

namespace fs = std::filesystem;
using reference::libtinfoText;
using reference::TerminfoVariables;
using reference::withLibtinfoEntry;

// The user-defined capabilities the program reads, besides the standard ones it lists.
constexpr const char* ExtendedTexts[] = {"setrgbf", "setrgbb", "Ss", "Se"};
constexpr const char* ExtendedFlags[] = {"RGB", "Tc"};

// A file that cannot be opened gives an empty string, not an error, which is why callers check the
// size or the parse result before relying on it.
std::string contentsOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncating matters when a shorter version replaces a longer one, since no old tail may remain.
// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the next load.
void writeBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Makes a parsed view comparable with libtinfoText's result while keeping an absent capability
// distinct from an empty one.
std::optional<std::string> owned(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

// Every compiled description installed in the system's directories, by directory.
struct InstalledFile {
  // The database root, without the one-letter subdirectory: the file itself is at directory /
  // first letter of name / name.
  fs::path directory;
  std::string name;
};

std::vector<InstalledFile> installedDescriptions() {
  std::vector<InstalledFile> files;
  for (const char* directory : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    std::error_code error;
    // With an error code, a root that does not exist gives an empty walk and not an exception, so
    // a system may have just some of the three.
    for (const auto& letter : fs::directory_iterator(directory, error)) {
      if (!letter.is_directory()) continue;
      for (const auto& file : fs::directory_iterator(letter.path())) {
        // Links to regular files pass this test too, so aliases count as entries of their own, and
        // a name found under two roots is listed twice.
        if (file.is_regular_file()) files.push_back({directory, file.path().filename().string()});
      }
    }
  }
  return files;
}

// The differences between the parsed file and libtinfo's current description: every
// standard capability by position, every user-defined one libtinfo knows by name.
std::vector<std::string> differencesFromLibtinfo(const CompiledTerminfo& parsed) {
  std::vector<std::string> found;
  const auto differs = [&](const std::string& what) { found.push_back(what); };
  // libtinfo's name arrays end with a null pointer and run in the order of the compiled file, so i
  // is both the name's index and the parser's position. A file may store fewer values than the
  // arrays name, in which case the parse has to answer for positions past its own counts. A
  // negative tigetflag result counts as unset.
  for (std::size_t i = 0; boolnames[i] != nullptr; ++i) {
    if (parsed.flag(i) != (tigetflag(boolnames[i]) > 0)) differs(boolnames[i]);
  }
  for (std::size_t i = 0; numnames[i] != nullptr; ++i) {
    // Compared without adjustment, so the parse must give the same negative value as tigetnum for
    // a number that is absent.
    if (parsed.number(i) != tigetnum(numnames[i])) differs(numnames[i]);
  }
  for (std::size_t i = 0; strnames[i] != nullptr; ++i) {
    if (owned(parsed.text(i)) != libtinfoText(strnames[i])) differs(strnames[i]);
  }
  const TERMTYPE& type = cur_term->type;
  const std::size_t flags = type.ext_Booleans;
  const std::size_t numbers = type.ext_Numbers;
  // ext_Names holds the names of flags first, then numbers, then strings. With 2 flags, 1 number
  // and 3 strings, i = 0 and 1 are flags, 2 is the number and 3 to 5 are strings, so the ranges of
  // i alone choose which kind of lookup to compare.
  for (std::size_t i = 0; i < flags + numbers + type.ext_Strings; ++i) {
    char* name = type.ext_Names[i];
    const bool same = i < flags ? parsed.extendedFlag(name) == (tigetflag(name) > 0)
                      : i < flags + numbers
                          ? parsed.extendedNumber(name) == tigetnum(name)
                          : owned(parsed.extendedText(name)) == libtinfoText(name);
    if (!same) differs(name);
  }
  return found;
}

// The differences between an entry and libtinfo's current description over what the
// program reads: numbers absent or negative read as 0.
std::vector<std::string> entryDifferencesFromLibtinfo(const TerminfoEntry& entry) {
  std::vector<std::string> found;
  for (const StandardCapability& capability : standardFlags()) {
    const std::string name(capability.name);
    if (entry.flag(name.c_str()) != (tigetflag(name.c_str()) > 0)) found.push_back(name);
  }
  for (const StandardCapability& capability : standardNumbers()) {
    const std::string name(capability.name);
    const int theirs = tigetnum(name.c_str());
    // A terminal without colours shows the rule: tigetnum("colors") is -1, and the entry must say
    // 0.
    if (entry.number(name.c_str()) != (theirs < 0 ? 0 : theirs)) found.push_back(name);
  }
  for (const StandardCapability& capability : standardTexts()) {
    const std::string name(capability.name);
    // An entry has no way to say absent for a text, so libtinfo's missing string is turned into an
    // empty one before comparing.
    if (entry.text(name.c_str()) != libtinfoText(name.c_str()).value_or("")) {
      found.push_back(name);
    }
  }
  for (const char* name : ExtendedTexts) {
    if (entry.text(name) != libtinfoText(name).value_or("")) found.push_back(name);
  }
  for (const char* name : ExtendedFlags) {
    if (entry.flag(name) != (tigetflag(name) > 0)) found.push_back(name);
  }
  return found;
}

// The listed index is what picks a value out of a compiled file. If it were off by one, a
// capability would silently read its neighbour's value, so each index is checked by the name
// libtinfo has there.
TEST(CompiledTerminfoTest, StandardPositionsAreLibtinfos) {
  const auto check = [](std::span<const StandardCapability> list, const char* const* names) {
    std::size_t count = 0;
    while (names[count] != nullptr) ++count;
    for (const StandardCapability& capability : list) {
      // The bound is asserted before the name is read, because names[index] past the null would be
      // out of range. The assertion leaves only the lambda, so the other lists are still checked.
      ASSERT_LT(capability.index, count) << capability.name;
      EXPECT_EQ(capability.name, names[capability.index]);
    }
  };
  check(standardFlags(), boolnames);
  check(standardNumbers(), numnames);
  check(standardTexts(), strnames);
}

// Each installed description, found through TERMINFO so that every copy of a name is read:
// the parse agrees with libtinfo on every capability, and loading agrees with setupterm
// on which descriptions are refused (generic and hardcopy ones) and on what the program
// reads.
TEST(CompiledTerminfoTest, ReadsEveryInstalledDescriptionAsLibtinfoDoes) {
  const std::vector<InstalledFile> files = installedDescriptions();
  // Without a floor on the count, an empty database would let the loop below pass with nothing
  // compared.
  ASSERT_GT(files.size(), 1000U) << "the terminfo database is not installed";
  std::vector<std::string> mismatches;
  int refused = 0;
  for (const InstalledFile& file : files) {
    const TerminfoVariables variables(file.directory.c_str(), nullptr, nullptr);
    const std::string where = (file.directory / file.name).string();
    const std::string bytes = contentsOf(file.directory / file.name.substr(0, 1) / file.name);
    const std::optional<CompiledTerminfo> parsed = CompiledTerminfo::parse(bytes);
    const std::optional<TerminfoEntry> entry = TerminfoEntry::load(file.name.c_str());
    // The comparisons below dereference the parse, so a failure is recorded here and the file is
    // skipped.
    if (!parsed) {
      mismatches.push_back(where + ": not parsed");
      continue;
    }
    // The parsed bytes and the loaded entry are compared separately, so a message without
    // "entry's" points to the parser and one with it to the loading or lookup by name.
    const bool loaded = withLibtinfoEntry(file.name.c_str(), [&] {
      for (const std::string& name : differencesFromLibtinfo(*parsed)) {
        mismatches.push_back(where + ": " + name);
      }
      if (!entry) {
        mismatches.push_back(where + ": not loaded");
        return;
      }
      for (const std::string& name : entryDifferencesFromLibtinfo(*entry)) {
        mismatches.push_back(where + ": entry's " + name);
      }
    });
    if (!loaded) {
      ++refused;
      const bool genericOrHardcopy = parsed->flag(6) || parsed->flag(7);
      // A refusal counts as agreement only if our loader refused too and the parsed flags at
      // positions 6 or 7 give the reason for it.
      if (entry || !genericOrHardcopy) mismatches.push_back(where + ": refused by libtinfo only");
    }
  }
  // ncurses-base alone ships a few generic descriptions (dumb's relatives, lpr).
  EXPECT_GT(refused, 0);
  // Shortening keeps the failure message readable and cannot hide a failure, since a list of more
  // than 20 stays non-empty.
  if (mismatches.size() > 20) mismatches.resize(20);
  EXPECT_TRUE(mismatches.empty()) << ::testing::PrintToString(mismatches);
}

// A description cut short anywhere: loaded exactly where libtinfo loads it (a whole
// standard part without the user-defined one), never read past its end.
TEST(CompiledTerminfoTest, TruncatedDescriptionsAsLibtinfoReadsThem) {
  const support::TemporaryDirectory scratch("terminfo");
  const TerminfoVariables variables(scratch.path().c_str(), nullptr, nullptr);
  // Both layouts: 32-bit numbers with user-defined capabilities, 16-bit ones with and
  // without.
  reference::compileInto(
      scratch.path(),
      "wide|numbers past 16 bits,\n\tcolors#0x1000000, cols#80, cup=\\E[%i%p1%d;%p2%dH,"
      " el=\\E[K, RGB, Ss=\\E[%p1%d q, Se=\\E[2 q,\n"
      "narrow|16-bit numbers,\n\tcolors#8, cup=\\E[%i%p1%d;%p2%dH, el=\\E[K, Tc,"
      " setrgbf=\\E[38;2;%p1%d;%p2%d;%p3%dm, XT,\n"
      "plain|no user-defined capabilities,\n\tam, cols#132, cup=\\E[H, el=\\E[K,\n");
  for (const char* name : {"wide", "narrow", "plain"}) {
    const fs::path path = scratch.path() / std::string(1, name[0]) / name;
    const std::string whole = contentsOf(path);
    ASSERT_GT(whole.size(), 40U) << name;
    int loadedLengths = 0;
    // Runs from the empty file to the whole one, both included, so each possible cut is tried,
    // with the undamaged description as the last case.
    for (std::size_t length = 0; length <= whole.size(); ++length) {
      const std::string cut = whole.substr(0, length);
      writeBytes(path, cut);
      SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(length));
      const std::optional<TerminfoEntry> entry = TerminfoEntry::load(name);
      const bool loaded = withLibtinfoEntry(name, [&] {
        ASSERT_TRUE(entry.has_value());
        EXPECT_TRUE(entryDifferencesFromLibtinfo(*entry).empty());
        EXPECT_TRUE(differencesFromLibtinfo(*CompiledTerminfo::parse(cut)).empty());
      });
      // The callback does not run when libtinfo refuses the file, so this line is what catches a
      // cut that only our loader accepts.
      EXPECT_EQ(entry.has_value(), loaded);
      loadedLengths += loaded ? 1 : 0;
    }
    // Guards against a run in which both readers refuse each length and so agree without reading
    // anything.
    EXPECT_GT(loadedLengths, 0) << name;
    writeBytes(path, whole);
  }
}

// The 16-bit words of the header and of the user-defined part's header, by position.
void putWord(std::string& bytes, std::size_t at, std::uint16_t value) {
  // Low byte first, as compiled descriptions store their words: 0x7000 becomes the bytes 00 70.
  // The caller must make sure that at + 1 is inside the string.
  bytes[at] = static_cast<char>(value & 0xff);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

std::uint16_t wordAt(const std::string& bytes, std::size_t at) {
  // The casts to unsigned char stop a byte such as 0xff from being sign-extended and spoiling the
  // other half of the word. The bytes 1e 02 give 0x021e, which is 01036 in octal.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Where the parts of a compiled description begin, from its headers.
struct Layout {
  std::size_t numbers = 0;
  std::size_t strings = 0;
  std::size_t table = 0;
  std::size_t extended = 0;  // the user-defined part's header
};

// Adds up the sizes after the 12-byte header, rounding to an even offset before the numbers and
// before the user-defined part. With 16-bit numbers, 20 bytes of names, 5 flags, 3 numbers, 10
// strings and a table of 31 bytes: 12 + 20 + 5 = 37 becomes 38 for numbers, strings start at 44,
// the table at 64, and 64 + 31 = 95 becomes 96. It believes the counts it reads, so it is used on
// the undamaged description only.
Layout layoutOf(const std::string& bytes) {
  Layout layout;
  const std::size_t numberBytes = wordAt(bytes, 0) == 01036 ? 4 : 2;
  layout.numbers = 12 + wordAt(bytes, 2) + wordAt(bytes, 4);
  layout.numbers += layout.numbers % 2;
  layout.strings = layout.numbers + wordAt(bytes, 6) * numberBytes;
  layout.table = layout.strings + wordAt(bytes, 8) * 2;
  layout.extended = layout.table + wordAt(bytes, 10);
  layout.extended += layout.extended % 2;
  return layout;
}

// Counts and offsets that do not fit, made from a real description: each refused whole or,
// where only one string's offset is wrong, read without that string, as libtinfo reads it.
TEST(CompiledTerminfoTest, BadCountsAndOffsetsAsLibtinfoReadsThem) {
  const support::TemporaryDirectory scratch("terminfo");
  const TerminfoVariables variables(scratch.path().c_str(), nullptr, nullptr);
  reference::compileInto(
      scratch.path(),
      "bad|user-defined capabilities after the standard ones,\n"
      "\tcolors#256, cup=\\E[%i%p1%d;%p2%dH, el=\\E[K, Ss=\\E[%p1%d q, Se=\\E[2 q, RGB,\n");
  const fs::path path = scratch.path() / "b" / "bad";
  const std::string good = contentsOf(path);
  const Layout layout = layoutOf(good);
  // The user-defined header is five words, 10 bytes. The rows write at offsets up to 8 within it
  // and cut it to 9, so it must lie wholly inside the file.
  ASSERT_LT(layout.extended + 10, good.size());
  const std::size_t cupOffset = layout.strings + 10 * 2;  // cup is string 10
  struct Row {
    const char* what;
    std::function<void(std::string&)> spoil;
    bool loads;
    // This and the next field are looked at only for rows that load.
    bool hasCup;
    bool hasSs;
  };
  // A bad count or size refuses the whole file, because it moves everything behind it, while a bad
  // string offset costs that string alone. In the user-defined header, word 0 counts flags, the
  // word at 4 counts strings and the one at 8 gives the table's size. As signed words 0xffff is -1
  // and 0xfffe is -2, the mark of a cancelled string. Cutting that header to 9 of its 10 bytes
  // drops the user-defined part, so cup stays and Ss goes.
  const Row rows[] = {
      {"untouched", [](std::string&) {}, true, true, true},
      {"wrong magic number", [](std::string& b) { putWord(b, 0, 0x1a02); }, false, false, false},
      {"names longer than the file", [](std::string& b) { putWord(b, 2, 0xffff); }, false, false,
       false},
      {"flags past the end", [](std::string& b) { putWord(b, 4, 0x7fff); }, false, false, false},
      {"numbers past the end", [](std::string& b) { putWord(b, 6, 0x7fff); }, false, false, false},
      {"strings past the end", [](std::string& b) { putWord(b, 8, 0x7fff); }, false, false, false},
      {"string table past the end", [](std::string& b) { putWord(b, 10, 0xffff); }, false, false,
       false},
      {"a count of -1", [](std::string& b) { putWord(b, 8, 0xffff); }, false, false, false},
      {"user-defined flags past the end",
       [&](std::string& b) { putWord(b, layout.extended, 0x7fff); }, false, false, false},
      {"user-defined strings past the end",
       [&](std::string& b) { putWord(b, layout.extended + 4, 0x7fff); }, false, false, false},
      {"user-defined table past the end",
       [&](std::string& b) { putWord(b, layout.extended + 8, 0xffff); }, false, false, false},
      {"cup's offset past its table", [&](std::string& b) { putWord(b, cupOffset, 0x7000); }, true,
       false, true},
      {"cup's offset at the table's last byte",
       [&](std::string& b) { putWord(b, cupOffset, wordAt(b, 10) - 1); }, true, false, true},
      {"cup cancelled", [&](std::string& b) { putWord(b, cupOffset, 0xfffe); }, true, false, true},
      {"the user-defined part's header cut short",
       [&](std::string& b) { b.resize(layout.extended + 9); }, true, true, false},
      {"bytes beyond the largest description are not read",
       [](std::string& b) { b.append(CompiledTerminfo::MaxBytes, '\xff'); }, true, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row spoils a fresh copy, so no damage carries over to the next.
    std::string bytes = good;
    row.spoil(bytes);
    writeBytes(path, bytes);
    const std::optional<TerminfoEntry> entry = TerminfoEntry::load("bad");
    ASSERT_EQ(entry.has_value(), row.loads);
    const bool libtinfoLoads = withLibtinfoEntry("bad", [&] {
      ASSERT_TRUE(entry.has_value());
      EXPECT_TRUE(entryDifferencesFromLibtinfo(*entry).empty());
    });
    // The expected result is held against libtinfo as well, so a row that states the wrong rule
    // fails even if our loader follows it.
    EXPECT_EQ(libtinfoLoads, row.loads);
    if (!entry) continue;
    EXPECT_EQ(entry->text("cup").empty(), !row.hasCup);
    EXPECT_EQ(entry->text("Ss").empty(), !row.hasSs);
    // el is untouched in each row, so it shows that one bad offset or a lost user-defined part
    // leaves the other strings readable.
    EXPECT_EQ(entry->text("el"), "\x1b[K");
  }
}

}  // namespace
}  // namespace terminal
