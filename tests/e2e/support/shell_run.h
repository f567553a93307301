#pragma once

// A program started by a shell in a pseudo-terminal, as a user starts it: the shell may
// first run commands and print a line on the normal screen (a marker that must still be
// there when the program has ended), then execs the program.
//
//   class MyTest : public e2e::ShellRunTest {
//    protected:
//     MyTest() : ShellRunTest("my-purpose") {}
//   };
//   TEST_F(MyTest, ...) {
//     start({}, {RAZEREZE_BINARY, "ZOD.COM"}, {.printed = "BEFORE\\r\\n"});
//     ASSERT_TRUE(s().waitForText("File To Be Altered"));
//   }

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pty_session.h"
#include "support/scratch_directory.h"

namespace e2e {

struct ShellStart {
  std::string prelude{};      // shell commands run first, such as "ulimit -c 0"
  std::string printed{};      // a printf format printed before the program starts
  std::string redirection{};  // after the program's words, such as " </dev/null"
};

// `options` with /bin/sh as the program, which does what `shell` says and then execs
// `words` (the program's path and its arguments, each passed as one word, never expanded).
[[nodiscard]] PtyOptions startedByShell(PtyOptions options, const std::vector<std::string>& words,
                                        const ShellStart& shell);

// Each test in a fresh directory, removed once the program has ended.
class ShellRunTest : public ::testing::Test {
 protected:
  explicit ShellRunTest(std::string_view purpose) : directory_(purpose) {}
  // The program ends before the directory it ran in goes.
  ~ShellRunTest() override { session_.reset(); }

  [[nodiscard]] std::filesystem::path file(const std::string& name) const {
    return directory_.file(name);
  }
  [[nodiscard]] const std::filesystem::path& directory() const { return directory_.path(); }
  [[nodiscard]] std::set<std::string> listing() const { return directory_.listing(); }

  // Starts `words` under the shell in the test's directory (unless `options` names one).
  PtySession& start(PtyOptions options, const std::vector<std::string>& words,
                    const ShellStart& shell) {
    if (options.workingDirectory.empty()) options.workingDirectory = directory_.path();
    session_ = std::make_unique<PtySession>(startedByShell(std::move(options), words, shell));
    EXPECT_TRUE(session_->started()) << session_->startError();
    return *session_;
  }
  PtySession& s() { return *session_; }

 private:
  support::TemporaryDirectory directory_;
  std::unique_ptr<PtySession> session_;
};

}  // namespace e2e
