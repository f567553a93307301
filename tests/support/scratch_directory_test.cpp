/*
 * Checks the life of both directory classes: each makes its directory on construction and removes
 * it at the end of the inner block, but only ScratchDirectory changes the current directory. The
 * path is copied to a variable outside the block, so that its absence can be checked once the
 * object is gone.
 */
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/byte_files.h"

namespace {

namespace fs = std::filesystem;

TEST(ScratchDirectoryTest, IsEnteredWhileItLivesAndRemovedWithReadOnlyContents) {
  const fs::path before = fs::current_path();
  fs::path made;
  {
    const support::ScratchDirectory scratch("support");
    made = scratch.path();
    EXPECT_EQ(fs::current_path(), made);
    // rfind() with position 0 can match only at the start, which makes this a prefix check; the
    // random letters after it are left open.
    EXPECT_EQ(made.filename().string().rfind("razereze-support-", 0), 0u) << made;
    EXPECT_TRUE(scratch.listing().empty());
    // Relative names land in the scratch directory because it is the current one.
    fs::create_directories("locked/deeper");
    support::writeFile("locked/deeper/file", {1, 2});
    // Without write permission on a directory an ordinary user cannot remove its entries, so the
    // cleanup has to give the rights back at both levels first.
    fs::permissions("locked/deeper", fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
  }
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_FALSE(fs::exists(made));
}

TEST(ScratchDirectoryTest, TemporaryDirectoryStaysOutsideAndNamesItsFiles) {
  const fs::path before = fs::current_path();
  fs::path made;
  {
    const support::TemporaryDirectory directory("support");
    made = directory.path();
    EXPECT_EQ(fs::current_path(), before);
    support::writeFile(directory.file("ZOD.COM"), {7});
    // The listing holds the bare name, not the full path given to writeFile().
    EXPECT_EQ(directory.listing(), std::set<std::string>{"ZOD.COM"});
  }
  EXPECT_FALSE(fs::exists(made));
}

}  // namespace
