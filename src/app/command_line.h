#pragma once

#include <optional>
#include <string>
#include <vector>

#include "screen/pc_machine.h"
#include "screen/terminal/output/attribute_style.h"

namespace app {

enum class Action { Run, Help, Version, KeyTester, Show, Set };

enum class PasswordSource { Keep, StandardInput, Empty };

struct CommandLine {
  Action action = Action::Run;
  // The file names as given, in order; what they mean is the action's business.
  std::vector<std::string> files;
  // --mono or --color; nothing means: ask the terminal.
  std::optional<pc::DisplayKind> display;
  // --palette=pc or --palette=terminal; nothing means the PC's.
  std::optional<terminal::Palette> palette;
  // --no-scan-codes: the hot-key dialog and --keys read the Linux console's keys through
  // its keymap, as everywhere else, instead of as the keyboard's own scan codes.
  bool scanCodes = true;
  // --set only.
  std::optional<std::string> hotKeyName;
  PasswordSource passwordSource = PasswordSource::Keep;
  // --image: the target is a file inside this disk image; --partition picks the
  // partition (1 to 4 in the MBR, 5 on for logical ones).
  std::optional<std::string> image;
  std::optional<int> partition;
  // --check-options: the arguments are only checked; the run does nothing.
  bool checkOnly = false;
};

// A usage error: what is wrong, in one line without the program's name.
struct UsageError {
  std::string message;
};

struct ParsedCommandLine {
  std::optional<CommandLine> commandLine;
  std::optional<UsageError> error;
};

// Options come before the file names or among them; "--" ends the options and a lone
// "-" is a file name.
[[nodiscard]] ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The target of a run, also of --show and --set (which never get several names): exactly
// one file name is the target, none or several leave "ZOD.COM".
[[nodiscard]] std::string interactiveTargetName(const CommandLine& commandLine);

}  // namespace app
