#pragma once

// The interactive razereze in a pseudo-terminal, started by a shell that first prints a
// marker on the user's screen, in a fresh directory that the fixture removes. For the
// tests of how a run ends when the world interferes (signals, resizes) and of what the
// process lets out of its memory.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_session.h"

namespace reliability {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t ImageSize = 1083;
inline constexpr std::size_t RecordOffset = 114;
inline constexpr const char* Marker = "BEFORE-RAZEREZE";

// An image whose bytes all differ from their neighbours, with a stored record.
inline Bytes sampleImage() {
  Bytes bytes(ImageSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 1);
  const Bytes name = {'C', 'T', 'R', 'L', '-', 'A', 0x00, ' '};
  for (std::size_t i = 0; i < name.size(); ++i) bytes[RecordOffset + i] = name[i];
  bytes[RecordOffset + 15] = 0x1E;
  bytes[RecordOffset + 16] = 0x04;
  return bytes;
}

inline void writeFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out.good()) throw std::runtime_error("cannot write " + path.string());
}

inline std::optional<Bytes> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TerminalRun : public ::testing::Test {
 protected:
  TerminalRun() {
    char pattern[] = "/tmp/razereze-reliability-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    directory_ = made;
  }
  ~TerminalRun() override {
    session_.reset();
    fs::remove_all(directory_);
  }

  [[nodiscard]] fs::path file(const std::string& name) const { return directory_ / name; }
  [[nodiscard]] const fs::path& directory() const { return directory_; }

  [[nodiscard]] std::set<std::string> listing() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_)) names.insert(entry.path().filename());
    return names;
  }

  // `prefix` runs razereze through another program (setpriv ...), which must exec it.
  e2e::PtySession& start(const std::vector<std::string>& arguments = {},
                         e2e::TerminalFamily family = e2e::TerminalFamily::Plain,
                         const std::vector<std::string>& prefix = {}) {
    e2e::PtyOptions options;
    options.program = "/bin/sh";
    std::string command = std::string("printf '") + Marker + "\\r\\n'; exec";
    std::vector<std::string> words = prefix;
    words.push_back(RAZEREZE_BINARY);
    words.insert(words.end(), arguments.begin(), arguments.end());
    for (std::size_t i = 0; i < words.size(); ++i) command += " \"$" + std::to_string(i + 1) + "\"";
    options.arguments = {"-c", command, "sh"};
    options.arguments.insert(options.arguments.end(), words.begin(), words.end());
    options.workingDirectory = directory_;
    options.family = family;
    session_ = std::make_unique<e2e::PtySession>(options);
    EXPECT_TRUE(session_->started()) << session_->startError();
    return *session_;
  }
  e2e::PtySession& s() { return *session_; }

  // The 80 x 25 screen is centred on a larger terminal.
  ::testing::AssertionResult waitForScreenRow(int screenRow, const std::string& text) {
    return s().waitFor("screen row " + std::to_string(screenRow) + " shows \"" + text + "\"",
                       [screenRow, text](const e2e::PtySession& p) {
                         const int top = (p.rows() - 25) / 2;
                         return p.rowContains(screenRow + top, text);
                       });
  }
  ::testing::AssertionResult namePromptShown() { return waitForScreenRow(6, "File To Be Altered  "); }
  ::testing::AssertionResult passwordPromptShown() {
    return waitForScreenRow(13, "Enter Password  ");
  }
  ::testing::AssertionResult dialogShown() { return waitForScreenRow(9, "The current Hot Key is"); }

 private:
  fs::path directory_;
  std::unique_ptr<e2e::PtySession> session_;
};

}  // namespace reliability
