/*
 * Calls the BIOS functions against a scripted console and checks both their results and their
 * traces on the console and the screen. A test queues keys, readKey takes them, and the console's
 * event log then gives the order of presents and key takes. The functions are handed no screen or
 * console, so they act on the PC that the fixture, or a ScriptedPc made in the test, has set up.
 */
#include "screen/bios.h"

#include <gtest/gtest.h>

#include <vector>

#include "screen/pc_keys.h"
#include "support/pc_fixture.h"
#include "support/scripted_console.h"

namespace {

using Event = support::ScriptedConsole::Event;
using BiosTest = support::PcTest;

TEST_F(BiosTest, ReadKeyPresentsTheScreenThenTakesTheKeyWithItsShiftFlags) {
  console.queueKey(0x1E01, pc::CtrlFlag | pc::LeftShiftFlag);
  console.queueKey(pc::keys::Escape);
  screen().setCursorShape({4, 7});

  EXPECT_EQ(bios::readKey(), 0x1E01);
  EXPECT_EQ(bios::shiftFlags(), pc::CtrlFlag | pc::LeftShiftFlag);
  EXPECT_EQ(bios::readKey(), pc::keys::Escape);
  EXPECT_EQ(bios::shiftFlags(), 0) << "flags of the last key taken, not an accumulation";

  // One present precedes each take, so the user sees the current screen before the program waits
  // for a key.
  EXPECT_EQ(console.events(),
            (std::vector<Event>{Event::Present, Event::TakeKey, Event::Present, Event::TakeKey}));
  EXPECT_EQ(console.shapesAtTakeKey(), (std::vector<pc::CursorShape>{{4, 7}, {4, 7}}));
}

TEST_F(BiosTest, KeyWaitingSeesOnlyKeysAlreadyInTheBuffer) {
  EXPECT_FALSE(bios::keyWaiting());
  console.queueKey('a');
  console.queueTypeAhead('b');
  // Only 'b' was queued as type-ahead, and it stands behind 'a', so it counts as waiting only once
  // 'a' is taken.
  EXPECT_FALSE(bios::keyWaiting()) << "'a' has not been typed yet";
  EXPECT_EQ(bios::readKey(), 'a');
  EXPECT_TRUE(bios::keyWaiting());
  EXPECT_TRUE(bios::keyWaiting()) << "asking does not take the key";
  EXPECT_EQ(bios::readKey(), 'b');
  EXPECT_FALSE(bios::keyWaiting());
  EXPECT_EQ(console.count(Event::Present), 2) << "keyWaiting does not present";
}

TEST_F(BiosTest, TeletypeRingsTheBellOnlyForCharacterSeven) {
  console.markWrites();
  // Carriage return, line feed and backspace are here because they would move a cursor: the checks
  // below want it still at 0, 0 and no cell written.
  for (std::uint8_t character :
       {std::uint8_t{'A'}, std::uint8_t{13}, std::uint8_t{10}, std::uint8_t{8}}) {
    bios::teletype(character);
  }
  EXPECT_EQ(console.bellCount(), 0);
  bios::teletype(7);
  EXPECT_EQ(console.bellCount(), 1);
  EXPECT_TRUE(console.writesSinceMark().empty());
  EXPECT_EQ(screen().cursor(), (pc::CursorPosition{0, 0}));
}

TEST_F(BiosTest, CursorShapeAndPositionOnPageZero) {
  bios::setCursorShape(0, 4);
  EXPECT_EQ(screen().cursorShape(), (pc::CursorShape{0, 4}));

  bios::setCursorPosition(0, 3, 1);
  EXPECT_EQ(bios::cursorPosition(0), (pc::CursorPosition{3, 1}));
  bios::setCursorPosition(1, 10, 10);
  EXPECT_EQ(bios::cursorPosition(0), (pc::CursorPosition{3, 1})) << "page 1 is ignored";
  EXPECT_EQ(bios::cursorPosition(1), (pc::CursorPosition{0, 0}));

  // Row 25 is one below the last row, which hides the cursor without clamping its position.
  bios::setCursorPosition(0, 25, 0);
  EXPECT_FALSE(screen().cursorVisible());
  EXPECT_EQ(bios::cursorPosition(0), (pc::CursorPosition{25, 0})) << "read back as placed";
}

TEST(BiosDisplayTest, VideoModeAndEquipmentListTellTheDisplay) {
  struct Case {
    const char* name;
    pc::DisplayKind display;
    std::uint8_t videoMode;
    unsigned initialVideoMode;  // equipment list bits 4-5
    std::uint16_t equipment;
  };
  const Case cases[] = {
      {"monochrome", pc::DisplayKind::Monochrome, 7, 3, 0x4231},
      {"colour", pc::DisplayKind::Colour, 3, 2, 0x4221},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::ScriptedPc pc(c.display);
    EXPECT_EQ(bios::videoMode(), c.videoMode);
    // Bits 4-5 of 0x4231 are 3 and those of 0x4221 are 2.
    EXPECT_EQ((bios::equipmentList() >> 4) & 3u, c.initialVideoMode);
    EXPECT_EQ(bios::equipmentList(), c.equipment);
  }
}

}  // namespace
