#include "screen/terminal/terminfo/terminfo_search.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "screen/terminal/terminfo/terminfo_entry.h"
#include "screen/terminal/terminfo/terminfo_reference.h"
#include "support/byte_files.h"
#include "support/fat_image.h"
#include "support/scratch_directory.h"

namespace terminal {
namespace {

namespace fs = std::filesystem;
using reference::compileInto;
using reference::libtinfoText;
using reference::TerminfoVariables;
using reference::withLibtinfoEntry;

// The cup of `name` as this program loads it and as libtinfo does; "-" for no entry.
struct Found {
  std::string ours;
  std::string libtinfos;
};

Found cupOf(const char* name) {
  Found found{"-", "-"};
  if (const std::optional<TerminfoEntry> entry = TerminfoEntry::load(name)) {
    found.ours = entry->text("cup");
  }
  static_cast<void>(
      withLibtinfoEntry(name, [&] { found.libtinfos = libtinfoText("cup").value_or(""); }));
  return found;
}

std::string descriptionOf(const char* name, const char* cup) {
  return std::string(name) + "|a description of the search's tests,\n\tcup=" + cup + ",\n";
}

// Four directories, each with its own description of the same name: which one is read
// tells which directory the search reached first.
class TerminfoSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [directory, cup] : {std::pair{terminfo, "T"}, std::pair{homeTerminfo, "H"},
                                         std::pair{first, "D1"}, std::pair{second, "D2"}}) {
      fs::create_directories(directory);
      compileInto(directory, descriptionOf("zz", cup));
    }
  }

  [[nodiscard]] std::string at(const char* leaf) const { return (scratch.path() / leaf).string(); }

  support::TemporaryDirectory scratch{"terminfo-search"};
  const std::string terminfo = at("terminfo");
  const std::string home = at("home");
  const std::string homeTerminfo = at("home/.terminfo");
  const std::string first = at("first");
  const std::string second = at("second");
  const std::string both = first + ":" + second;
};

TEST_F(TerminfoSearchTest, DirectoriesInCursesOrder) {
  const std::string missing = at("missing");
  const std::string missingThenSecond = missing + ":" + second;
  struct Row {
    const char* terminfo;
    const char* home;
    const char* terminfoDirs;
    const char* cup;
  };
  const Row rows[] = {
      {terminfo.c_str(), home.c_str(), both.c_str(), "T"},
      {nullptr, home.c_str(), both.c_str(), "H"},
      {"", home.c_str(), both.c_str(), "H"},
      {nullptr, nullptr, both.c_str(), "D1"},
      {nullptr, "", both.c_str(), "D1"},
      {missing.c_str(), missing.c_str(), missingThenSecond.c_str(), "D2"},
      {nullptr, nullptr, nullptr, "-"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.terminfo ? row.terminfo : "(unset)") + " / " +
                 (row.home ? row.home : "(unset)") + " / " +
                 (row.terminfoDirs ? row.terminfoDirs : "(unset)"));
    const TerminfoVariables variables(row.terminfo, row.home, row.terminfoDirs);
    const Found found = cupOf("zz");
    EXPECT_EQ(found.ours, row.cup);
    EXPECT_EQ(found.libtinfos, row.cup);
  }
}

// An empty element of TERMINFO_DIRS is the system's own directory, /etc/terminfo, which
// holds no description here: vt320 (in /usr/share/terminfo, last of the system's list) is
// read from the directory given, wherever the empty element stands.
TEST_F(TerminfoSearchTest, AnEmptyListElementIsTheSystemsOwnDirectory) {
  ASSERT_TRUE(fs::exists("/usr/share/terminfo/v/vt320"));
  compileInto(second, descriptionOf("vt320", "mine"));
  for (const std::string& list : {":" + second, second + ":", "::" + second, second}) {
    SCOPED_TRACE(list);
    const TerminfoVariables variables(nullptr, nullptr, list.c_str());
    const Found found = cupOf("vt320");
    EXPECT_EQ(found.ours, "mine");
    EXPECT_EQ(found.libtinfos, "mine");
  }
}

