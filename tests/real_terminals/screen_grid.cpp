// Reads a terminal's screen dump (text with SGR sequences, one line per screen row, as
// xterm's print-immediate, kitty's get-text --ansi, tmux's capture-pane -e, screen's
// hardcopy and the urxvt dump extension write it) and prints one of two views:
//
//   screen_grid text ROWS        the rows' text, trailing blanks cut, padded to ROWS lines
//   screen_grid attributes       for each row holding a cell with any attribute or colour,
//                                "row R column C: ATTRIBUTES" for its first such cell
//
// The harness compares the text view with the expected screens and requires an empty
// attribute view for what the shell prints after a run.

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A colour as SGR sets it; an empty text is the terminal's default.
struct CellStyle {
  bool bold = false, faint = false, italic = false, underline = false, blink = false,
       reverse = false, invisible = false, crossedOut = false;
  std::string foreground, background;

  [[nodiscard]] bool isDefault() const {
    return !bold && !faint && !italic && !underline && !blink && !reverse && !invisible &&
           !crossedOut && foreground.empty() && background.empty();
  }

  [[nodiscard]] std::string describe() const {
    std::string text;
    const auto add = [&text](bool on, const char* name) {
      if (on) text += text.empty() ? name : std::string(" ") + name;
    };
    add(bold, "bold");
    add(faint, "faint");
    add(italic, "italic");
    add(underline, "underline");
    add(blink, "blink");
    add(reverse, "reverse");
    add(invisible, "invisible");
    add(crossedOut, "crossed-out");
    add(!foreground.empty(), ("foreground " + foreground).c_str());
    add(!background.empty(), ("background " + background).c_str());
    return text;
  }
};

struct Cell {
  std::string text;
  CellStyle style;
};

using Row = std::vector<Cell>;

std::vector<int> sgrParameters(const std::string& parameters) {
  std::vector<int> values;
  std::string number;
  for (const char c : parameters + ";") {
    if (c == ';' || c == ':') {
      values.push_back(number.empty() ? 0 : std::atoi(number.c_str()));
      number.clear();
    } else {
      number += c;
    }
  }
  return values;
}

// Reads an extended colour (5;n or 2;r;g;b) starting at values[i], advancing i past it.
std::string extendedColour(const std::vector<int>& values, std::size_t& i) {
  if (i + 1 < values.size() && values[i + 1] == 5 && i + 2 < values.size()) {
    i += 2;
    return "index " + std::to_string(values[i]);
  }
  if (i + 1 < values.size() && values[i + 1] == 2 && i + 4 < values.size()) {
    std::string rgb = "rgb " + std::to_string(values[i + 2]) + "," + std::to_string(values[i + 3]) +
                      "," + std::to_string(values[i + 4]);
    i += 4;
    return rgb;
  }
  return "?";
}

void applySgr(CellStyle& style, const std::string& parameters) {
  const std::vector<int> values = sgrParameters(parameters);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int v = values[i];
    switch (v) {
      case 0:
        style = CellStyle{};
        break;
      case 1:
        style.bold = true;
        break;
      case 2:
        style.faint = true;
        break;
      case 3:
        style.italic = true;
        break;
      case 4:
        style.underline = true;
        break;
      case 5:
      case 6:
        style.blink = true;
        break;
      case 7:
        style.reverse = true;
        break;
      case 8:
        style.invisible = true;
        break;
      case 9:
        style.crossedOut = true;
        break;
      case 21:
        style.underline = true;
        break;
      case 22:
        style.bold = style.faint = false;
        break;
      case 23:
        style.italic = false;
        break;
      case 24:
        style.underline = false;
        break;
      case 25:
        style.blink = false;
        break;
      case 27:
        style.reverse = false;
        break;
      case 28:
        style.invisible = false;
        break;
      case 29:
        style.crossedOut = false;
        break;
      case 38:
        style.foreground = extendedColour(values, i);
        break;
      case 39:
        style.foreground.clear();
        break;
      case 48:
        style.background = extendedColour(values, i);
        break;
      case 49:
        style.background.clear();
        break;
      default:
        if (v >= 30 && v <= 37)
          style.foreground = "index " + std::to_string(v - 30);
        else if (v >= 40 && v <= 47)
          style.background = "index " + std::to_string(v - 40);
        else if (v >= 90 && v <= 97)
          style.foreground = "index " + std::to_string(v - 90 + 8);
        else if (v >= 100 && v <= 107)
          style.background = "index " + std::to_string(v - 100 + 8);
        break;
    }
  }
}

// Splits the dump into rows of cells. Control sequences other than SGR (xterm's line-size
// marks, for instance) and carriage returns carry no cell and are dropped.
std::vector<Row> readRows(const std::string& dump) {
  std::vector<Row> rows(1);
  CellStyle style;
  for (std::size_t i = 0; i < dump.size();) {
    const auto byte = static_cast<unsigned char>(dump[i]);
    if (byte == 0x1b && i + 1 < dump.size() && dump[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < dump.size() && (dump[end] < 0x40 || dump[end] > 0x7e)) ++end;
      if (end < dump.size() && dump[end] == 'm') applySgr(style, dump.substr(i + 2, end - i - 2));
      i = end + 1;
    } else if (byte == 0x1b) {
      i += 3;  // ESC # 5 and the like: two more bytes
    } else if (byte == '\n') {
      rows.emplace_back();
      ++i;
    } else if (byte == '\r' || byte == '\f') {
      ++i;
    } else {
      std::size_t length = 1;
      if (byte >= 0xf0)
        length = 4;
      else if (byte >= 0xe0)
        length = 3;
      else if (byte >= 0xc0)
        length = 2;
      rows.back().push_back(Cell{dump.substr(i, length), style});
      i += length;
    }
  }
  return rows;
}

std::string rowText(const Row& row) {
  std::string text;
  for (const Cell& cell : row) text += cell.text;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

void printText(const std::vector<Row>& rows, std::size_t rowCount) {
  std::vector<std::string> lines;
  for (const Row& row : rows) lines.push_back(rowText(row));
  while (lines.size() > rowCount && lines.back().empty()) lines.pop_back();
  lines.resize(std::max(lines.size(), rowCount));
  for (const std::string& line : lines) std::cout << line << '\n';
}

void printAttributes(const std::vector<Row>& rows) {
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (!rows[r][c].style.isDefault()) {
        std::cout << "row " << r << " column " << c << ": " << rows[r][c].style.describe() << '\n';
        break;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string view = argc > 1 ? argv[1] : "";
  if (!((view == "text" && argc == 3) || (view == "attributes" && argc == 2))) {
    std::cerr << "usage: screen_grid text ROWS | screen_grid attributes  (dump on stdin)\n";
    return 64;
  }
  const std::string dump{std::istreambuf_iterator<char>(std::cin), {}};
  const std::vector<Row> rows = readRows(dump);
  if (view == "text")
    printText(rows, static_cast<std::size_t>(std::atoi(argv[2])));
  else
    printAttributes(rows);
  return 0;
}
