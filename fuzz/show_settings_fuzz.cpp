// Feeds arbitrary files to razereze --show: the record of a target comes from whoever
// made the file, and its lines go to the user's terminal. Besides the sanitizers'
// findings, it stops on a broken promise: a status other than 0 for an image and 2 for
// anything else, a byte of the file reaching the output as a control character or
// beyond ASCII, a report of another shape than six labelled lines, or a password shown
// otherwise than as how many positions hold a key.

#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/show_settings.h"

namespace {

constexpr std::size_t ImageSize = 1083;
constexpr std::size_t PasswordOffset = 114 + 17;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

std::string directory;
std::string target;

std::string readAll(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char chunk[512];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
  return text;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  require(start == text.size());  // the report ends with a line feed
  return lines;
}

void removeDirectory() {
  ::unlink(target.c_str());
  ::unlink((directory + "/output").c_str());
  ::rmdir(directory.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "razereze-show-fuzz-XXXXXX").string();
  require(::mkdtemp(pattern.data()) != nullptr);
  directory = pattern;
  target = directory + "/ZOD.COM";
  // The report is read back from where standard output now goes.
  require(std::freopen((directory + "/output").c_str(), "w+", stdout) != nullptr);
  std::atexit(removeDirectory);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // Mostly images: random lengths would almost never be one.
  std::vector<std::uint8_t> bytes;
  if (input.ConsumeIntegralInRange(0, 7) != 0) {
    bytes = input.ConsumeBytes<std::uint8_t>(ImageSize);
    const std::uint8_t filler = bytes.empty() ? 0 : bytes.back();
    bytes.resize(ImageSize, filler);
  } else {
    bytes = input.ConsumeRemainingBytes<std::uint8_t>();
  }
  std::FILE* file = std::fopen(target.c_str(), "wb");
  require(file != nullptr);
  require(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
  require(std::fclose(file) == 0);

  require(std::fflush(stdout) == 0);
  require(::ftruncate(fileno(stdout), 0) == 0);
  std::rewind(stdout);
  app::CommandLine commandLine;
  commandLine.action = app::Action::Show;
  commandLine.files = {target};
  const int status = app::showSettings(commandLine);
  require(std::fflush(stdout) == 0);
  const std::string output = readAll(stdout);

  for (const char c : output) require(c == '\n' || (c >= 0x20 && c <= 0x7E));
  if (bytes.size() != ImageSize) {
    require(status == 2);
    return 0;
  }
  require(status == 0);
  const std::vector<std::string> lines = linesOf(output);
  const char* const labels[] = {"File:        ", "Stored name: ", "Scan code:   ",
                                "Shift mask:  ", "Stands for:  ", "Password:    "};
  require(lines.size() == std::size(labels));
  for (std::size_t i = 0; i < lines.size(); ++i) require(lines[i].rfind(labels[i], 0) == 0);
  int keys = 0;
  for (std::size_t i = 0; i < 8; ++i) keys += bytes[PasswordOffset + i] != 0 ? 1 : 0;
  const std::string password = lines[5].substr(13);
  require(password == (keys == 0 ? std::string("not set (all 8 positions empty)")
                                 : "set, " + std::to_string(keys) + " of 8 positions hold a key"));
  return 0;
}
