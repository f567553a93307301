/*
 * Checks expandTerminfoString against a table of expected results, against ncurses' own tparm, and
 * against its limit on output size. Both the table and the strings of the installed descriptions
 * go through the same two helpers, one for our expansion and one for the library's. tparm keeps
 * state between calls, so its helper resets that state before each expansion. The walk over
 * installed descriptions makes each terminal current in turn, gathers its counts in one Tally, and
 * puts the previous terminal back.
 */
#include "screen/terminal/terminfo/terminfo_parameters.h"
#include "support/tparm_strings.h"

#include <curses.h>
#include <term.h>

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace terminal {
namespace {

// expandTerminfoString appends to its output, so a new string is needed for each result.
std::string expanded(std::string_view capability, const TerminfoParameters& parameters) {
  std::string out;
  expandTerminfoString(capability, parameters, out);
  return out;
}

// ncurses keeps its static variables from one tparm call to the next; this (exported by
// the library, though not declared in its headers) sets them back to 0, as ours start.
extern "C" void _nc_reset_tparm(TERMINAL*);

// What ncurses' own tparm makes of the string, its static variables at 0; nothing when
// it returns none.
std::optional<std::string> libraryExpansion(const std::string& capability,
                                            const TerminfoParameters& p) {
  // Must come before each call: a static variable set by one string would otherwise show up in the
  // next expansion.
  _nc_reset_tparm(cur_term);
  // tparm takes its parameters as longs through a variable argument list, where an int would not
  // be converted by itself. The braces widen each one explicitly.
  const char* result = tparm(capability.c_str(), long{p[0]}, long{p[1]}, long{p[2]}, long{p[3]},
                             long{p[4]}, long{p[5]}, long{p[6]}, long{p[7]}, long{p[8]});
  if (result == nullptr) return std::nullopt;
  // Copied at once, because tparm returns a buffer of its own that the next call reuses.
  return std::string(result);
}

// Equal, or equal up to where a %c of a zero low byte made tparm write a NUL (and so end
// its string) and ours wrote 0200.
bool agreesWithLibrary(const std::string& ours, const std::string& library) {
  if (ours == library) return true;
  // For "%p1%cX" with 256, tparm's string ends at once and is empty, while ours is 0200 and then
  // X. The empty string is a prefix of ours and the next byte is 0200, so they agree. What follows
  // that byte is not compared. The size test comes first so that the index is within the string.
  return ours.size() > library.size() && ours.compare(0, library.size(), library) == 0 &&
         ours[library.size()] == '\200';
}

// Dividing this by -1 gives 2147483648, which does not fit an int. The table expects the quotient
// to wrap back to the same number and the remainder to be 0.
constexpr int Smallest = INT_MIN;

// How far tparm agrees with a row: in full, or not at all where it crashes, reads past
// the string or takes the number for an address.
enum class Library { Agrees, Differs };

struct Case {
  const char* name;
  // A std::string and not a C string, since one row has a NUL in the middle and gives its length
  // of 8 explicitly.
  std::string capability;
  // Parameters that a row leaves out are 0.
  TerminfoParameters parameters;
  std::string expected;
  // Agreement is the default, so a row names the library only when it is an exception.
  Library library = Library::Agrees;
};

const std::vector<Case>& languageCases() {
  // Arithmetic is on 32-bit values: 99999999999 less 23 times 2^32 is 1215752191, and 100000
  // squared less twice 2^32 is 1410065408. The stack holds twenty numbers, so after 22 pushes the
  // first three pops give 20, 19 and 18. In "%{1}%{1}%+%+%d%?%tT%eF%;" the second sum lacks one
  // operand, so the first parameter, 5, is taken: 1 + 1 + 5 is 7. The %t then finds an empty
  // stack, reads 0 and chooses F.
  static const std::vector<Case> cases = {
      {"plain text is copied", "plain \x1b[m text", {}, "plain \x1b[m text"},
      {"%% is a percent sign", "100%%", {}, "100%"},
      {"cursor address counting from 1", "\x1b[%i%p1%d;%p2%dH", {3, 30}, "\x1b[4;31H"},
      {"%i only once, and only the first two", "%i%i%p1%d;%p2%d;%p3%d", {1, 2, 3}, "2;3;3"},
      {"parameters in any order", "%p2%d,%p1%d,%p9%d", {1, 2}, "2,1,0"},
      {"%c of a character", "%p1%c", {'A'}, "A"},
      {"%c of 0 is 0200", "%p1%cX", {0}, "\200X"},
      {"%c takes the low byte", "%p1%c", {-1}, "\377"},
      {"%c of 256 is 0200, where tparm writes a NUL and ends",
       "%p1%cX",
       {256},
       "\200X",
       Library::Differs},
      {"%c has no width", "%p1%5c|", {'A'}, "A|"},
      {"character constant", "%'A'%d", {}, "65"},
      {"character constant without its quote", "%'A", {}, ""},
      {"number constant", "%{12}%d", {}, "12"},
      {"empty number constant", "%{}%d", {}, "0"},
      {"number constant wraps around", "%{99999999999}%d", {}, "1215752191"},
      {"the character after the digits closes a constant", "%{12x%d", {}, "12"},
      {"unterminated number constant", "%{12", {}, ""},
      {"a pop from the empty stack is 0", "%p1%d%d", {5}, "50"},
      {"a push beyond twenty is lost",
       "%{1}%{2}%{3}%{4}%{5}%{6}%{7}%{8}%{9}%{10}%{11}%{12}%{13}%{14}%{15}%{16}%{17}%{18}%{19}"
       "%{20}%{21}%{22}%d%d%d",
       {},
       "201918"},
      {"sum", "%p1%p2%+%d", {7, 3}, "10"},
      {"difference", "%p1%p2%-%d", {7, 3}, "4"},
      {"product", "%p1%p2%*%d", {7, 3}, "21"},
      {"quotient", "%p1%p2%/%d", {-7, 2}, "-3"},
      {"remainder", "%p1%p2%m%d", {-7, 2}, "-1"},
      {"division by 0 is 0", "%p1%{0}%/%d", {5}, "0"},
      {"remainder by 0 is 0", "%p1%{0}%m%d", {5}, "0"},
      {"a sum wraps around", "%{2147483647}%{1}%+%d", {}, "-2147483648"},
      {"a product wraps around", "%p1%p2%*%d", {100000, 100000}, "1410065408"},
      {"the smallest number by -1, where tparm traps",
       "%p1%{0}%{1}%-%/%d",
       {Smallest},
       "-2147483648",
       Library::Differs},
      {"its remainder by -1, where tparm traps",
       "%p1%{0}%{1}%-%m%d",
       {Smallest},
       "0",
       Library::Differs},
      {"bit and, or, exclusive or", "%p1%p2%&%d %p1%p2%|%d %p1%p2%^%d", {12, 10}, "8 14 6"},
      {"complement and not", "%p1%~%d %p1%!%d %p2%!%d", {0, 5}, "-1 1 0"},
      {"logical and, or", "%p1%p2%A%d %p1%p2%O%d %p2%p2%O%d", {2, 0}, "0 1 0"},
      {"comparisons are signed", "%p1%p2%<%d%p1%p2%>%d%p1%p1%=%d", {-1, 1}, "101"},
      {"dynamic variables", "%p1%Pa%p2%Pb%ga%gb%-%d", {9, 4}, "5"},
      {"a dynamic variable starts at 0", "%gz%d", {}, "0"},
      {"a static variable", "%p1%PA%gA%d", {9}, "9"},
      // tparm keeps the last (reset for each comparison here); ours starts afresh.
      {"a static variable starts at 0 in each expansion", "%gA%d", {}, "0"},
      {"an unnamed variable takes nothing", "%p1%P1%d", {7}, "7"},
      {"if then else", "%?%p1%tyes%eno%;", {1}, "yes"},
      {"if then else, false", "%?%p1%tyes%eno%;", {0}, "no"},
      {"if then, false", "%?%p1%tyes%;.", {0}, "."},
      {"else-if chain", "%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {2}, "two"},
      {"else-if chain to the end", "%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {3}, "other"},
      {"nested conditions", "%?%p1%t[%?%p2%tB%eb%;]%e-%;", {1, 0}, "[b]"},
      {"nested conditions, outer false", "%?%p1%t[%?%p2%tB%eb%;]%e-%;", {0, 1}, "-"},
      {"unterminated condition, true", "%?%p1%tyes", {1}, "yes"},
      {"unterminated condition, false", "%?%p1%tyes", {0}, ""},
      {"an else without a condition skips to %;", "a%eb%;c", {}, "ac"},
      {"zero padding", "%p1%03d", {7}, "007"},
      {"a minus after a colon is a flag", "%p1%:-3d|", {7}, "7  |"},
      {"a minus without a colon subtracts", "%p1%-3d", {7}, "3d"},
      {"a plus is never a flag", "%p1%:+d", {7}, "d"},
      {"space flag", "%p1% d,%p2% d", {3, -3}, " 3,-3"},
      {"precision", "%p1%.3d", {-3}, "-003"},
      {"zero padding after the sign", "%p1%05d", {-3}, "-0003"},
      {"width and precision", "%p1%5.3x", {10}, "  00a"},
      {"left with zero flag", "%p1%:-05d|", {3}, "3    |"},
      {"precision 0 of 0 is nothing", "%p1%.0d|%p1%5.d|", {0}, "|     |"},
      {"hexadecimal and octal", "%p1%x %p1%X %p1%o", {255}, "ff FF 377"},
      {"alternate forms",
       "%p1%#x %p1%#X %p1%#o %p2%#x %p2%#o %p2%#.0o",
       {8, 0},
       "0x8 0X8 010 0 0 0"},
      {"alternate octal with precision", "%p1%#.3o", {8}, "010"},
      {"alternate and left", "%p1%:#-6x|", {255}, "0xff  |"},
      {"negative numbers unsigned",
       "%p1%x %p1%o %p2%X",
       {-1, -255},
       "ffffffff 37777777777 FFFFFF01"},
      {"a flag after the width is printed back", "%p1%5#d", {3}, "%5#d"},
      {"a flag after an empty precision is printed back", "%p1%.#d", {3}, "%.0#d"},
      {"flags printed back in printf's order", "%p1%#5 :-x", {3}, "%#5 -x"},
      {"the widest field", "%p1%10000d", {3}, std::string(9999, ' ') + "3"},
      {"a wider field drops the flags", "%p1%10001d|%p1%.10001d|%p1%99999999x", {10}, "10|10|a"},
      {"two precisions drop the flags", "%p1%1.2.3d", {3}, "3"},
      {"%s prints a number's digits, where tparm takes it for an address",
       "%p1%s|%p2%5s|%p1%.1s",
       {42, -7},
       "42|   -7|4",
       Library::Differs},
      {"%l counts them", "%p1%l%d", {-1234}, "5", Library::Differs},
      {"an unknown sequence is ignored", "%p1%q%5q%d", {4}, "4"},
      {"a string ending in %", "ab%", {}, "ab"},
      {"a string ending in a format", "ab%5", {}, "ab"},
      {"a string ending in %p", "ab%p", {}, "ab"},
      {"a string ending in %', where tparm reads past it", "ab%'", {}, "ab", Library::Differs},
      {"a NUL ends the string", std::string("ab\0%p1%d", 8), {5}, "ab"},
      // A string naming no parameter takes them in order from the stack: one for each
      // operator that finds nothing the string pushed, two at most.
      {"termcap style", "%d;%d", {5, 6}, "5;6"},
      {"termcap style, two at most for conversions", "%d%d%d", {5, 6, 7}, "560"},
      {"termcap style, operators", "%+%d", {5, 6}, "11"},
      {"termcap style, the string's own pushes first", "%{1}%{1}%+%+%d%?%tT%eF%;", {5, 6}, "7F"},
      {"termcap style, conditions not counted", "%?%t%d%;%d", {5, 6}, "60"},
      {"termcap style, %p0 names nothing", "%p0%d%d", {5, 6}, "50"},
      {"termcap style increment, as the library has it", "%i%d;%d", {5, 6}, "7;6"},
      {"termcap style increment of parameters not taken", "%{7}%{8}%i%d%d%d", {5, 9}, "816"},
  };
  return cases;
}

TEST(TerminfoParametersTest, ExpandsTheLanguageAsTparmDoes) {
  for (const Case& c : languageCases()) {
    SCOPED_TRACE(c.name);
    // Checked for each row, including those where the library differs, so the table and not tparm
    // has the last word on our results.
    EXPECT_EQ(expanded(c.capability, c.parameters), c.expected);
    if (c.library == Library::Agrees) {
      // A missing result from tparm also fails here, since nothing never equals a string.
      EXPECT_EQ(libraryExpansion(c.capability, c.parameters), c.expected) << "tparm";
    }
  }
}

// However many conversions ask for wide fields, an expansion stops at its bound, after
// what the string already held.
TEST(TerminfoParametersTest, OutputIsBounded) {
  std::string wide;
  // 10000 is the widest field that is honoured, so the string asks for 200000 bytes in all. That
  // total has to stay above MostExpandedBytes for the test to reach the bound.
  for (int i = 0; i < 20; ++i) wide += "%p1%10000d";
  std::string out = "kept";
  expandTerminfoString(wide, {1}, out);
  // The bound applies to what one call adds, so the 4 bytes already there come on top of it.
  EXPECT_EQ(out.size(), 4 + MostExpandedBytes);
  EXPECT_EQ(out.substr(0, 4), "kept");

  // Literal text is held to the same bound as formatted fields.
  const std::string plain(MostExpandedBytes + 100, 'x');
  EXPECT_EQ(expanded(plain, {}).size(), MostExpandedBytes);
}

// Every string of every compiled description installed, with parameters of every kind,
// expands as tparm expands it.
std::vector<std::string> installedTerminalNames() {
  // A set, because descriptions are loaded by name later: a name present under several roots would
  // only repeat the same comparison.
  std::set<std::string> names;
  for (const char* root : {"/usr/share/terminfo", "/lib/terminfo", "/etc/terminfo"}) {
    std::error_code error;
    // The error code turns a missing root into an empty walk, so the loop goes on to the next one.
    for (const auto& letter : std::filesystem::directory_iterator(root, error)) {
      if (!letter.is_directory()) continue;
      for (const auto& file : std::filesystem::directory_iterator(letter.path(), error))
        names.insert(file.path().filename().string());
    }
  }
  return {names.begin(), names.end()};
}

// Small values, screen positions, colour numbers, negatives and values near the limits of an int
// take strings through different branches and widths. The last row fills all nine parameters, and
// the others leave the rest at 0. The order matters in one way: a string without '%' is compared
// with the first row only.
const TerminfoParameters ParameterTuples[] = {
    {0, 0, 0},
    {1, 2, 3},
    {7, 9, 15},
    {24, 80, 1},
    {59, 199, 254},
    {255, 16, 231},
    {-1, -5, -100},
    {1000, 9999, 32767},
    {2147483647, -2147483647, 65535},
    {3, 1, 2, 4, 5, 6, 7, 8, 9},
};

struct Tally {
  int terminals = 0;
  int strings = 0;
  int expansions = 0;
  // Expansions accepted although they differ, because tparm's ended at a NUL.
  int endedByNul = 0;
  int withStrings = 0;
  // Counts every disagreement, including those past the twentieth, which are no longer printed.
  int failures = 0;
};

// Loads one description into libtinfo and compares each of its strings that takes numbers only. A
// name that setupterm cannot load adds nothing to the tally.
void compareTerminal(const std::string& name, Tally& tally) {
  int status = 0;
  // Kept so that the terminal current on entry can be put back at the end.
  TERMINAL* const before = cur_term;
  // A hard-copy terminal is refused for screens (status 1) but loaded all the same.
  if (setupterm(name.c_str(), -1, &status) != OK && status != 1) return;
  ++tally.terminals;
  // The cast relies on the description being the first member of TERMINAL, so that one address
  // serves for both.
  const TERMTYPE* const description = reinterpret_cast<const TERMTYPE*>(cur_term);
  // The count covers the user-defined strings too, which ncurses places after the standard ones.
  for (unsigned i = 0; i < description->num_Strings; ++i) {
    const char* value = description->Strings[i];
    // Absent (null) or cancelled (-1, in ncurses' own notation).
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) continue;
    const std::string capability(value);
    // Such a string makes tparm treat a parameter as the address of text, and the tuples hold
    // plain numbers, so it is counted and left out.
    if (support::takesStringParameters(capability)) {
      ++tally.withStrings;
      continue;
    }
    ++tally.strings;
    // Without a '%' no parameter can change the result, so the loop below stops after its first
    // tuple.
    const bool hasParameters = capability.find('%') != std::string::npos;
    for (const TerminfoParameters& parameters : ParameterTuples) {
      const std::string ours = expanded(capability, parameters);
      const std::optional<std::string> library = libraryExpansion(capability, parameters);
      ++tally.expansions;
      if (library && ours != *library && agreesWithLibrary(ours, *library)) ++tally.endedByNul;
      // No result from tparm is a failure as well, even though the string was present in the
      // description.
      if (!library || !agreesWithLibrary(ours, *library)) {
        // The count rises each time but only the first 20 are reported, which keeps a general
        // fault from flooding the output.
        if (++tally.failures <= 20) {
          ADD_FAILURE() << name << " string " << i << " " << testing::PrintToString(capability)
                        << " with " << testing::PrintToString(parameters) << ": ours "
                        << testing::PrintToString(ours) << ", tparm "
                        << testing::PrintToString(library);
        }
      }
      if (!hasParameters) break;
    }
  }
  // set_curterm restores the earlier terminal and returns the one loaded here, which del_curterm
  // then frees. In this order the terminal being freed is no longer the current one.
  del_curterm(set_curterm(before));
}

TEST(TerminfoParametersTest, AgreesWithTparmOnEveryInstalledDescription) {
  Tally tally;
  for (const std::string& name : installedTerminalNames()) compareTerminal(name, tally);
  // The database comes with ncurses-base and ncurses-term, which ./test installs.
  ASSERT_GT(tally.terminals, 1000);
  // The totals are printed on success too, so that a drop in what is compared, or a rise in what
  // is left out, can be seen.
  std::cout << tally.terminals << " terminal names, " << tally.strings << " strings, "
            << tally.expansions << " expansions compared (" << tally.endedByNul
            << " where tparm's output ended at a NUL of %c); not compared: " << tally.withStrings
            << " strings with %s or %l\n";
  EXPECT_EQ(tally.failures, 0);
}

}  // namespace
}  // namespace terminal
