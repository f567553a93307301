/*
 * Opens the terminfo library at run time and fills one table of its function pointers, which
 * terminfoLibrary() hands to its callers.
 */
#include "screen/terminal/terminfo_library.h"

#include <dlfcn.h>

namespace terminal {
namespace {

template <typename Function>
bool take(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

const TerminfoLibrary* load() {
  static TerminfoLibrary library{};
  // The library's own name (soname), as the build found it; it stays loaded to the end.
  void* handle = ::dlopen(RAZEREZE_TERMINFO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  // The chain stops at the first missing symbol, which may leave the table half filled; null is
  // then returned in its place.
  const bool complete =
      take(handle, "setupterm", library.setupTerm) &&
      take(handle, "set_curterm", library.setCurrent) &&
      take(handle, "del_curterm", library.release) && take(handle, "termname", library.termName) &&
      take(handle, "tigetstr", library.text) && take(handle, "tigetnum", library.number) &&
      take(handle, "tigetflag", library.flag) && take(handle, "tparm", library.expand);
  return complete ? &library : nullptr;
}

}  // namespace

const TerminfoLibrary* terminfoLibrary() {
  // load() runs once, and its failure is kept too: later calls return null without trying again.
  static const TerminfoLibrary* const library = load();
  return library;
}

}  // namespace terminal
