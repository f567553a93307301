#include "app/process_hardening.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace app {

void hardenProcess() {
  // Both: a core limit alone can be raised again by the process; the dumpable flag also
  // covers the kernel's core pipe (core_pattern "|...") that ignores the limit.
  const rlimit noCore{0, 0};
  static_cast<void>(::setrlimit(RLIMIT_CORE, &noCore));
  static_cast<void>(::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0));
}

}  // namespace app
