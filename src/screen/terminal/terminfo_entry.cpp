#include "screen/terminal/terminfo_entry.h"

#include <utility>

#include "screen/terminal/terminfo_library.h"

namespace terminal {
namespace {

// Makes an entry ncurses' current terminal for one lookup; only made for an entry, so the
// library is there.
class Selected {
 public:
  explicit Selected(TERMINAL* entry)
      : library_(*terminfoLibrary()), previous_(library_.setCurrent(entry)) {}
  ~Selected() { library_.setCurrent(previous_); }
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;

 private:
  const TerminfoLibrary& library_;
  TERMINAL* previous_;
};

void release(TERMINAL* entry) {
  if (entry != nullptr) terminfoLibrary()->release(entry);
}

}  // namespace

std::optional<TerminfoEntry> TerminfoEntry::load(const char* termName, int fd) {
  const TerminfoLibrary* library = terminfoLibrary();
  if (library == nullptr) return std::nullopt;
  // setupterm makes the entry it loads current: none is current while it loads, and the
  // previous one gets its place back, handing over what setupterm made.
  TERMINAL* previous = library->setCurrent(nullptr);
  int status = 0;
  const bool loaded = library->setupTerm(termName, fd, &status) == OK && status == 1;
  TERMINAL* entry = library->setCurrent(previous);
  if (!loaded) {
    release(entry);
    return std::nullopt;
  }
  std::string name;
  if (termName != nullptr) {
    name = termName;
  } else {
    const Selected selected(entry);
    const char* current = library->termName();
    name = current != nullptr ? current : "";
  }
  return TerminfoEntry(entry, std::move(name));
}

TerminfoEntry::TerminfoEntry(TerminfoEntry&& other) noexcept
    : entry_(std::exchange(other.entry_, nullptr)), name_(std::move(other.name_)) {}

TerminfoEntry& TerminfoEntry::operator=(TerminfoEntry&& other) noexcept {
  if (this != &other) {
    release(entry_);
    entry_ = std::exchange(other.entry_, nullptr);
    name_ = std::move(other.name_);
  }
  return *this;
}

TerminfoEntry::~TerminfoEntry() { release(entry_); }

std::string TerminfoEntry::text(const char* capability) const {
  const Selected selected(entry_);
  // tigetstr takes a non-const name in some ncurses versions.
  const char* value = terminfoLibrary()->text(const_cast<char*>(capability));
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

int TerminfoEntry::number(const char* capability) const {
  const Selected selected(entry_);
  const int value = terminfoLibrary()->number(const_cast<char*>(capability));
  return value < 0 ? 0 : value;
}

bool TerminfoEntry::flag(const char* capability) const {
  const Selected selected(entry_);
  return terminfoLibrary()->flag(const_cast<char*>(capability)) > 0;
}

}  // namespace terminal
