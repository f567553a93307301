/*
 * Moves the process into a throwaway directory and helps build, write, read and list files there.
 * Relative names resolve against the current directory, so a ScratchDirectory has to exist before
 * the file helpers are called and outlive those calls. The current directory belongs to the whole
 * process, so overlapping objects on several threads would disturb one another.
 */
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace scratch {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t ImageSize = 1083;
inline constexpr std::size_t RecordOffset = 114;
inline constexpr std::size_t RecordSize = 25;

// A fresh directory that is the current one while the object lives, removed afterwards.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    char pattern[] = "/tmp/razereze-scripted-XXXXXX";
    // mkdtemp replaces the six X in the array itself, so pattern must be writable; path_ then
    // takes a copy.
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = made;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    // The process steps out first, so that it is not left standing in a deleted directory.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// An image whose bytes differ from position to position, with `record` at its place.
inline Bytes imageWithRecord(const Bytes& record, std::size_t size = ImageSize) {
  Bytes bytes(size);
  // The value wraps modulo 256: position 36 gives 255, position 37 gives 262, stored as 6.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  // A record that does not fit is cut at the end: size 120 takes its first six bytes.
  for (std::size_t i = 0; i < record.size() && RecordOffset + i < size; ++i)
    bytes[RecordOffset + i] = record[i];
  return bytes;
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out.good()) throw std::runtime_error("cannot write " + path);
}

inline std::optional<Bytes> readFile(const std::string& path) {
  if (!std::filesystem::is_regular_file(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::set<std::string> listing() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.insert(entry.path().filename());
  return names;
}

}  // namespace scratch
