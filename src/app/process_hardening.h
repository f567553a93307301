#pragma once

namespace app {

// Keeps what the process holds in memory (a typed password) out of core files and away
// from other processes of the same user: no core dump, not dumpable, so not attachable
// by ptrace without privilege either. Called first thing in main; failures are ignored,
// as neither step is needed for the run to work.
void hardenProcess();

}  // namespace app
