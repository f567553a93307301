#pragma once

// A small process that gives the Linux console back when nothing else can: after a
// SIGKILL, or a crash the handlers cannot catch. Forked before the run opens any file,
// takes any lock or reads any secret, it holds none of them: only the console and one end
// of a pipe, on which the program tells it what it holds (program_endings.h). When the
// program's end closes the pipe, whatever ended it, the guardian sets the keyboard's
// mode found at its start again (only while the console is still in the program's scan-code
// mode, never over a mode the next program set), then the terminal settings found at its
// start, then discards pending input; when the program had given everything back itself,
// it does nothing.
namespace terminal {

// Starts the guardian when standard input is a virtual console; does nothing elsewhere
// (a pseudo-terminal keeps no keyboard mode to lose). Called once, early.
void startConsoleGuardian();

}  // namespace terminal
