#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "screen/terminal/terminfo/terminfo_parameters.h"

// The printf-like conversions of terminfo's parameterised strings: a format read as printf
// reads it (flags, width, precision, and where printf stops understanding it), and a number
// printed as printf prints it, into output that never grows beyond MostExpandedBytes.
namespace terminal::printf_conversions {

// A field width or precision beyond this drops the whole format (flags included), so a
// hostile %99999999d prints as %d.
inline constexpr int MostFieldWidth = 10000;

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A number's two's-complement bits, for arithmetic that wraps as the machine's does.
inline std::uint32_t bits(int value) { return static_cast<std::uint32_t>(value); }

// Appends to a string, never beyond MostExpandedBytes in all.
class BoundedOutput {
 public:
  explicit BoundedOutput(std::string& out) : out_(out), limit_(out.size() + MostExpandedBytes) {}
  [[nodiscard]] bool isFull() const { return out_.size() >= limit_; }
  void put(char c) {
    if (!isFull()) out_.push_back(c);
  }
  void put(std::string_view text) { out_.append(text.data(), std::min(text.size(), room())); }
  void repeat(std::size_t count, char c) { out_.append(std::min(count, room()), c); }

 private:
  [[nodiscard]] std::size_t room() const { return limit_ - out_.size(); }
  std::string& out_;
  std::size_t limit_;
};

// A conversion's format: the flags, width and precision between the % and the letter, as
// printf reads them. A flag that comes after the width or precision is no flag to
// printf, which then prints the format itself as text from there on ("stray").
struct Format {
  bool alternate = false;  // #
  bool space = false;      // ' '
  bool left = false;       // -
  bool zeroPad = false;    // 0
  int width = 0;
  int precision = -1;  // none given
  std::size_t strayAt = std::string_view::npos;

  bool isPlain = true;  // nothing between the % and the letter
};

constexpr Format PlainFormat{};

// Reads a format from `at` up to the character that ends it (a conversion letter or an
// operator), which is left at `at`. A '-' is a flag only after a ':', since %- is also
// the subtraction.
class FormatReader {
 public:
  FormatReader(std::string_view text, std::size_t& at) : text_(text), at_(at) {}

  Format read() {
    for (; at_ < text_.size(); ++at_) {
      const char c = text_[at_];
      if (c == ':') {
        minusIsFlag_ = true;
      } else if (c == '.') {
        if (seenDot_) tooLarge_ = true;  // two precisions: as bad as a huge one
        seenDot_ = true;
        value_ = 0;
        printfReads(c);
      } else if (c == '#' || c == ' ' || (c == '-' && minusIsFlag_)) {
        printfReads(c);
      } else if (isDigit(c)) {
        if (!tooLarge_) value_ = value_ * 10 + (c - '0');
        if (value_ > MostFieldWidth) tooLarge_ = true;
        printfReads(c);
      } else {
        break;
      }
    }
    if (tooLarge_) return Format{};
    format_.isPlain = false;  // (a lone ':' gives the plain result the long way)
    return format_;
  }

 private:
  enum class Part { Flags, Width, Precision, Stray };

  // Follows printf through the format: flags, then width digits, then '.' and the
  // precision digits; any flag after those ends what printf understands.
  void printfReads(char c) {
    // Once too large, the format is dropped: what printf would read matters no more, and
    // the width and precision, never above the value checked, stay small.
    if (tooLarge_ || part_ == Part::Stray) return;
    if (c == '.') {
      part_ = Part::Precision;
      format_.precision = 0;
    } else if (isDigit(c) && (c != '0' || part_ != Part::Flags)) {
      if (part_ == Part::Flags) part_ = Part::Width;
      int& field = part_ == Part::Width ? format_.width : format_.precision;
      field = field * 10 + (c - '0');
    } else if (part_ == Part::Flags) {
      format_.alternate |= c == '#';
      format_.space |= c == ' ';
      format_.left |= c == '-';
      format_.zeroPad |= c == '0';
    } else {
      part_ = Part::Stray;
      format_.strayAt = at_;
    }
  }

  std::string_view text_;
  std::size_t& at_;
  Format format_;
  Part part_ = Part::Flags;
  bool minusIsFlag_ = false;
  bool seenDot_ = false;
  bool tooLarge_ = false;
  int value_ = 0;
};

// A number printed as printf prints it with the format and conversion d, o, x or X.
void printNumber(const Format& format, char conversion, int value, BoundedOutput& out);

// A plain %d, the conversion of nearly every move and colour.
void printDecimal(int value, BoundedOutput& out);

// A number printed by %s: its decimal digits as a string, cut to the precision and padded
// to the width.
void printAsString(const Format& format, int value, BoundedOutput& out);

// How many characters a plain %d of the number prints.
std::size_t decimalLength(int value);

// A format printf cannot read: printf prints it back as text, rebuilt from what it read
// (flags in its own order, then width and precision), followed by the rest of the
// format as written, up to the conversion at `conversionAt`.
void printStrayFormat(const Format& format, std::string_view text, std::size_t conversionAt,
                      BoundedOutput& out);

}  // namespace terminal::printf_conversions
