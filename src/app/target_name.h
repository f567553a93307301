#pragma once

#include <array>
#include <string>
#include <string_view>

// The target's name as the file-name fields show it and hand it back.
namespace app {

// Cells of both file-name fields.
inline constexpr int NameFieldWidth = 30;
// Shown in the empty cells of a file-name field; the field hands those cells back as spaces.
inline constexpr char NameFieldFill = '_';

using NameFieldBuffer = std::array<char, NameFieldWidth + 1>;

// What a file-name field starts out holding: the name's first NameFieldWidth characters.
// The field writes up to its width and a NUL into the same buffer.
[[nodiscard]] NameFieldBuffer nameFieldBuffer(std::string_view name);

// The name a file-name field leaves, given the name it showed. When the user left the
// field as it was shown, the shown name is kept whole, also the part beyond the field's
// width and an underscore the field cannot tell from an empty cell. Otherwise the text
// as typed, without the trailing spaces that pad it; spaces inside it belong to it.
[[nodiscard]] std::string nameFromField(std::string_view shownName, const char* fieldText);

// The name the not-found prompt tries next: nameFromField's without the blanks at its end.
// The field shows those as empty cells, so a name given with them ("ZOD.COM "), which
// failed as it was, opens on Enter what the untouched field shows.
[[nodiscard]] std::string retriedName(std::string_view shownName, const char* fieldText);

}  // namespace app
