#pragma once

#include <optional>
#include <string>
#include <utility>

struct term;  // ncurses' TERMINAL, kept out of this header with term.h's macros

namespace terminal {

// One terminal description loaded from the terminfo database, owned for as long as the
// object lives. ncurses reads capabilities of its current terminal only: each lookup
// makes this entry current for the call and puts back whatever was current before, so
// that loading and reading never disturb anyone else's terminal.
class TerminfoEntry {
 public:
  // The description of termName (TERM when null); fd is the terminal whose size stands
  // in the entry's cols and lines (-1 for none). Nothing when terminfo has no such entry.
  [[nodiscard]] static std::optional<TerminfoEntry> load(const char* termName, int fd);

  TerminfoEntry(TerminfoEntry&& other) noexcept;
  TerminfoEntry& operator=(TerminfoEntry&& other) noexcept;
  TerminfoEntry(const TerminfoEntry&) = delete;
  TerminfoEntry& operator=(const TerminfoEntry&) = delete;
  ~TerminfoEntry();

  // The name the entry was loaded by.
  [[nodiscard]] const std::string& name() const { return name_; }
  // A string capability as stored (padding included); empty when absent or cancelled.
  [[nodiscard]] std::string text(const char* capability) const;
  // A numeric capability; 0 when absent.
  [[nodiscard]] int number(const char* capability) const;
  [[nodiscard]] bool flag(const char* capability) const;

 private:
  TerminfoEntry(term* entry, std::string name) : entry_(entry), name_(std::move(name)) {}

  term* entry_;
  std::string name_;
};

}  // namespace terminal
