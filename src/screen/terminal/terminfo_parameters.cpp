#include "screen/terminal/terminfo_parameters.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace terminal {
namespace {

// What terminfo descriptions have always been written for: a stack of twenty numbers, a
// push beyond that is lost, a pop from an empty stack gives 0.
constexpr int StackDepth = 20;
constexpr int VariableCount = 26;  // a..z, and as many A..Z
// A field width or precision beyond this drops the whole format (flags included), so a
// hostile %99999999d prints as %d.
constexpr int MostFieldWidth = 10000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The operators that pop two numbers and push one.
bool isBinaryOperator(char c) {
  return c != '\0' && std::string_view("+-*/mAO&|^=<>").find(c) != std::string_view::npos;
}

// The variable a name stands for: a..z the dynamic ones, A..Z the static ones; -1 for
// any other character.
int variableSlot(char name) {
  if (name >= 'a' && name <= 'z') return name - 'a';
  if (name >= 'A' && name <= 'Z') return VariableCount + (name - 'A');
  return -1;
}

// Arithmetic on the stack wraps around as 32-bit machine arithmetic does, without the
// undefined behaviour of signed overflow.
int wrapped(std::uint32_t value) { return static_cast<int>(value); }
std::uint32_t bits(int value) { return static_cast<std::uint32_t>(value); }

int quotient(int dividend, int divisor) {
  if (divisor == 0) return 0;
  if (divisor == -1) return wrapped(0u - bits(dividend));  // INT_MIN / -1 would trap
  return dividend / divisor;
}

int remainder(int dividend, int divisor) {
  if (divisor == 0 || divisor == -1) return 0;
  return dividend % divisor;
}

class ValueStack {
 public:
  void push(int value) {
    if (size_ < StackDepth) values_[size_++] = value;
  }
  int pop() { return size_ > 0 ? values_[--size_] : 0; }
  // The cells below the top are written in place when %i increments the parameters of a
  // termcap-style string, which were pushed before it ran.
  void overwrite(int cell, int value) { values_[cell] = value; }

