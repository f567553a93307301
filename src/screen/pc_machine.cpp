/*
 * Keeps the attached machine in one file-level pointer, which the constructor sets, the destructor
 * clears, and currentMachine() and endProgramAtOnce() read.
 */
#include "screen/pc_machine.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>

namespace pc {
namespace {

PcMachine* attachedMachine = nullptr;
std::uint64_t machinesBuilt = 0;

}  // namespace

PcMachine::PcMachine(Console& console, DisplayKind display)
    : console_(console), display_(display), serialNumber_(++machinesBuilt) {
  assert(attachedMachine == nullptr && "only one PcMachine at a time");
  attachedMachine = this;
}

PcMachine::~PcMachine() { attachedMachine = nullptr; }

PcMachine& currentMachine() {
  assert(attachedMachine != nullptr && "no PcMachine attached");
  return *attachedMachine;
}

void endProgramAtOnce(int status, const char* message) {
  // Restoring comes first so that the message lands on the user's own screen; with no machine
  // attached, only the message goes out.
  if (attachedMachine != nullptr) attachedMachine->console().restoreNow();
  if (message != nullptr) std::fputs(message, stderr);
  // Deliberately no unwinding: these endings stop where they are, as the run requires.
  std::exit(status);
}

}  // namespace pc
