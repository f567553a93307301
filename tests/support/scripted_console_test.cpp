/*
 * Tests the scripted console itself, without a program: the test calls takeKey(), present() and
 * ringBell() in the program's place and then reads the logs. Covered are the order of keys and
 * which of them count as waiting, the answer to an empty queue, and the records of bells, cursor
 * shapes, screens and cell writes.
 */
#include "support/scripted_console.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <vector>

#include "screen/pc_keys.h"

namespace {

using support::ScriptedConsole;

TEST(ScriptedConsoleTest, KeysComeInOrderAndOnlyTypeAheadIsWaiting) {
  ScriptedConsole console;
  // This code has scan code 0x1E in its high byte and 'a' (0x61) in its low one, while the keys
  // from queueText() below have a high byte of 0.
  console.queueKey(0x1E61, pc::LeftShiftFlag);
  console.queueText("bc");
  console.queueTypeAhead(pc::keys::Enter);
  console.queueKeys({pc::keys::Tab, pc::keys::Escape});

  EXPECT_FALSE(console.keyWaiting());
  EXPECT_EQ(console.takeKey(), (pc::KeyStroke{0x1E61, pc::LeftShiftFlag}));
  EXPECT_EQ(console.takeKey(), (pc::KeyStroke{'b', 0}));
  EXPECT_FALSE(console.keyWaiting());
  EXPECT_EQ(console.takeKey(), (pc::KeyStroke{'c', 0}));
  EXPECT_TRUE(console.keyWaiting()) << "Enter was typed ahead of the program";
  EXPECT_EQ(console.takeKey().code, pc::keys::Enter);
  // Tab is next and was queued the ordinary way, so nothing is waiting although two keys are left:
  // six were queued and four taken.
  EXPECT_FALSE(console.keyWaiting());
  EXPECT_EQ(console.keysLeft(), 2u);
  EXPECT_EQ(console.keysTaken(), 4u);
}

TEST(ScriptedConsoleTest, EmptyQueueFailsTheTestAndAnswersEscape) {
  ScriptedConsole console;
  pc::KeyStroke stroke;
  // The macro catches the failure takeKey() reports and passes only if its text contains this
  // phrase; called directly, it would fail this test.
  EXPECT_NONFATAL_FAILURE(stroke = console.takeKey(), "no scripted key is left");
  EXPECT_EQ(stroke.code, pc::keys::Escape);
}

TEST(ScriptedConsoleTest, RecordsBellsShapesAndWrites) {
  ScriptedConsole console;
  pc::CellScreen screen;
  console.watchWrites(screen);
  console.queueKeys({'a', 'b'});

  screen.setCursorShape({4, 7});
  console.present(screen);
  (void)console.takeKey();
  console.ringBell();
  // The shape changes after the first key and is presented before the second, so each key wait
  // must be logged with a different shape.
  screen.setCursorShape({0, 4});
  screen.setCell(0, 0, pc::Cell{'q', 0x07});
  console.present(screen);
  (void)console.takeKey();

  EXPECT_EQ(console.presentCount(), 2);
  EXPECT_EQ(console.bellsAfterKeys(), (std::vector<std::size_t>{1}));
  EXPECT_EQ(console.shapesAtTakeKey(), (std::vector<pc::CursorShape>{{4, 7}, {0, 4}}));
  ASSERT_EQ(console.screensAtPresent().size(), 2u);
  // The first stored screen is still blank here although 'q' was written later, which shows that
  // present() keeps a copy and not a reference.
  EXPECT_EQ(console.screensAtPresent()[0].cell(0, 0).character, ' ');
  EXPECT_EQ(console.screensAtPresent()[1].cell(0, 0).character, 'q');

  screen.setCell(1, 2, pc::Cell{'x', 0x07});
  // Drops the writes at (0, 0) and (1, 2), so only the one at (3, 4) may be listed.
  console.markWrites();
  screen.setCell(3, 4, pc::Cell{'y', 0x07});
  screen.setCell(3, 80, pc::Cell{'z', 0x07});  // off the screen: not a write
  EXPECT_EQ(console.writesSinceMark(), (std::vector<pc::CursorPosition>{{3, 4}}));
}

}  // namespace
