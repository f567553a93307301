/*
 * Checks that a capture returns what went through stdio and straight to the descriptor, restores
 * the stream afterwards, holds more than a plain pipe and keeps the two standard streams apart.
 * Two tests drive an OutputCapture by hand; the other goes through captureStdout().
 */
#include "support/output_capture.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(OutputCapture, CatchesStdioAndDirectWritesInOrderAndPutsTheStreamBack) {
  // A pipe cannot seek, so lseek() on a stream still redirected would give -1. With a regular file
  // behind standard output, an equal offset at the end also shows that no captured byte reached
  // it.
  const off_t before = ::lseek(STDOUT_FILENO, 0, SEEK_CUR);
  support::OutputCapture capture(STDOUT_FILENO);
  std::printf("one ");
  EXPECT_EQ(capture.byteCount(), 4u) << "stdio's buffer is flushed before counting";
  ASSERT_EQ(::write(STDOUT_FILENO, "two", 3), 3);
  EXPECT_EQ(capture.byteCount(), 7u);
  EXPECT_EQ(capture.finish(), "one two");
  EXPECT_EQ(capture.byteCount(), 7u) << "nothing written after finish() is caught";
  EXPECT_EQ(::lseek(STDOUT_FILENO, 0, SEEK_CUR), before);
}

TEST(OutputCapture, KeepsOutputLargerThanAPlainPipeHolds) {
  const std::string line(1023, 'x');
  const std::string text = support::captureStdout([&] {
    // 200 lines of 1,023 characters and a newline make 204,800 bytes: more than the 65,536 a Linux
    // pipe holds by default, less than the 1 MiB at which the body would wait for a reader.
    for (int i = 0; i < 200; ++i) std::printf("%s\n", line.c_str());
  });
  EXPECT_EQ(text.size(), 200u * 1024u);
  EXPECT_EQ(text.substr(0, 1024), line + "\n");
}

TEST(OutputCapture, StandardErrorIsCaughtApartFromStandardOutput) {
  support::OutputCapture out(STDOUT_FILENO);
  support::OutputCapture err(STDERR_FILENO);
  std::fputs("to out", stdout);
  std::fputs("to err", stderr);
  EXPECT_EQ(err.finish(), "to err");
  EXPECT_EQ(out.finish(), "to out");
}

}  // namespace
