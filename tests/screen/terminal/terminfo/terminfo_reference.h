#pragma once

// What the terminfo tests compare the program's reader with: libtinfo's own reading of
// the same files, and descriptions compiled by tic into directories of the test's own.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace terminal::reference {

// The variables that choose the terminfo directories, set (or unset, for null) while
// the object lives and put back as they were afterwards.
class TerminfoVariables {
 public:
  TerminfoVariables(const char* terminfo, const char* home, const char* terminfoDirs);
  ~TerminfoVariables();
  TerminfoVariables(const TerminfoVariables&) = delete;
  TerminfoVariables& operator=(const TerminfoVariables&) = delete;

 private:
  std::optional<std::string> saved_[3];
};

// Runs `read` with libtinfo's description of `name` current, as setupterm loads it in
// this process's environment with the window's size left out of cols and lines. False,
// without calling `read`, when setupterm refuses the name.
bool withLibtinfoEntry(const char* name, const std::function<void()>& read);

// libtinfo's string capability: nothing when absent or cancelled.
[[nodiscard]] std::optional<std::string> libtinfoText(const char* capability);

// Compiles terminfo source text with tic, user-defined capabilities kept, into
// `directory` (which must exist: tic would fall back to ~/.terminfo). Throws
// std::runtime_error with tic's output when it fails.
void compileInto(const std::filesystem::path& directory, const std::string& source);

}  // namespace terminal::reference
