#pragma once

// The interactive razereze in a pseudo-terminal, started by a shell that first prints a
// marker on the user's screen, in a fresh directory that the fixture removes
// (e2e::ShellRunTest). For the
// tests of how a run ends when the world interferes (signals, resizes) and of what the
// process lets out of its memory.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/byte_files.h"
#include "support/pty_session.h"
#include "support/shell_run.h"

namespace reliability {

namespace fs = std::filesystem;
using support::Bytes;
using support::ImageSize;
using support::readFile;
using support::RecordOffset;
using support::writeFile;

inline constexpr const char* Marker = "BEFORE-RAZEREZE";

// An image whose bytes all differ from their neighbours, with a stored record.
inline Bytes sampleImage() {
  return support::withRecordFields(
      support::patternedBytes(ImageSize, 13, 1),
      {.hotKeyName = support::hotKeyName("CTRL-A"), .hotKeyScan = 0x1E, .hotKeyShift = 0x04});
}

class TerminalRun : public e2e::ShellRunTest {
 protected:
  TerminalRun() : ShellRunTest("reliability") {}

  // `prefix` runs `program` through another program (setpriv ...), which must exec it.
  e2e::PtySession& start(const std::vector<std::string>& arguments = {},
                         e2e::TerminalFamily family = e2e::TerminalFamily::Plain,
                         const std::vector<std::string>& prefix = {},
                         const std::string& program = RAZEREZE_BINARY) {
    e2e::PtyOptions options;
    options.family = family;
    std::vector<std::string> words = prefix;
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return ShellRunTest::start(options, words, {.printed = std::string(Marker) + "\\r\\n"});
  }

  // The 80 x 25 screen is centred on a larger terminal.
  ::testing::AssertionResult waitForScreenRow(int screenRow, const std::string& text) {
    return s().waitFor("screen row " + std::to_string(screenRow) + " shows \"" + text + "\"",
                       [screenRow, text](const e2e::PtySession& p) {
                         const int top = (p.rows() - 25) / 2;
                         return p.rowContains(screenRow + top, text);
                       });
  }
  ::testing::AssertionResult namePromptShown() {
    return waitForScreenRow(6, "File To Be Altered  ");
  }
  ::testing::AssertionResult passwordPromptShown() {
    return waitForScreenRow(13, "Enter Password  ");
  }
  ::testing::AssertionResult dialogShown() { return waitForScreenRow(9, "The current Hot Key is"); }
};

}  // namespace reliability
