#include "screen/terminal/terminfo_entry.h"

#include <curses.h>
#include <term.h>

#include <utility>

namespace terminal {
namespace {

// Makes an entry ncurses' current terminal for one lookup.
class Selected {
 public:
  explicit Selected(TERMINAL* entry) : previous_(cur_term) {
    if (entry != previous_) set_curterm(entry);
  }
  ~Selected() {
    if (cur_term != previous_) set_curterm(previous_);
  }
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;

 private:
  TERMINAL* previous_;
};

}  // namespace

std::optional<TerminfoEntry> TerminfoEntry::load(const char* termName, int fd) {
  // setupterm makes the entry it loads current: give the previous one its place back.
  TERMINAL* previous = cur_term;
  int status = 0;
  const bool loaded = setupterm(termName, fd, &status) == OK && status == 1;
  TERMINAL* entry = cur_term != previous ? set_curterm(previous) : nullptr;
  if (!loaded) {
    if (entry != nullptr) del_curterm(entry);
    return std::nullopt;
  }
  std::string name;
  if (termName != nullptr) {
    name = termName;
  } else {
    const Selected selected(entry);
    name = termname() != nullptr ? termname() : "";
  }
  return TerminfoEntry(entry, std::move(name));
}

TerminfoEntry::TerminfoEntry(TerminfoEntry&& other) noexcept
    : entry_(std::exchange(other.entry_, nullptr)), name_(std::move(other.name_)) {}

TerminfoEntry& TerminfoEntry::operator=(TerminfoEntry&& other) noexcept {
  if (this != &other) {
    if (entry_ != nullptr) del_curterm(entry_);
    entry_ = std::exchange(other.entry_, nullptr);
    name_ = std::move(other.name_);
  }
  return *this;
}

TerminfoEntry::~TerminfoEntry() {
  if (entry_ != nullptr) del_curterm(entry_);
}

std::string TerminfoEntry::text(const char* capability) const {
  const Selected selected(entry_);
  // tigetstr takes a non-const name in some ncurses versions.
  const char* value = tigetstr(const_cast<char*>(capability));
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

int TerminfoEntry::number(const char* capability) const {
  const Selected selected(entry_);
  const int value = tigetnum(const_cast<char*>(capability));
  return value < 0 ? 0 : value;
}

bool TerminfoEntry::flag(const char* capability) const {
  const Selected selected(entry_);
  return tigetflag(const_cast<char*>(capability)) > 0;
}

}  // namespace terminal
