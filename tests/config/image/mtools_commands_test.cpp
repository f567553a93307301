/*
 * Covers the layer between parsed DOS paths and the mtools programs. Plain functions build
 * argument vectors and read back what the programs print: attribute lines, bare listings, the
 * free-space summary and complaints. These are checked against fixed text, without mtools. The
 * last test runs the same vectors through MtoolsRunner on a real floppy image: content goes in by
 * standard input, comes back as output, and the name is then looked up in a listing.
 */
#include "config/image/mtools_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "config/image/mtools_runner.h"
#include "support/scratch_directory.h"

namespace {

using config::image::Arguments;
using config::image::DosPath;

DosPath pathOf(const char* text) { return config::image::parseDosPath(text).value(); }

// Every argument that comes from a name is a path that starts with "::/" (never an
// option, never another drive), and the image is always descriptor 3.
TEST(MtoolsCommands, NamesNeverBecomeOptionsOrDrives) {
  struct Case {
    const char* name;
    Arguments copyOut;
    Arguments copyIn;
  };
  // In these vectors "-" stands for standard input or output, the number after @@ is the byte
  // offset of the file system in the image, and -D s makes mtools skip on a name clash instead of
  // asking. The row A\..\-D shows that the prefix is still there after the path is normalised.
  for (const Case& c : std::vector<Case>{
           {"-x",
            {"mcopy", "-i", "/dev/fd/3@@0", "::/-x", "-"},
            {"mcopy", "-D", "s", "-i", "/dev/fd/3@@0", "-", "::/-x"}},
           {"--help",
            {"mcopy", "-i", "/dev/fd/3@@0", "::/--help", "-"},
            {"mcopy", "-D", "s", "-i", "/dev/fd/3@@0", "-", "::/--help"}},
           {"my games\\z o d.com",
            {"mcopy", "-i", "/dev/fd/3@@0", "::/my games/z o d.com", "-"},
            {"mcopy", "-D", "s", "-i", "/dev/fd/3@@0", "-", "::/my games/z o d.com"}},
           {"A\\..\\-D",
            {"mcopy", "-i", "/dev/fd/3@@0", "::/-D", "-"},
            {"mcopy", "-D", "s", "-i", "/dev/fd/3@@0", "-", "::/-D"}},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(config::image::copyOut(0, pathOf(c.name)), c.copyOut);
    EXPECT_EQ(config::image::copyIn(0, pathOf(c.name)), c.copyIn);
  }
  EXPECT_EQ(config::image::renameFile(4194304, pathOf("-x"), pathOf("ZOD.BAK")),
            (Arguments{"mren", "-D", "s", "-i", "/dev/fd/3@@4194304", "::/-x", "::/ZOD.BAK"}));
  // The directory that holds the path is listed, not the path itself; the wanted entry is then
  // picked out with entriesNamed().
  EXPECT_EQ(config::image::listDirectory(512, pathOf("-d\\-x")),
            (Arguments{"mdir", "-a", "-b", "-i", "/dev/fd/3@@512", "::/-d/"}));
  EXPECT_EQ(config::image::addAttribute(0, "+h", pathOf("-r")),
            (Arguments{"mattrib", "-i", "/dev/fd/3@@0", "+h", "::/-r"}));
  // A colon, which mtools would take for a drive inside the path, never gets this far.
  EXPECT_FALSE(config::image::parseDosPath("a:b").ok());
}

TEST(MtoolsCommands, ReadsAttributeLines) {
  struct Case {
    const char* line;
    std::optional<std::array<bool, 4>> archiveSystemHiddenReadOnly;
  };
  using Letters = std::array<bool, 4>;
  // Each attribute has its own column: A, then S, H and R. Blank columns are a valid line with
  // four false values, while a wrong letter, such as X in the column of S, or an error message
  // gives no result.
  for (const Case& c : std::vector<Case>{
           {"  A          ::/ZOD.COM", Letters{true, false, false, false}},
           {"  A  SHR     ::/ZOD.BAK", Letters{true, true, true, true}},
           {"       R     ::/-x", Letters{false, false, false, true}},
           {"             ::/SUB", Letters{false, false, false, false}},
           {"File \"::/X\" not found", std::nullopt},
           {"  A  XHR     ::/odd", std::nullopt},
           {"", std::nullopt},
       }) {
    SCOPED_TRACE(c.line);
    const auto parsed = config::image::parseAttributeLine(c.line);
    ASSERT_EQ(parsed.has_value(), c.archiveSystemHiddenReadOnly.has_value());
    if (!parsed) continue;
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ((Letters{parsed->archive, parsed->system, parsed->hidden, parsed->readOnly}),
              *c.archiveSystemHiddenReadOnly);
  }
}

TEST(MtoolsCommands, FindsEntriesIgnoringCase) {
  // Directories end in a slash. A name must match whole and directly inside the given directory:
  // ZOD.COM finds zod.com but not Zod.Com.old, and sub finds SUB/ but not sub/x.
  const std::string listing =
      "::/GAMES/zod.com\n::/GAMES/ZOD.BAK\n::/GAMES/Zod.Com.old\n::/GAMES/SUB/\n::/GAMES/sub/x\n";
  const auto named = [&listing](const char* name) {
    return config::image::entriesNamed(listing, "::/GAMES/", name);
  };
  ASSERT_EQ(named("ZOD.COM").size(), 1u);
  EXPECT_EQ(named("ZOD.COM")[0].name, "zod.com");
  EXPECT_FALSE(named("ZOD.COM")[0].isDirectory);
  ASSERT_EQ(named("sub").size(), 1u);
  EXPECT_TRUE(named("sub")[0].isDirectory);
  EXPECT_TRUE(named("x").empty());  // in another directory
  EXPECT_TRUE(named("ZOD").empty());
}

// mdir's summary gives the free bytes with the thousands apart; only its last line counts.
TEST(MtoolsCommands, ReadsTheFreeBytesOfASummary) {
  struct Case {
    const char* listing;
    std::optional<std::uint64_t> free;
  };
  // Groups are joined, so 158 720 gives 158720, and the 1 083 bytes of the line above stay out.
  // Zero is a real answer, kept apart from no answer. The last row is about 10 to the 20th, beyond
  // 64 bits, and must be refused, not wrapped.
  const Case cases[] = {
      {"ZOD      COM      1083 2026-12-25   7:31\n        1 file                1 083 bytes\n"
       "                            158 720 bytes free\n\n",
       158720},
      {"                                512 bytes free\n", 512},
      {"  1 234 567 890 bytes free", 1234567890},
      {"0 bytes free\n", 0},
      {"        2 files               2 166 bytes\n", std::nullopt},
      {"  about 5 bytes free\n", std::nullopt},
      {" bytes free\n", std::nullopt},
      {"  99 999 999 999 999 999 999 bytes free\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listing);
    EXPECT_EQ(config::image::parseFreeBytes(c.listing), c.free);
  }
}

TEST(MtoolsCommands, ComplaintIsOneShownLine) {
  // The program name and everything after the first line are dropped; the colons inside the quoted
  // path stay.
  EXPECT_EQ(config::image::mtoolsComplaint("mcopy: File \"::/X\" not found\nmore\n"),
            "File \"::/X\" not found");
  EXPECT_EQ(config::image::mtoolsComplaint("init: \x1b[2Jnot a DOS disk\n"),
            "init: \\x1B[2Jnot a DOS disk");
}

// What the calls take from the environment: nothing of the user's mtools settings.
TEST(MtoolsRunner, EnvironmentLeavesOutTheUsersSettings) {
  // A null pointer ends the list, as in environ. HOME and MTOOLSRC are replaced, not just dropped,
  // so that mtools is not led to a settings file in the user's home directory.
  const char* environment[] = {"PATH=/usr/bin",
                               "HOME=/home/user",
                               "MTOOLSRC=/home/user/evil",
                               "MTOOLS_SKIP_CHECK=1",
                               "MTOOLS_LOWER_CASE=1",
                               "LANG=C.UTF-8",
                               "TZ=UTC",
                               "LD_PRELOAD=/tmp/x.so",
                               "MCWD=/tmp/m",
                               nullptr};
  EXPECT_EQ(config::image::mtoolsEnvironment(environment),
            (std::vector<std::string>{"PATH=/usr/bin", "LANG=C.UTF-8", "TZ=UTC",
                                      "MTOOLSRC=/dev/fd/4", "HOME=/dev/null"}));
}

bool mtoolsInstalled() { return ::system("command -v mcopy >/dev/null 2>&1") == 0; }

// The vectors as mtools itself takes them: files with hostile names go in and come back
// out of a real floppy image under exactly those names, and no file is made outside it.
TEST(MtoolsRunner, HostileNamesStayInsideTheImage) {
  if (!mtoolsInstalled()) GTEST_SKIP() << "mtools is not installed (Debian package mtools)";
  support::ScratchDirectory scratch("mtools-names");
  ASSERT_EQ(::system("mformat -C -f 1440 -i floppy.img :: >/dev/null 2>&1"), 0);
  const int image = ::open("floppy.img", O_RDWR | O_CLOEXEC);
  ASSERT_GE(image, 0);
  config::image::MtoolsRunner mtools(image);
  // Several of these names mean something else on a command line: -D is an option the vectors use
  // themselves, - is standard input or output, and @@1 looks like an image offset.
  for (const char* name : {"-x", "--help", "-D", "my zod.com", "-", "@@1"}) {
    SCOPED_TRACE(name);
    const DosPath path = pathOf(name);
    const std::string content = std::string("bytes of ") + name;
    // The second argument is fed to standard input, which copyIn() names as its source.
    const auto written = mtools.run(config::image::copyIn(0, path), content);
    ASSERT_TRUE(written.succeeded()) << written.errorOutput;
    const auto read = mtools.run(config::image::copyOut(0, path));
    ASSERT_TRUE(read.succeeded()) << read.errorOutput;
    EXPECT_EQ(read.output, content);
    const auto listing = mtools.run(config::image::listDirectory(0, path));
    EXPECT_EQ(config::image::entriesNamed(listing.output, "::/", name).size(), 1u)
        << listing.output;
  }
  ::close(image);
  // A name taken as a host path would leave a second file here.
  EXPECT_EQ(scratch.listing(), (std::set<std::string>{"floppy.img"}));
}

}  // namespace
