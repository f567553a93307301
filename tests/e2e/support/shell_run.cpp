/*
 * Builds one sh -c command that runs the prelude, prints the marker and then execs the program in
 * the shell's place.
 */
#include "shell_run.h"

namespace e2e {

PtyOptions startedByShell(PtyOptions options, const std::vector<std::string>& words,
                          const ShellStart& shell) {
  std::string command;
  if (!shell.prelude.empty()) command += shell.prelude + "; ";
  if (!shell.printed.empty()) command += "printf '" + shell.printed + "'; ";
  command += "exec";
  for (std::size_t i = 0; i < words.size(); ++i) command += " \"$" + std::to_string(i + 1) + "\"";
  command += shell.redirection;
  options.program = "/bin/sh";
  // The extra "sh" fills $0, so words[0] becomes "$1".
  options.arguments = {"-c", command, "sh"};
  options.arguments.insert(options.arguments.end(), words.begin(), words.end());
  return options;
}

}  // namespace e2e
