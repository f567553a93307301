#pragma once

#include <string>
#include <string_view>

namespace config {

// A name as it may be shown on a terminal, in a console line or an error: printable
// characters as they are, also those of valid UTF-8 sequences; every other byte (C0
// controls, DEL, the C1 controls U+0080 to U+009F, Unicode's invisible format characters
// such as the bidi controls U+202A to U+202E, bytes of no valid sequence) as \xNN,
// and a backslash doubled, so that the escapes cannot be mistaken for the name's own text.
// A name can then neither move the cursor, nor retitle the window, nor clear the screen.
[[nodiscard]] std::string displayName(std::string_view name);

}  // namespace config
