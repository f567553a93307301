/*
 * Turns an int into text by printf's rules and puts it into a BoundedOutput, which cuts off what
 * exceeds its limit. Digits are built backwards from the end of a small stack buffer, so their
 * count need not be known first and a sign can be set in front without moving them. The Format
 * comes already read; the general printer works out prefix, precision zeros and padding from it
 * before putting anything out, while plain decimals take a shorter path. A format with a stray
 * flag is written back as text instead.
 */
#include "screen/terminal/terminfo/printf_conversions.h"

namespace terminal::printf_conversions {
namespace {

// Appends digits of `magnitude` in `base` to the end of `buffer`, returning where they
// start.
char* digitsOf(std::uint32_t magnitude, unsigned base, bool upper, char* end) {
  const char* const symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char* start = end;
  // The body runs before the test so that 0 still gives one digit.
  do {
    *--start = symbols[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  return start;
}

}  // namespace

void printNumber(const Format& format, char conversion, int value, BoundedOutput& out) {
  const bool isDecimal = conversion == 'd';
  const bool isNegative = isDecimal && value < 0;
  // Negating in unsigned arithmetic keeps the lowest int right: 0 minus 0x80000000 wraps to
  // 2147483648, where -value would overflow. Octal and hex take the bits as they are, so -1 in hex
  // prints ffffffff.
  const std::uint32_t magnitude = isNegative ? 0u - bits(value) : bits(value);
  std::string_view prefix;
  if (isNegative) {
    prefix = "-";
  } else if (isDecimal && format.space) {
    prefix = " ";
  } else if (format.alternate && magnitude != 0 && conversion != 'o' && !isDecimal) {
    prefix = conversion == 'X' ? "0X" : "0x";
  }
  char buffer[16];  // eleven octal digits at most, after room for the prefix
  char* const end = buffer + sizeof buffer;
  const unsigned base = isDecimal ? 10 : conversion == 'o' ? 8 : 16;
  char* start = digitsOf(magnitude, base, conversion == 'X', end);
  if (format.precision == 0 && magnitude == 0) start = end;  // %.0d of 0 prints nothing
  const std::size_t digitCount = static_cast<std::size_t>(end - start);
  // With precision 5, 42 has two digits and gets three zeros: 00042. The min stops the unsigned
  // subtraction from wrapping when there are more digits than the precision asks for.
  std::size_t zeros = format.precision > 0
                          ? static_cast<std::size_t>(format.precision) -
                                std::min(digitCount, static_cast<std::size_t>(format.precision))
                          : 0;
  // The alternate octal form starts with a 0, however the precision fell out.
  if (conversion == 'o' && format.alternate && zeros == 0 && (digitCount == 0 || *start != '0'))
    zeros = 1;
  const std::size_t length = prefix.size() + zeros + digitCount;
  const std::size_t padding = format.width > 0 && static_cast<std::size_t>(format.width) > length
                                  ? static_cast<std::size_t>(format.width) - length
                                  : 0;
  // The usual number, with no field around it, goes out in one piece.
  if (padding == 0 && zeros == 0) {
    start -= prefix.size();
    std::copy(prefix.begin(), prefix.end(), start);
    out.put(std::string_view(start, static_cast<std::size_t>(end - start)));
    return;
  }
  // A '-' or a precision turns zero padding off, as in printf. Zeros go after the prefix and
  // spaces before it: -5 with %05d has length 2 and padding 3, and prints as -0005.
  const bool padsWithZeros = format.zeroPad && !format.left && format.precision < 0;
  if (!format.left && !padsWithZeros) out.repeat(padding, ' ');
  out.put(prefix);
  if (padsWithZeros) out.repeat(padding, '0');
  out.repeat(zeros, '0');
  out.put(std::string_view(start, digitCount));
  if (format.left) out.repeat(padding, ' ');
}

void printDecimal(int value, BoundedOutput& out) {
  char buffer[16];
  char* const end = buffer + sizeof buffer;
  char* start = end;
  std::uint32_t magnitude = value < 0 ? 0u - bits(value) : bits(value);
  do {
    *--start = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--start = '-';
  out.put(std::string_view(start, static_cast<std::size_t>(end - start)));
}

// The sign counts as a character here, unlike in printNumber: -123 with precision 2 prints as -1.
// The zero flag is not looked at, so padding is spaces.
void printAsString(const Format& format, int value, BoundedOutput& out) {
  char buffer[16];
  char* const end = buffer + sizeof buffer;
  const std::uint32_t magnitude = value < 0 ? 0u - bits(value) : bits(value);
  char* start = digitsOf(magnitude, 10, false, end);
  if (value < 0) *--start = '-';
  std::size_t length = static_cast<std::size_t>(end - start);
  if (format.precision >= 0) length = std::min(length, static_cast<std::size_t>(format.precision));
  // The width must not be negative, or the cast would make it huge; FormatReader yields 0 to
  // MostFieldWidth.
  const auto width = static_cast<std::size_t>(format.width);
  const std::size_t padding = width > length ? width - length : 0;
  if (!format.left) out.repeat(padding, ' ');
  out.put(std::string_view(start, length));
  if (format.left) out.repeat(padding, ' ');
}

std::size_t decimalLength(int value) {
  char buffer[16];
  char* const end = buffer + sizeof buffer;
  const std::uint32_t magnitude = value < 0 ? 0u - bits(value) : bits(value);
  return static_cast<std::size_t>(end - digitsOf(magnitude, 10, false, end)) + (value < 0);
}

// The flags come out in a fixed order whatever order they were written in: "% #5 d" goes out as
// "%# 5 d", its second space being the stray flag that starts the copied rest.
void printStrayFormat(const Format& format, std::string_view text, std::size_t conversionAt,
                      BoundedOutput& out) {
  out.put('%');
  if (format.alternate) out.put('#');
  if (format.space) out.put(' ');
  if (format.left) out.put('-');
  if (format.zeroPad && !format.left) out.put('0');
  char buffer[16];
  char* const end = buffer + sizeof buffer;
  const auto putNumber = [&](int value) {
    const char* start = digitsOf(bits(value), 10, false, end);
    out.put(std::string_view(start, static_cast<std::size_t>(end - start)));
  };
  // A width of 0 means none was given, but a precision of 0 was, since -1 stands for none: "%.#d"
  // goes out as "%.0#d".
  if (format.width != 0) putNumber(format.width);
  if (format.precision >= 0) {
    out.put('.');
    putNumber(format.precision);
  }
  for (std::size_t i = format.strayAt; i <= conversionAt; ++i) {
    if (text[i] != ':') out.put(text[i]);  // the ':' is the string's own, not the format's
  }
}

}  // namespace terminal::printf_conversions
