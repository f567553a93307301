// Reads a Linux console's screen as /dev/vcsa gives it (four header bytes: rows, columns,
// cursor column and row; then character and attribute for each cell), written as
// hexadecimal bytes (od -An -tx1), or the bare cells as QEMU's pmemsave writes the VGA
// text memory, and prints one view of it:
//
//   vcsa_view text [--raw|--cells]         the rows' characters as CP437 glyphs in UTF-8
//   vcsa_view attributes [--raw|--cells]   the rows' attributes, two hex digits a cell
//   vcsa_view cursor                       "ROW COLUMN" of the cursor
//
// --raw: binary cells, 80 a row, with no header; --cells: the same as hexadecimal.

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "screen/cp437.h"

namespace {

std::vector<std::uint8_t> hexBytes(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) {
      high = -1;
      continue;
    }
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string view = argc > 1 ? argv[1] : "";
  const std::string form = argc > 2 ? argv[2] : "";
  const bool raw = form == "--raw";
  const bool headless = raw || form == "--cells";
  if (view != "text" && view != "attributes" && view != "cursor") {
    std::cerr << "usage: vcsa_view text|attributes|cursor [--raw]\n";
    return 64;
  }
  const std::string input{std::istreambuf_iterator<char>(std::cin), {}};
  std::vector<std::uint8_t> bytes =
      raw ? std::vector<std::uint8_t>(input.begin(), input.end()) : hexBytes(input);
  int rows = 25;
  int columns = 80;
  std::size_t at = 0;
  if (headless) {
    rows = static_cast<int>(bytes.size() / (2 * static_cast<std::size_t>(columns)));
  } else {
    if (bytes.size() < 4) {
      std::cerr << "vcsa_view: no screen header\n";
      return 1;
    }
    rows = bytes[0];
    columns = bytes[1];
    if (view == "cursor") {
      std::printf("%d %d\n", bytes[3], bytes[2]);
      return 0;
    }
    at = 4;
  }
  if (bytes.size() < at + static_cast<std::size_t>(rows * columns * 2)) {
    std::cerr << "vcsa_view: " << bytes.size() << " bytes, too few for " << rows << " x " << columns
              << "\n";
    return 1;
  }
  for (int row = 0; row < rows; ++row) {
    std::string line;
    for (int column = 0; column < columns; ++column) {
      const std::size_t cell = at + static_cast<std::size_t>((row * columns + column) * 2);
      if (view == "text") {
        line += pc::cp437::toUtf8(bytes[cell]);
      } else {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", bytes[cell + 1]);
        line += hex;
      }
    }
    if (view == "text") {
      while (!line.empty() && line.back() == ' ') line.pop_back();
    }
    std::cout << line << "\n";
  }
  return 0;
}