TEST(TerminfoDirectoriesTest, ListedFromTheVariablesThenTheSystemsOwn) {
  TerminfoSearchEnvironment env;
  env.terminfo = "/t";
  env.home = "/h";
  env.terminfoDirs = "/a::/b:";
  EXPECT_EQ(
      terminfoDirectories(env),
      (std::vector<std::string>{"/t", "/h/.terminfo", "/a", "/etc/terminfo", "/b", "/etc/terminfo",
                                "/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}));
}

std::vector<std::string> linesOf(const std::vector<std::string>& command) {
  const support::ToolRun run = support::runTool(command);
  EXPECT_EQ(run.status, 0) << run.output;
  std::vector<std::string> lines;
  std::istringstream output(run.output);
  for (std::string line; std::getline(output, line);) lines.push_back(line);
  return lines;
}

// The system's list and its own directory are the ones this machine's curses has built in.
TEST(TerminfoDirectoriesTest, TheSystemsListIsCursesOwn) {
  EXPECT_EQ(terminfoDirectories({}), linesOf({"infocmp", "-D"}));
  TerminfoSearchEnvironment env;
  env.terminfoDirs = ":";
  EXPECT_EQ(terminfoDirectories(env).front(), linesOf({"ncursesw6-config", "--terminfo"}).at(0));
}

// A file in the way that holds no description passes the search on to the next directory,
// as in curses; one that describes a terminal curses will not drive ends it.
TEST_F(TerminfoSearchTest, WhatTheFirstFileFoundHolds) {
  const TerminfoVariables variables(terminfo.c_str(), nullptr, first.c_str());
  const fs::path file = fs::path(terminfo) / "z" / "zz";
  fs::remove(file);
  {
    SCOPED_TRACE("a directory in its place");
    fs::create_directory(file);
    const Found found = cupOf("zz");
    EXPECT_EQ(found.ours, "D1");
    EXPECT_EQ(found.libtinfos, "D1");
    fs::remove(file);
  }
  {
    SCOPED_TRACE("an empty file");
    support::writeFile(file, {});
    const Found found = cupOf("zz");
    EXPECT_EQ(found.ours, "D1");
    EXPECT_EQ(found.libtinfos, "D1");
    fs::remove(file);
  }
  {
    // libtinfo would wait for a writer here: only the program's own reader is asked.
    SCOPED_TRACE("a FIFO in its place");
    ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    const std::optional<TerminfoEntry> entry = TerminfoEntry::load("zz");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->text("cup"), "D1");
    fs::remove(file);
  }
  for (const char* refused : {"gn", "hc"}) {
    SCOPED_TRACE(refused);
    compileInto(terminfo, "zz|refused,\n\t" + std::string(refused) + ", cup=T,\n");
    const Found found = cupOf("zz");
    EXPECT_EQ(found.ours, "-");
    EXPECT_EQ(found.libtinfos, "-");
  }
}

// The first letter's subdirectory is read first; the one named by the letter's code in
// hexadecimal (where case-blind file systems keep descriptions) after it. libtinfo, as
// Debian builds it, reads only the first.
TEST_F(TerminfoSearchTest, HexadecimalSubdirectoryAfterTheLetter) {
  const TerminfoVariables variables(terminfo.c_str(), nullptr, first.c_str());
  const fs::path hex = fs::path(terminfo) / "7a";
  fs::create_directory(hex);
  fs::copy_file(fs::path(second) / "z" / "zz", hex / "zz");
  EXPECT_EQ(cupOf("zz").ours, "T");
  fs::remove(fs::path(terminfo) / "z" / "zz");
  const Found found = cupOf("zz");
  EXPECT_EQ(found.ours, "D2");
  EXPECT_EQ(found.libtinfos, "D1");
}

// A name that could lead outside its directory, or is no file name, loads nothing, even
// where a file of that path exists; so does an unset or empty TERM.
TEST_F(TerminfoSearchTest, NamesThatAreNoPlainFileName) {
  fs::create_directories(fs::path(terminfo) / "z" / "sub");
  fs::copy_file(fs::path(first) / "z" / "zz", fs::path(terminfo) / "z" / "sub" / "zz");
  const TerminfoVariables variables(terminfo.c_str(), nullptr, nullptr);
  const std::string longest(255, 'y');
  const std::string tooLong(256, 'y');
  struct Row {
    std::string name;
    bool plain;
  };
  const Row rows[] = {{"", false},        {".", false},   {"..", false},    {"z/sub/zz", false},
                      {"../z/zz", false}, {"a:b", false}, {tooLong, false}, {"zz", true},
                      {".zz", true},      {"zz.", true},  {longest, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(isPlainTerminalName(row.name), row.plain);
    if (!row.plain) {
      EXPECT_FALSE(TerminfoEntry::load(row.name.c_str()).has_value());
      // curses finds none of them either.
      EXPECT_EQ(cupOf(row.name.c_str()).libtinfos, "-");
    }
  }
  const char* const saved = std::getenv("TERM");
  const std::string savedTerm = saved != nullptr ? saved : "";
  ::setenv("TERM", "zz", 1);
  EXPECT_TRUE(TerminfoEntry::load(nullptr).has_value());
  EXPECT_EQ(TerminfoEntry::load(nullptr)->name(), "zz");
  ::setenv("TERM", "", 1);
  EXPECT_FALSE(TerminfoEntry::load(nullptr).has_value());
  ::unsetenv("TERM");
  EXPECT_FALSE(TerminfoEntry::load(nullptr).has_value());
  if (saved != nullptr) ::setenv("TERM", savedTerm.c_str(), 1);
}

}  // namespace
}  // namespace terminal
