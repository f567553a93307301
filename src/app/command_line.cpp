/*
 * Turns the argument list into either a filled command line or one usage error. A single pass
 * records what each argument asks for, and stops at the first one that is unknown, lacks its value
 * or contradicts an earlier one. Rules between different options wait until the pass is over, so
 * options may come in any order. The first rule broken decides the message. The name of the
 * full-screen run's target is worked out separately, from the finished command line.
 */
#include "app/command_line.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/display_name.h"

namespace app {
namespace {

// Leaves the command line empty, so a caller gets the error alone and no half-filled settings.
ParsedCommandLine usageError(std::string message) {
  return ParsedCommandLine{std::nullopt, UsageError{std::move(message)}};
}

// Run stands for "nothing chosen yet": no option asks for it, so any action may replace it. After
// that only the same action is accepted again: --show --show passes, --show --set returns false
// and leaves Show in place.
bool setAction(CommandLine& line, Action action) {
  if (line.action != Action::Run && line.action != action) return false;
  line.action = action;
  return true;
}

// Checks the combinations once every argument is known.
std::optional<UsageError> checkCombination(const CommandLine& line, bool sawSetOption) {
  if (sawSetOption && line.action != Action::Set)
    return UsageError{"--hotkey, --password-stdin and --no-password go with --set"};
  // Run is not among these, so several file names with the full-screen run pass these checks.
  const bool onOneFile = line.action == Action::Show || line.action == Action::Set;
  if (onOneFile && line.files.size() > 1)
    return UsageError{"--show and --set take at most one file"};
  if (onOneFile && line.display)
    return UsageError{"--mono and --color go with the full-screen run"};
  if (onOneFile && line.palette) return UsageError{"--palette goes with the full-screen run"};
  if (onOneFile && !line.scanCodes)
    return UsageError{"--no-scan-codes goes with the full-screen run and --keys"};
  // A monochrome screen shows no colours to take from either palette.
  if (line.palette && line.display == pc::DisplayKind::Monochrome)
    return UsageError{"--mono and --palette conflict"};
  const bool takesNoFile = line.action == Action::Help || line.action == Action::Version ||
                           line.action == Action::KeyTester;
  // Once this has passed, a partition implies an image, so the next check refuses --help --image x
  // --partition 2 without naming the partition.
  if (line.partition && !line.image) return UsageError{"--partition goes with --image"};
  if (takesNoFile && line.image)
    return UsageError{"--image goes with the full-screen run, --show and --set"};
  if (takesNoFile && !line.files.empty())
    return UsageError{"unexpected file name '" + config::displayName(line.files.front()) + "'"};
  return std::nullopt;
}

const char* paletteName(terminal::Palette palette) {
  return palette == terminal::Palette::Pc ? "pc" : "terminal";
}

// 1 to 999, in decimal digits only.
std::optional<int> partitionNumber(std::string_view text) {
  // Three digits at most keep the sum below at 999 or less, so it cannot overflow however long the
  // argument is.
  if (text.empty() || text.size() > 3) return std::nullopt;
  int number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Each digit shifts the earlier ones up a place: "12" gives 1, then 1 * 10 + 2 = 12. Leading
    // zeros are harmless, so "007" is 7.
    number = number * 10 + (c - '0');
  }
  // "0", "00" and "000" get this far, being digits only.
  if (number == 0) return std::nullopt;
  return number;
}

std::optional<terminal::Palette> paletteNamed(std::string_view name) {
  if (name == "pc") return terminal::Palette::Pc;
  if (name == "terminal") return terminal::Palette::Terminal;
  return std::nullopt;
}

// Whether `argument` is the option `name` that takes a value, as `--name value` or
// `--name=value`.
bool isValueOption(const std::string& argument, std::string_view name) {
  // The character after the name must be '=', or a longer word with the same beginning would
  // match: --image=disk is --image, --images is not.
  return argument == name || (argument.starts_with(name) && argument.size() > name.size() &&
                              argument[name.size()] == '=');
}

// The value of such an option: what follows its '=', or else the next argument (then `i`
// moves past it); nothing when no argument follows.
std::optional<std::string> optionValue(const std::vector<std::string>& arguments, std::size_t& i) {
  // Call this only after isValueOption has matched, so that the first '=' is the one ending the
  // name; later ones stay in the value. "--image=" gives an empty string, not nothing, so callers
  // must deal with empty values themselves.
  const std::string& argument = arguments[i];
  if (const std::size_t equals = argument.find('='); equals != std::string::npos)
    return argument.substr(equals + 1);
  if (i + 1 >= arguments.size()) return std::nullopt;
  // The next argument is taken as it stands, even if it starts with '-' or is "--".
  return arguments[++i];
}

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  bool optionsEnded = false;
  bool sawSetOption = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // Still refers to the option itself after optionValue has moved i on to its value.
    const std::string& argument = arguments[i];
    // A lone "-" and an empty argument count as file names, as does everything after "--".
    if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
      line.files.push_back(argument);
      continue;
    }
    // A refusal is only noted in accepted, and turned into an error after the chain, so the action
    // options share one message.
    const auto action = [&](Action a) { return setAction(line, a); };
    bool accepted = true;
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      accepted = action(Action::Help);
    } else if (argument == "--version") {
      accepted = action(Action::Version);
    } else if (argument == "--check-options") {
      // Not an action, so it can accompany any of them without a conflict.
      line.checkOnly = true;
    } else if (argument == "--keys") {
      accepted = action(Action::KeyTester);
    } else if (argument == "--no-scan-codes") {
      line.scanCodes = false;
    } else if (argument == "--show") {
      accepted = action(Action::Show);
    } else if (argument == "--set") {
      accepted = action(Action::Set);
    } else if (argument == "--mono" || argument == "--color") {
      const auto kind =
          argument == "--mono" ? pc::DisplayKind::Monochrome : pc::DisplayKind::Colour;
      // Repeating the same choice is harmless; only two different ones conflict. --palette and the
      // password options follow the same rule, while --image, --partition and --hotkey are refused
      // a second time even with an equal value.
      if (line.display && *line.display != kind) return usageError("--mono and --color conflict");
      line.display = kind;
    } else if (isValueOption(argument, "--palette")) {
      const auto name = optionValue(arguments, i);
      if (!name) return usageError("--palette needs pc or terminal");
      const auto palette = paletteNamed(*name);
      if (!palette) return usageError("--palette takes pc or terminal");
      if (line.palette && *line.palette != *palette) {
        return usageError(std::string("--palette=") + paletteName(*line.palette) +
                          " and --palette=" + paletteName(*palette) + " conflict");
      }
      line.palette = palette;
    } else if (isValueOption(argument, "--image")) {
      auto image = optionValue(arguments, i);
      if (!image) return usageError("--image needs a disk image");
      if (line.image) return usageError("--image given twice");
      if (image->empty()) return usageError("--image needs a disk image");
      line.image = std::move(image);
    } else if (isValueOption(argument, "--partition")) {
      const auto number = optionValue(arguments, i);
      if (!number) return usageError("--partition needs a partition number");
      if (line.partition) return usageError("--partition given twice");
      // Text that is no valid number leaves this unset, which the next check reports. The test for
      // a second --partition therefore has to come before this assignment.
      line.partition = partitionNumber(*number);
      if (!line.partition)
        return usageError("--partition takes a number from 1 to 999, not '" +
                          config::displayName(*number) + "'");
    } else if (isValueOption(argument, "--hotkey")) {
      auto name = optionValue(arguments, i);
      if (!name) return usageError("--hotkey needs a name, such as CTRL-A");
      if (line.hotKeyName) return usageError("--hotkey given twice");
      line.hotKeyName = std::move(name);
      sawSetOption = true;
    } else if (argument == "--password-stdin" || argument == "--no-password") {
      const auto source =
          argument == "--no-password" ? PasswordSource::Empty : PasswordSource::StandardInput;
      // Keep means that neither password option has been seen yet.
      if (line.passwordSource != PasswordSource::Keep && line.passwordSource != source)
        return usageError("--password-stdin and --no-password conflict");
      line.passwordSource = source;
      sawSetOption = true;
    } else {
      // Only the option's name is repeated: its value may be a secret (--password=...).
      return usageError("unknown option '" +
                        config::displayName(argument.substr(0, argument.find('='))) + "'");
    }
    if (!accepted)
      return usageError("'" + config::displayName(argument) + "' conflicts with an earlier option");
  }
  // Runs only after the whole list is read: an action or --image may follow the options that
  // depend on it, as in --partition 2 --image disk.
  if (auto error = checkCombination(line, sawSetOption)) return {std::nullopt, std::move(error)};
  return ParsedCommandLine{std::move(line), std::nullopt};
}

// Uses the file name only when there is exactly one; with none or several the default name is
// returned.
std::string interactiveTargetName(const CommandLine& commandLine) {
  if (commandLine.files.size() == 1) return commandLine.files.front();
  return "ZOD.COM";
}

}  // namespace app
