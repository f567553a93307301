#include "screen/terminal/terminfo/terminfo_reference.h"

#include <curses.h>
#include <term.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/fat_image.h"

namespace terminal::reference {
namespace {

constexpr const char* Names[] = {"TERMINFO", "HOME", "TERMINFO_DIRS"};

void assign(const char* variable, const char* value) {
  if (value == nullptr) {
    ::unsetenv(variable);
  } else {
    ::setenv(variable, value, 1);
  }
}

}  // namespace

TerminfoVariables::TerminfoVariables(const char* terminfo, const char* home,
                                     const char* terminfoDirs) {
  const char* values[] = {terminfo, home, terminfoDirs};
  for (int i = 0; i < 3; ++i) {
    if (const char* old = std::getenv(Names[i])) saved_[i] = old;
    assign(Names[i], values[i]);
  }
}

TerminfoVariables::~TerminfoVariables() {
  for (int i = 0; i < 3; ++i) assign(Names[i], saved_[i] ? saved_[i]->c_str() : nullptr);
}

bool withLibtinfoEntry(const char* name, const std::function<void()>& read) {
  // cols and lines as stored, not the window's nor LINES and COLUMNS.
  ::use_env(FALSE);
  TERMINAL* const previous = ::set_curterm(nullptr);
  int status = 0;
  const bool loaded = ::setupterm(name, -1, &status) == OK && status == 1;
  if (loaded) read();
  TERMINAL* const made = ::set_curterm(previous);
  if (made != nullptr) ::del_curterm(made);
  return loaded;
}

std::optional<std::string> libtinfoText(const char* capability) {
  const char* value = ::tigetstr(const_cast<char*>(capability));
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return std::nullopt;
  return std::string(value);
}

void compileInto(const std::filesystem::path& directory, const std::string& source) {
  const std::filesystem::path file = directory / "source.ti";
  std::ofstream(file) << source;
  const support::ToolRun run = support::runTool(
      {"tic", "-x", "-o", directory.string(), file.string()}, {"HOME=" + directory.string()});
  std::filesystem::remove(file);
  if (run.status != 0) throw std::runtime_error("tic failed: " + run.output);
}

}  // namespace terminal::reference

// libtinfo copies the values of TERMINFO and TERMINFO_DIRS it searched with and drops
// the copies, unfreed, when they change, which these tests do on purpose: that is the
// library's leak, not the program's.
extern "C" const char* __lsan_default_suppressions() { return "leak:_nc_first_db\n"; }
