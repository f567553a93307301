#pragma once

#include <optional>
#include <string>
#include <utility>

#include "screen/terminal/terminfo/compiled_terminfo.h"

namespace terminal {

// One terminal description loaded from the terminfo database, read from its compiled
// file into memory of its own: loading touches nothing of curses' and any number of
// entries may live at once.
class TerminfoEntry {
 public:
  // The description of termName (TERM when null), found where curses finds it. Nothing
  // when the name is no plain file name, no file holds a whole description of it, or the
  // description is of a generic or hardcopy terminal, which curses will not drive.
  [[nodiscard]] static std::optional<TerminfoEntry> load(const char* termName);

  // The name the entry was loaded by.
  [[nodiscard]] const std::string& name() const { return name_; }
  // A string capability as stored (padding included); empty when absent or cancelled.
  [[nodiscard]] std::string text(const char* capability) const;
  // A numeric capability; 0 when absent. cols and lines are the stored ones: the window's
  // size is the session's business.
  [[nodiscard]] int number(const char* capability) const;
  [[nodiscard]] bool flag(const char* capability) const;

 private:
  TerminfoEntry(CompiledTerminfo description, std::string name)
      : description_(std::move(description)), name_(std::move(name)) {}

  CompiledTerminfo description_;
  std::string name_;
};

}  // namespace terminal
