#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/key_tester.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const app::ParsedCommandLine parsed = app::parseCommandLine(arguments);
  if (!parsed.commandLine) {
    std::fprintf(stderr, "razereze: %s\n", parsed.error ? parsed.error->message.c_str() : "bad arguments");
    return app::ExitUsage;
  }
  switch (parsed.commandLine->action) {
    case app::Action::KeyTester: return app::runKeyTester();
    default: break;
  }
  // The interactive run and the other actions are wired in by the driver.
  std::fputs("razereze: this action is not available yet\n", stderr);
  return 1;
}
