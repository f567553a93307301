#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// The expansion of terminfo's parameterised strings (cup, setaf, rep, ...): the small stack
// language of %p1, %{12}, %+, %?..%t..%e..%; and printf-like conversions, taking numbers only.
// It reads what the terminal's description file says, which any user may write, so it is
// safe on any string: it never reads past the string's end (nor past a NUL in it), its time
// is linear in the string's length, and its output is bounded.
namespace terminal {

inline constexpr std::size_t TerminfoParameterCount = 9;  // %p1 .. %p9
using TerminfoParameters = std::array<int, TerminfoParameterCount>;

// An expansion stops at this many bytes. The widest field a conversion may ask for is
// 10,000 characters, so no expansion a terminal could use comes near it.
inline constexpr std::size_t MostExpandedBytes = 64 * 1024;

// Appends the expansion of the capability with the parameters to `out`; padding ($<5>)
// is copied as it stands. Where a string goes beyond the plainly defined language:
//   - %s and %l take numbers too: %s prints the number's decimal digits (with the width
//     and precision a string would take), %l pushes how many digits that is;
//   - the static variables %PA..%PZ / %gA..%gZ start at 0 in each expansion, as the
//     dynamic ones %Pa..%Pz do;
//   - %c of a value whose low byte is 0 writes the byte 0200, not a NUL;
//   - a %' that ends the string pushes 0 and the expansion ends there;
//   - arithmetic wraps around in 32 bits, and the one division that overflows (the
//     smallest number by -1) gives the smallest number again (remainder 0).
void expandTerminfoString(std::string_view capability, const TerminfoParameters& parameters,
                          std::string& out);

}  // namespace terminal
