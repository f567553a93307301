#pragma once

namespace app {

// Gives each of descriptors 0, 1 and 2 that is closed a harmless file (/dev/null, or the
// root directory where that cannot be opened), so that no file the run opens later takes
// one of their numbers: a console line written to a closed standard output would
// otherwise go into the target or its working copy. Call it before anything opens a file.
// False only when a number could not be filled at all; the run must not go on then.
[[nodiscard]] bool fillClosedStandardStreams();

}  // namespace app
