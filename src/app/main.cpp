#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/exit_status.h"
#include "app/key_tester.h"
#include "app/process_hardening.h"
#include "app/set_settings.h"
#include "app/show_settings.h"
#include "app/signal_guard.h"
#include "app/standard_streams.h"
#include "app/terminal_run.h"
#include "app/usage_text.h"
#include "posix/program_endings.h"

namespace {

int print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return app::flushStandardOutput() ? app::ExitSuccess : app::ExitOutputFailure;
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing can be said when not even a placeholder opens; no file has been touched.
  if (!app::fillClosedStandardStreams()) return app::ExitFileFailure;
  app::hardenProcess();
  // A full disk, a file-size limit or a closed pipe must fail the write, to be reported,
  // rather than kill the run half way.
  posix::ignoreWriteSignals();
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const app::ParsedCommandLine parsed = app::parseCommandLine(arguments);
  if (!parsed.commandLine) {
    std::fprintf(stderr, "razereze: %s; try 'razereze --help'\n",
                 parsed.error ? parsed.error->message.c_str() : "bad arguments");
    return app::ExitUsage;
  }
  // Nothing is opened or shown: the arguments were good.
  if (parsed.commandLine->checkOnly) return app::ExitSuccess;
  switch (parsed.commandLine->action) {
    case app::Action::Run:
      return app::runInTerminal(*parsed.commandLine);
    case app::Action::Help:
      return print(app::usageText());
    case app::Action::Version:
      return print(app::versionText());
    case app::Action::KeyTester:
      return app::runKeyTester(parsed.commandLine->scanCodes);
    case app::Action::Show:
      return app::showSettings(*parsed.commandLine);
    case app::Action::Set: {
      app::SignalGuard guard;
      return app::setSettings(*parsed.commandLine, STDIN_FILENO, guard);
    }
  }
  return app::ExitUsage;
}
