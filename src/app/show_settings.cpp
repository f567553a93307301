#include "app/show_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/edit_target_choice.h"
#include "app/exit_status.h"
#include "app/standard_streams.h"
#include "config/ascii.h"
#include "config/console_lines.h"
#include "config/display_name.h"
#include "config/hot_key_name.h"
#include "config/stored_settings.h"

namespace app {
namespace {

// The stored name as the program reads it, up to its first 0 byte or the end of the
// field, in quotes so that spaces show; other bytes than printable ASCII as \xNN.
std::string quotedName(const config::ConfigRecord& record) {
  const auto& name = record.hotKeyName;
  const auto* end = std::find(name.begin(), name.end(), std::uint8_t{0});
  std::string text = "\"";
  for (const auto* byte = name.begin(); byte != end; ++byte) {
    if (*byte == '"' || *byte == '\\') {
      text += '\\';
      text += static_cast<char>(*byte);
    } else if (config::ascii::isPrintable(*byte)) {
      text += static_cast<char>(*byte);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(*byte));
      text += escaped;
    }
  }
  text += '"';
  // A full field is what the dialog leaves after Escape (its byte 6 becomes a space) and
  // ZOD reads it to the field's end: nothing is wrong with it.
  if (end == name.end())
    text += name.back() == ' ' ? " (padded with spaces to all 8 bytes, as ZOD expects)"
                               : " (all 8 bytes, with no 0 byte, as ZOD reads it)";
  return text;
}

std::string hex(std::uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
  return text;
}

std::string keysHeld(std::uint8_t shiftMask) {
  // The whole byte is compared, so a mask with a further bit, such as 5, falls to the default
  // although its Ctrl bit is set.
  switch (shiftMask) {
    case 0:
      return "neither Ctrl nor Alt";
    case config::HotKeyCtrl:
      return "Ctrl";
    case config::HotKeyAlt:
      return "Alt";
    case config::HotKeyCtrl | config::HotKeyAlt:
      return "Ctrl and Alt";
    default:
      return "not a mask the dialog stores";
  }
}

std::string report(const std::string& shownName, const config::ConfigRecord& record) {
  // Derived from the scan code and the mask alone, so this line can disagree with the stored name.
  const auto standsFor = config::hotKeyNameFor(record.hotKeyScan, record.hotKeyShift);
  // Counts keys wherever they lie, gaps included: 1E 00 30 and five zeros give 2.
  const auto positions =
      static_cast<std::size_t>(std::count_if(record.passwordKeys.begin(), record.passwordKeys.end(),
                                             [](std::uint8_t b) { return b != 0; }));
  std::string text;
  text += "File:        " + shownName + "\n";
  text += "Stored name: " + quotedName(record) + "\n";
  text += "Scan code:   " + hex(record.hotKeyScan) + "\n";
  // to_string takes the byte as an int, so 12 prints as the digits 12 and not as a control
  // character.
  text += "Shift mask:  " + std::to_string(record.hotKeyShift) + " (" +
          keysHeld(record.hotKeyShift) + ")\n";
  text += "Stands for:  " +
          (standsFor ? *standsFor : "no key (the scan code is not a key of the table)") + "\n";
  text += "Password:    ";
  text += positions == 0 ? std::string("not set (all 8 positions empty)")
                         : "set, " + std::to_string(positions) + " of 8 positions hold a key";
  text += "\n";
  return text;
}

}  // namespace

int showSettings(const CommandLine& commandLine) {
  std::optional<ChosenTarget> target = chooseEditTarget(commandLine, TargetUse::Read);
  if (!target) return ExitFileFailure;
  return showStoredSettings(target->files->readStoredSettings(interactiveTargetName(commandLine)));
}

int showStoredSettings(config::StoredSettings settings) {
  using Kind = config::Failure::Kind;
  const std::optional<config::Failure>& failure = settings.failure;
  if (!failure) {
    const std::string text = report(settings.shownName, settings.record);
    std::fwrite(text.data(), 1, text.size(), stdout);
  } else if (failure->kind == Kind::WrongLength) {
    // The two fixed lines name ZOD.COM whatever the file; this one names it.
    std::fprintf(stderr, "razereze: %s\n",
                 config::wrongSizeNote(settings.shownName, settings.byteCount).c_str());
    config::printWrongSize(settings.byteCount);
    config::endConsoleLines(config::FinalLineFeed::Always);
  } else if (failure->kind == Kind::CannotRead) {
    std::fprintf(stderr, "razereze: cannot read %s: %s\n", settings.shownName.c_str(),
                 failure->message.c_str());
  } else {
    std::fprintf(stderr, "razereze: cannot open %s: %s\n", settings.shownName.c_str(),
                 failure->message.c_str());
    if (!settings.whereItIs.empty())
      std::fprintf(stderr, "razereze: %s\n", settings.whereItIs.c_str());
  }
  int status = failure ? ExitFileFailure : ExitSuccess;
  // The password's scan codes were read along with the rest.
  ::explicit_bzero(&settings.record, sizeof settings.record);
  if (!flushStandardOutput() && status == ExitSuccess) status = ExitFileFailure;
  return status;
}

}  // namespace app