 private:
  int values_[StackDepth];  // only cells below size_ are read, each written first
  int size_ = 0;
};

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

// Most operators come straight after their %, with no format to read: one look-up tells.
constexpr auto FormatStarts = [] {
  std::array<bool, 256> starts{};
  for (const char c : std::string_view("0123456789.:# "))
    starts[static_cast<unsigned char>(c)] = true;
  return starts;
}();
bool startsFormat(char c) { return FormatStarts[static_cast<unsigned char>(c)]; }

// Where the next % is, or the end. Plain runs are a few bytes, shorter than a call.
std::size_t nextPercent(std::string_view text, std::size_t from) {
  while (from < text.size() && text[from] != '%') ++from;
  return from;
}

// Appends digits of `magnitude` in `base` to the end of `buffer`, returning where they
// start.
char* digitsOf(std::uint32_t magnitude, unsigned base, bool upper, char* end) {
  const char* const symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char* start = end;
  do {
    *--start = symbols[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  return start;
}

// A number printed as printf prints it with the format and conversion d, o, x or X.
void printNumber(const Format& format, char conversion, int value, BoundedOutput& out) {
  const bool isDecimal = conversion == 'd';
  const bool isNegative = isDecimal && value < 0;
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
  const bool padsWithZeros = format.zeroPad && !format.left && format.precision < 0;
  if (!format.left && !padsWithZeros) out.repeat(padding, ' ');
  out.put(prefix);
  if (padsWithZeros) out.repeat(padding, '0');
  out.repeat(zeros, '0');
  out.put(std::string_view(start, digitCount));
  if (format.left) out.repeat(padding, ' ');
}

// A plain %d, the conversion of nearly every move and colour.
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

// A number printed by %s: its decimal digits as a string, cut to the precision and padded
// to the width.
void printAsString(const Format& format, int value, BoundedOutput& out) {
  char buffer[16];
  char* const end = buffer + sizeof buffer;
  const std::uint32_t magnitude = value < 0 ? 0u - bits(value) : bits(value);
  char* start = digitsOf(magnitude, 10, false, end);
  if (value < 0) *--start = '-';
  std::size_t length = static_cast<std::size_t>(end - start);
  if (format.precision >= 0) length = std::min(length, static_cast<std::size_t>(format.precision));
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

// A format printf cannot read: printf prints it back as text, rebuilt from what it read
// (flags in its own order, then width and precision), followed by the rest of the
// format as written.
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
  if (format.width != 0) putNumber(format.width);
  if (format.precision >= 0) {
    out.put('.');
    putNumber(format.precision);
  }
  for (std::size_t i = format.strayAt; i <= conversionAt; ++i) {
    if (text[i] != ':') out.put(text[i]);  // the ':' is the string's own, not the format's
  }
}

// A string that names no parameter (%p1..%p9) is taken as a termcap-style one whose
// operators consume the parameters in order: they are pushed before it runs, the first on
// top. How many is counted as the terminfo library has always counted them: one for each
// operator or conversion met while the string's own pushes are used up, two at most
// (termcap strings never took more). The count follows the string as written, whatever
// its conditions decide.
struct ParameterUse {
  bool namesParameters = false;
  std::size_t termcapCount = 0;
};

class ParameterCounter {
 public:
  explicit ParameterCounter(std::string_view text) : text_(text) {}

  // Reads no further than the first parameter named, after which the count is no use.
  ParameterUse count() {
    for (std::size_t i = nextPercent(text_, 0); i < text_.size(); i = nextPercent(text_, i + 1)) {
      if (++i >= text_.size()) break;
      if (startsFormat(text_[i])) FormatReader(text_, i).read();
      if (i >= text_.size()) break;
      i = afterOperator(i);
      if (use_.namesParameters) return use_;
      if (i >= text_.size()) break;
    }
    use_.termcapCount = static_cast<std::size_t>(count_);
    return use_;
  }

 private:
  // Counts the operator at i, returning the last character it takes.
  std::size_t afterOperator(std::size_t i) {
    switch (text_[i]) {
      case 'd':
      case 'o':
      case 'x':
      case 'X':
      case 'c':
        mayNeedParameter();
        --pushed_;
        break;
      case 'l':
      case 's':
        mayNeedParameter();
        break;
      case 'p':
        if (i + 1 < text_.size() && isDigit(text_[i + 1])) {
          ++pushed_;
          use_.namesParameters |= text_[i + 1] != '0';
        }
        return i + 1;
      case 'P':
        return i + 1;
      case 'g':
        ++pushed_;
        return i + 1;
      case '\'':
        ++pushed_;
        return i + 2;
      case '{':
        ++pushed_;
        while (i + 1 < text_.size() && isDigit(text_[i + 1])) ++i;
        return i + 1;
      case '!':
      case '~':
        mayNeedParameter();
        break;
      default:
        if (isBinaryOperator(text_[i])) {
          mayNeedParameter();
          --pushed_;
        }
        break;
    }
    return i;
  }

  void mayNeedParameter() {
    if (pushed_ < 0 && count_ < 2) ++count_;
  }

  std::string_view text_;
  ParameterUse use_;
  int count_ = 0;
  // The string's pushes less what its conversions and binary operators take, less one:
  // below 0 when an operator finds nothing the string pushed.
  int pushed_ = -1;
};

class Expansion {
 public:
  Expansion(std::string_view text, const TerminfoParameters& parameters, std::string& out)
      : text_(text), parameters_(parameters), out_(out) {}

  void run() {
    const ParameterUse use = ParameterCounter(text_).count();
    if (!use.namesParameters) takeTermcapParameters(use.termcapCount);
    while (at_ < text_.size() && !out_.isFull()) {
      if (text_[at_] != '%') {
        const std::size_t plainEnd = nextPercent(text_, at_);
        out_.put(text_.substr(at_, plainEnd - at_));
        at_ = plainEnd;
        continue;
      }
      if (++at_ >= text_.size()) break;
      const Format* format = &PlainFormat;
      if (startsFormat(text_[at_])) {
        read_ = FormatReader(text_, at_).read();
        format = &read_;
        if (at_ >= text_.size()) break;
      }
      perform(*format);
      if (at_ >= text_.size()) break;
      ++at_;
    }
  }

 private:
  // Carries out the operator at at_, which may read the characters after it (leaving at_
  // on the last one read).
  void perform(const Format& format) {
    const char op = text_[at_];
    switch (op) {
      case '%':
        out_.put('%');
        break;
      case 'd':
      case 'o':
      case 'x':
      case 'X':
      case 's':
        convert(format, op);
        break;
      case 'c':
        putCharacter(stack_.pop());
        break;
      case 'l':
        stack_.push(static_cast<int>(decimalLength(stack_.pop())));
        break;
      case 'p':
        pushParameter();
        break;
      case 'P':
        storeVariable();
        break;
      case 'g':
        loadVariable();
        break;
      case '\'':
        pushCharacterConstant();
        break;
      case '{':
        pushNumberConstant();
        break;
      case 'i':
        incrementParameters();
        break;
      case 't':
        if (stack_.pop() == 0) skipPast(true);
        break;
      case 'e':
        skipPast(false);
        break;
      case '!':
        stack_.push(stack_.pop() == 0);
        break;
      case '~':
        stack_.push(~stack_.pop());
        break;
      default:
        // The binary operators; %? and %; only mark places, and unknown letters do nothing.
        binary(op);
        break;
    }
  }

  void binary(char op) {
    if (!isBinaryOperator(op)) return;
    int result = 0;
    const int y = stack_.pop();
    const int x = stack_.pop();
    switch (op) {
      case '+':
        result = wrapped(bits(x) + bits(y));
        break;
      case '-':
        result = wrapped(bits(x) - bits(y));
        break;
      case '*':
        result = wrapped(bits(x) * bits(y));
        break;
      case '/':
        result = quotient(x, y);
        break;
      case 'm':
        result = remainder(x, y);
        break;
      case 'A':
        result = x != 0 && y != 0;
        break;
      case 'O':
        result = x != 0 || y != 0;
        break;
      case '&':
        result = x & y;
        break;
      case '|':
        result = x | y;
        break;
      case '^':
        result = x ^ y;
        break;
      case '=':
        result = x == y;
        break;
      case '<':
        result = x < y;
        break;
      default:
        result = x > y;
        break;
    }
    stack_.push(result);
  }

  void convert(const Format& format, char conversion) {
    const int value = stack_.pop();
    if (conversion == 'd' && format.isPlain) {
      printDecimal(value, out_);
    } else if (format.strayAt != std::string_view::npos) {
      printStrayFormat(format, text_, at_, out_);
    } else if (conversion == 's') {
      printAsString(format, value, out_);
    } else {
      printNumber(format, conversion, value, out_);
    }
  }

  // A NUL would end the string for every C caller, so 0 is sent as 0200, which terminals
  // read as the same.
  void putCharacter(int value) {
    const char c = static_cast<char>(value);
    out_.put(c == '\0' ? '\200' : c);
  }

  void pushParameter() {
    if (++at_ >= text_.size()) return;
    const char name = text_[at_];
    if (name >= '1' && name <= '9') stack_.push(parameters_[static_cast<std::size_t>(name - '1')]);
  }

  void storeVariable() {
    if (++at_ >= text_.size()) return;
    if (const int slot = variableSlot(text_[at_]); slot >= 0) {
      variables_[slot] = stack_.pop();
      assigned_ |= std::uint64_t{1} << slot;
    }
  }

  void loadVariable() {
    if (++at_ >= text_.size()) return;
    if (const int slot = variableSlot(text_[at_]); slot >= 0)
      stack_.push((assigned_ >> slot & 1) != 0 ? variables_[slot] : 0);
  }

  // %'c': the character's code; the closing quote is taken on trust, whatever it is.
  void pushCharacterConstant() {
    if (++at_ >= text_.size()) {
      stack_.push(0);
      return;
    }
    stack_.push(static_cast<unsigned char>(text_[at_]));
    ++at_;
  }

  // %{nn}: the digits' value; the character after them closes it, whatever it is.
  void pushNumberConstant() {
    std::uint32_t value = 0;
    while (at_ + 1 < text_.size() && isDigit(text_[at_ + 1])) {
      value = value * 10 + static_cast<std::uint32_t>(text_[++at_] - '0');
    }
    ++at_;
    stack_.push(wrapped(value));
  }

  // The parameters a termcap-style string takes go on the stack; the library reads no
  // others, so they are 0 to what %i writes below the stack's top.
  void takeTermcapParameters(std::size_t count) {
    isTermcapStyle_ = true;
    for (std::size_t i = count; i < parameters_.size(); ++i) parameters_[i] = 0;
    for (std::size_t i = count; i > 0; --i) stack_.push(parameters_[i - 1]);
  }

  // %i: the first two parameters count from 1, once per expansion.
  void incrementParameters() {
    if (incremented_) return;
    incremented_ = true;
    parameters_[0] = wrapped(bits(parameters_[0]) + 1);
    parameters_[1] = wrapped(bits(parameters_[1]) + 1);
    if (isTermcapStyle_) {
      stack_.overwrite(0, parameters_[0]);
      stack_.overwrite(1, parameters_[1]);
    }
  }

  // After a false %t: on past the matching %e (or %;). After a taken branch's %e: past
  // the matching %;. Nested %? .. %; are stepped over; at_ is left on the e or ;.
  void skipPast(bool elseToo) {
    int level = 0;
    for (++at_; at_ < text_.size(); ++at_) {
      if (text_[at_] != '%') continue;
      if (++at_ >= text_.size()) return;
      const char c = text_[at_];
      if (c == '?') {
        ++level;
      } else if (c == ';') {
        if (level == 0) return;
        --level;
      } else if (c == 'e' && elseToo && level == 0) {
        return;
      }
    }
  }

  std::string_view text_;
  TerminfoParameters parameters_;
  BoundedOutput out_;
  std::size_t at_ = 0;
  ValueStack stack_;
  // a..z, then A..Z; each reads 0 until assigned, which spares clearing them all for
  // every expansion.
  int variables_[2 * VariableCount];
  Format read_;  // the last format read, for the conversion after it
  std::uint64_t assigned_ = 0;
  bool incremented_ = false;
  bool isTermcapStyle_ = false;
};

}  // namespace

void expandTerminfoString(std::string_view capability, const TerminfoParameters& parameters,
                          std::string& out) {
  // A NUL ends a terminfo string, as it does in the compiled description.
  capability = capability.substr(0, capability.find('\0'));
  Expansion(capability, parameters, out).run();
}

}  // namespace terminal
