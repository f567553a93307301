#pragma once

#include <gtest/gtest.h>

#include "screen/cell_screen.h"
#include "screen/pc_machine.h"
#include "support/scripted_console.h"

namespace support {

// A scripted console and the PC machine attached to it, with every cell write recorded.
// Only one may exist at a time, as only one PcMachine may.
struct ScriptedPc {
  explicit ScriptedPc(pc::DisplayKind display = pc::DisplayKind::Colour)
      : machine(console, display) {
    console.watchWrites(machine.screen());
  }
  [[nodiscard]] pc::CellScreen& screen() { return machine.screen(); }

  ScriptedConsole console;
  pc::PcMachine machine;
};

// Test fixtures on a colour and on a monochrome PC.
class PcTest : public ::testing::Test, public ScriptedPc {
 protected:
  explicit PcTest(pc::DisplayKind display = pc::DisplayKind::Colour) : ScriptedPc(display) {}
};

class MonochromePcTest : public PcTest {
 protected:
  MonochromePcTest() : PcTest(pc::DisplayKind::Monochrome) {}
};

}  // namespace support
