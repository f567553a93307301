// Looks at a screenshot (xwd's format, 32 bits a pixel, on stdin) of a terminal whose screen
// holds nothing but blanks and the cursor, and prints what is drawn:
//
//   window_pixels COLUMNS ROWS ROWS_TO_LOOK_AT [LEFT TOP WIDTH HEIGHT]
//   -> "background RRGGBB cursor SHAPE ink NONE-OR-BOX"
//
// ROWS is the window's height in cells; only the top ROWS_TO_LOOK_AT of them are looked at
// (tmux's status line lies below), and not the border around the cells. Where the window holds
// more than the cells and a thin border (Konsole's toolbar), LEFT TOP WIDTH HEIGHT say where the
// cells are. The background is the
// commonest colour. Every other pixel is ink; when the ink fits inside one cell it is the cursor,
// shaped block, underline or bar by its height and width, and "ink none" follows. Otherwise
// something besides the cursor is drawn (an underline or a colour left over for the blanks):
// "cursor unknown" and the ink's box. A blinking cursor may be caught while off: "cursor none".
//
//   window_pixels --box RRGGBB
//   -> "LEFT TOP WIDTH HEIGHT" of the pixels of that colour, or "none"
//
// which finds the cells in such a window while every cell has that background (the PC's blue).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};

std::uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The header is 25 big-endian words, then the window's name up to header_size, then
// ncolors colour entries of 12 bytes, then the rows of pixels.
bool readXwd(const std::string& file, Image& image, std::string& error) {
  constexpr std::size_t HeaderWords = 25;
  if (file.size() < HeaderWords * 4) return error = "short header", false;
  const auto word = [&file](std::size_t index) { return bigEndian32(file, index * 4); };
  const std::uint32_t headerSize = word(0), byteOrder = word(7), bitsPerPixel = word(11),
                      bytesPerLine = word(12), colourCount = word(19);
  image.width = static_cast<int>(word(4));
  image.height = static_cast<int>(word(5));
  if (word(2) != 2 || bitsPerPixel != 32) return error = "not a 32-bit ZPixmap image", false;
  const std::size_t start = headerSize + colourCount * 12;
  if (file.size() < start + static_cast<std::size_t>(image.height) * bytesPerLine)
    return error = "short image data", false;
  image.pixels.resize(static_cast<std::size_t>(image.width) *
                      static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::size_t at =
          start + static_cast<std::size_t>(y) * bytesPerLine + static_cast<std::size_t>(x) * 4;
      std::uint32_t value = bigEndian32(file, at);
      if (byteOrder == 0)  // LSBFirst
        value = (value >> 24) | ((value >> 8) & 0xff00) | ((value << 8) & 0xff0000) | (value << 24);
      image.pixels[static_cast<std::size_t>(y * image.width + x)] = value & 0xffffff;
    }
  }
  return true;
}

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  [[nodiscard]] bool isEmpty() const { return right < 0; }
  [[nodiscard]] int width() const { return right - left + 1; }
  [[nodiscard]] int height() const { return bottom - top + 1; }
};

std::string shapeOf(const Box& ink, double cellWidth, double cellHeight) {
  const bool wide = ink.width() >= 0.6 * cellWidth, tall = ink.height() >= 0.6 * cellHeight;
  if (wide && tall) return "block";
  if (wide && ink.height() <= 0.35 * cellHeight) return "underline";
  if (tall && ink.width() <= 0.35 * cellWidth) return "bar";
  return "other-" + std::to_string(ink.width()) + "x" + std::to_string(ink.height());
}

// The part of the window that holds the cells looked at.
struct Area {
  int firstX, lastX, firstY, lastY;  // the last ones not included
};

std::uint32_t commonestColour(const Image& image, const Area& area) {
  std::map<std::uint32_t, long> counts;
  for (int y = area.firstY; y < area.lastY; ++y)
    for (int x = area.firstX; x < area.lastX; ++x)
      ++counts[image.pixels[static_cast<std::size_t>(y * image.width + x)]];
  std::uint32_t commonest = 0;
  long most = -1;
  for (const auto& [colour, count] : counts)
    if (count > most) commonest = colour, most = count;
  return commonest;
}

