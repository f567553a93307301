#pragma once

#include <string>

namespace config {

// A step on the files that failed, in words: what failed, the file it concerns and the
// system's reason, as one line without line feeds. Steps print nothing; the console lines
// (console_lines.h) show it once the screen is restored.
struct Failure {
  std::string message;
};

}  // namespace config
