#include "screen/terminal/terminfo/terminfo_parameters.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "screen/terminal/terminfo/printf_conversions.h"

namespace terminal {
namespace {

using namespace printf_conversions;

// What terminfo descriptions have always been written for: a stack of twenty numbers, a
// push beyond that is lost, a pop from an empty stack gives 0.
constexpr int StackDepth = 20;
constexpr int VariableCount = 26;  // a..z, and as many A..Z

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
