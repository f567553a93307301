#include "config/working_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "support/byte_files.h"
#include "support/scratch_directory.h"

namespace {

using support::Bytes;
using support::entryExists;
using support::readFile;
using support::writeFile;

// What is found under the copy's name decides whether the copy can be made; a file put
// under the name since is never deleted in the copy's stead.
TEST(WorkingCopyTest, LeftoversGoAndOnlyTheCopyItselfIsEverDeleted) {
  const support::ScratchDirectory scratch{"working-copy"};
  struct Case {
    const char* name;
    std::function<void()> leave;
    const char* failure;  // nullptr: created
  };
  const Case cases[] = {
      {"nothing there", [] {}, nullptr},
      {"a leftover file",
       [] {
         writeFile("COPY", {'o', 'l', 'd'});
       },
       nullptr},
      {"a symbolic link to another file", [] { ASSERT_EQ(::symlink("victim", "COPY"), 0); },
       nullptr},
      {"a directory", [] { std::filesystem::create_directory("COPY"); }, "Could not create COPY: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("COPY");
    const Bytes victim{'k', 'e', 'e', 'p'};
    writeFile("victim", victim);
    c.leave();

    config::WorkingCopy copy;
    const auto failure = copy.create("COPY", "COPY", "Could not create COPY");
    EXPECT_EQ(readFile("victim"), victim);
    if (c.failure != nullptr) {
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->message, c.failure + std::string(std::strerror(EEXIST)));
      EXPECT_FALSE(copy.exists());
      EXPECT_TRUE(std::filesystem::is_directory("COPY"));
      continue;
    }
    ASSERT_FALSE(failure) << failure->message;
    struct stat made {};
    ASSERT_EQ(::lstat("COPY", &made), 0);
    EXPECT_TRUE(S_ISREG(made.st_mode));
    EXPECT_EQ(made.st_mode & 0777, 0600u);
    EXPECT_EQ(made.st_size, 0);
    EXPECT_TRUE(copy.isAtItsName());

    // Another file takes the name: it is not the copy, and stays.
    ASSERT_EQ(::rename("victim", "COPY"), 0);
    EXPECT_FALSE(copy.isAtItsName());
    EXPECT_FALSE(copy.discard());
    EXPECT_EQ(readFile("COPY"), victim);
  }
  // The copy itself goes.
  config::WorkingCopy copy;
  ASSERT_FALSE(copy.create("MINE", "MINE", "Could not create MINE"));
  EXPECT_FALSE(copy.discard());
  EXPECT_FALSE(entryExists("MINE"));
}

}  // namespace
