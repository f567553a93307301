#pragma once

#include <string_view>

// The fixed texts of the main window.
namespace app {

inline constexpr std::string_view TitleText =
    "RAZEREZE ver. 1.1   Utility To Configure ZOD Release 1.3";
inline constexpr std::string_view RightsText =
    "Copyright (c) 2026 The RAZEREZE developers. Free software (MIT licence).";
inline constexpr std::string_view CreditText = "Made by the RAZEREZE team, December 2026";

// The header's rows are laid out for these widths.
static_assert(RightsText.size() == 72);
static_assert(CreditText.size() == 40);

inline constexpr const char* NotFoundPrompt = " File Not Found. Enter New File Name or ESC ";
inline constexpr const char* AlteredPrompt = "File To Be Altered  ";
inline constexpr const char* PasswordPrompt = "Enter Password  ";
inline constexpr const char* NameHelp = "Enter file name to be configured or ESC to Quit.";
inline constexpr const char* PasswordHelp = "Enter Password (Maximum 8 Characters)";

}  // namespace app