// The box around the pixels of the area whose colour passes the test.
template <typename Test>
Box boxOfPixels(const Image& image, const Area& area, Test passes) {
  Box box;
  for (int y = area.firstY; y < area.lastY; ++y) {
    for (int x = area.firstX; x < area.lastX; ++x) {
      if (!passes(image.pixels[static_cast<std::size_t>(y * image.width + x)])) continue;
      box.left = std::min(box.left, x), box.right = std::max(box.right, x);
      box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

Box inkBox(const Image& image, const Area& area, std::uint32_t background) {
  return boxOfPixels(image, area,
                     [background](std::uint32_t colour) { return colour != background; });
}

// Where the cells lie in the image, and their size.
struct Cells {
  Area area;
  double width, height;
};

// Terminals keep a border of a few pixels around the cells (xterm one of its own and two
// inside, st two); the cells are sized from what lies within it.
Cells cellsInsideBorder(const Image& image, int columns, int rows, int rowsToLookAt) {
  constexpr int Margin = 3;
  const double width = static_cast<double>(image.width - 2 * Margin) / columns;
  const double height = static_cast<double>(image.height - 2 * Margin) / rows;
  return {{Margin, image.width - Margin, Margin,
           std::min(image.height - Margin, Margin + static_cast<int>(height * rowsToLookAt))},
          width,
          height};
}

bool cellsAt(const Image& image, char** place, int columns, int rows, int rowsToLookAt,
             Cells& cells) {
  const int left = std::atoi(place[0]), top = std::atoi(place[1]), width = std::atoi(place[2]),
            height = std::atoi(place[3]);
  if (left < 0 || top < 0 || width <= 0 || height <= 0 || left + width > image.width ||
      top + height > image.height)
    return false;
  const double cellHeight = static_cast<double>(height) / rows;
  cells = {{left, left + width, top, top + static_cast<int>(cellHeight * rowsToLookAt)},
           static_cast<double>(width) / columns,
           cellHeight};
  return true;
}

bool readImage(Image& image) {
  const std::string file{std::istreambuf_iterator<char>(std::cin), {}};
  std::string error;
  if (readXwd(file, image, error)) return true;
  std::cerr << "window_pixels: " << error << '\n';
  return false;
}

int printBoxOfColour(const char* colourText) {
  Image image;
  if (!readImage(image)) return 1;
  const auto wanted = static_cast<std::uint32_t>(std::strtoul(colourText, nullptr, 16));
  const Box box = boxOfPixels(image, Area{0, image.width, 0, image.height},
                              [wanted](std::uint32_t colour) { return colour == wanted; });
  if (box.isEmpty())
    std::cout << "none\n";
  else
    std::cout << box.left << ' ' << box.top << ' ' << box.width() << ' ' << box.height() << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string{argv[1]} == "--box") return printBoxOfColour(argv[2]);
  if (argc != 4 && argc != 8) {
    std::cerr << "usage: window_pixels COLUMNS ROWS ROWS_TO_LOOK_AT [LEFT TOP WIDTH HEIGHT]\n"
                 "       window_pixels --box RRGGBB  (xwd image on stdin)\n";
    return 64;
  }
  const int columns = std::atoi(argv[1]), rows = std::atoi(argv[2]),
            rowsToLookAt = std::atoi(argv[3]);
  Image image;
  if (!readImage(image)) return 1;
  Cells cells = cellsInsideBorder(image, columns, rows, rowsToLookAt);
  if (argc == 8 && !cellsAt(image, argv + 4, columns, rows, rowsToLookAt, cells)) {
    std::cerr << "window_pixels: the cells' place lies outside the " << image.width << " x "
              << image.height << " image\n";
    return 1;
  }
  const Area& area = cells.area;
  const double cellWidth = cells.width, cellHeight = cells.height;

  const std::uint32_t background = commonestColour(image, area);
  const Box ink = inkBox(image, area, background);
  char colour[8];
  std::snprintf(colour, sizeof colour, "%06X", background);
  std::cout << "background " << colour;
  if (ink.isEmpty()) {
    std::cout << " cursor none ink none\n";
  } else if (ink.width() <= cellWidth + 2 && ink.height() <= cellHeight + 2) {
    std::cout << " cursor " << shapeOf(ink, cellWidth, cellHeight) << " ink none\n";
  } else {
    std::cout << " cursor unknown ink " << ink.width() << "x" << ink.height() << "+" << ink.left
              << "+" << ink.top << '\n';
  }
  return 0;
}
