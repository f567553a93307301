#include "config/console_lines.h"

#include <cinttypes>
#include <cstdio>

#include "config/display_name.h"

namespace config {
namespace {

// Each line goes out at once: the caller may end the process right after it.
void emit(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

void printWrongSize(std::uint64_t byteCount) {
  emit("\nThis is not a proper version of ZOD.COM or file not found");
  std::printf("\n    Real size of ZOD.COM %" PRIu64, byteCount);
  std::fflush(stdout);
}

void printBackupRefused(std::string_view targetName) {
  emit("\nCould not create ");
  emit(displayName(targetName));
  emit(" file.");
}

void printRenamedToBackup(std::string_view targetName) {
  emit("\nOriginal file ");
  emit(displayName(targetName));
  emit(" has been renamed to ZOD.BAK");
}

void printFailure(std::string_view line) { emit(line); }

}  // namespace config
