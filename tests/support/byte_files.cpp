#include "support/byte_files.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace support {

namespace fs = std::filesystem;

const Bytes StoredCtrlARecord = {
    0x43, 0x54, 0x52, 0x4C, 0x2D, 0x41, 0x00, 0x20,  // "CTRL-A", 0, space
    0x1B, 0x00, 0xFF, 0x20, 0x1E, 0x04, 0x7F,        // passed through
    0x1E, 0x04,                                      // scan code of A, Ctrl
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,  // the old password's keys
};

void writeFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (out.fail()) throw std::runtime_error("cannot write " + path.string());
}

std::optional<Bytes> readFile(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool entryExists(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

std::set<std::string> listing(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(directory))
    names.insert(entry.path().lexically_relative(directory).string());
  return names;
}

Bytes patternedBytes(std::size_t size, std::uint8_t step, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * step + seed);
  return bytes;
}

Bytes withRecord(Bytes image, const Bytes& record) {
  for (std::size_t i = 0; i < record.size() && RecordOffset + i < image.size(); ++i)
    image[RecordOffset + i] = record[i];
  return image;
}

}  // namespace support
