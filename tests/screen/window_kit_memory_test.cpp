// The window kit when memory runs out. This binary replaces the global allocation
// functions so that one chosen allocation fails; it is kept apart from the other tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "screen/cell_screen.h"
#include "screen/pc_machine.h"
#include "screen/window_kit.h"
#include "support/scripted_console.h"

namespace {

// Counts down to the allocation that fails; 0 means none does.
int allocationsUntilFailure = 0;

bool thisAllocationFails() {
  if (allocationsUntilFailure == 0) return false;
  return --allocationsUntilFailure == 0;
}

void* allocate(std::size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

// Makes the nth allocation from now fail, while it is alive.
class FailingAllocation {
 public:
  explicit FailingAllocation(int nth) { allocationsUntilFailure = nth; }
  ~FailingAllocation() { allocationsUntilFailure = 0; }
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
};

}  // namespace

void* operator new(std::size_t bytes) {
  void* block = thisAllocationFails() ? nullptr : allocate(bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t bytes) { return ::operator new(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return thisAllocationFails() ? nullptr : allocate(bytes);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return thisAllocationFails() ? nullptr : allocate(bytes);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

// A PC whose console records nothing: recording cell writes allocates, and only the kit's
// own allocations may fail here. What a call drew shows in the cells themselves.
class WindowKitMemoryTest : public ::testing::Test {
 protected:
  [[nodiscard]] pc::CellScreen& screen() { return machine.screen(); }
  [[nodiscard]] std::vector<pc::Cell> allCells() {
    std::vector<pc::Cell> cells;
    for (int row = 0; row < pc::ScreenRows; ++row) {
      for (int column = 0; column < pc::ScreenColumns; ++column) {
        cells.push_back(screen().cell(row, column));
      }
    }
    return cells;
  }

  // Opens a window with every allocation wn_create makes failed in turn, whatever their
  // order, until a creation gets through. Each failure must refuse the window, draw
  // nothing, move no cursor and leave the window beneath (if any) on top and usable.
  WindowHandle createThroughEachFailure(WindowHandle beneath, int row) {
    const std::vector<pc::Cell> cells = allCells();
    const pc::CursorPosition cursor = screen().cursor();
    int refusals = 0;
    for (int failing = 1; failing <= 100; ++failing) {
      SCOPED_TRACE("allocation " + std::to_string(failing) + " fails");
      WindowHandle window = nullptr;
      {
        const FailingAllocation failure(failing);
        window = wn_create(FramelessPage, row, 0, pc::ScreenColumns, 1, 0x30, 0x30);
      }
      if (window != nullptr) {
        EXPECT_GE(refusals, 1) << "wn_create allocated nothing that could fail";
        EXPECT_EQ(wn_failure(), "");
        return window;
      }
      ++refusals;
      EXPECT_EQ(wn_failure(), "not enough memory for the window");
      EXPECT_EQ(allCells(), cells);
      EXPECT_EQ(screen().cursor(), cursor);
      if (beneath != nullptr) {
        EXPECT_EQ(wn_activate(beneath), 1);
      }
    }
    ADD_FAILURE() << "no creation got through";
    return nullptr;
  }

  support::ScriptedConsole console;
  pc::PcMachine machine{console, pc::DisplayKind::Colour};
};

// A stack of windows, each opened through every failure: the stack's own growth is among
// the allocations that fail on the way.
TEST_F(WindowKitMemoryTest, EachFailedAllocationRefusesTheWindowAndDrawsNothing) {
  screen().setCursor({3, 1});
  const std::vector<pc::Cell> cells = allCells();
  std::vector<WindowHandle> stack;
  for (int row = 0; row < pc::ScreenRows; ++row) {
    SCOPED_TRACE("window " + std::to_string(row + 1));
    WindowHandle window = createThroughEachFailure(stack.empty() ? nullptr : stack.back(), row);
    ASSERT_NE(window, nullptr);
    stack.push_back(window);
  }
  // The kit carries on as usual: only the top window is in front, and all close in order.
  EXPECT_EQ(wn_activate(stack.front()), 0);
  for (auto window = stack.rbegin(); window != stack.rend(); ++window) {
    EXPECT_EQ(wn_close(*window), 1);
  }
  EXPECT_EQ(allCells(), cells);
  EXPECT_EQ(screen().cursor(), (pc::CursorPosition{3, 1}));
}

}  // namespace
