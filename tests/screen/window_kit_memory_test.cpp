// The window kit when memory runs out. This binary replaces the global allocation
// functions so that one chosen allocation fails; it is kept apart from the other tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "screen/window_kit.h"
#include "support/pc_fixture.h"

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

using WindowKitMemoryTest = support::PcTest;

TEST_F(WindowKitMemoryTest, RefusesTheWindowAndDrawsNothing) {
  screen().setCursor({3, 1});
  // A window takes its record first and then the store for the cells beneath it.
  for (int failing : {1, 2}) {
    SCOPED_TRACE(failing == 1 ? "no memory for the record" : "no memory for the cells beneath");
    console.markWrites();
    WindowHandle window = nullptr;
    {
      const FailingAllocation failure(failing);
      window = wn_create(0, 6, 10, 53, 10, 0x30, 0x30);
    }
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(wn_failure(), "not enough memory for the window");
    EXPECT_TRUE(console.writesSinceMark().empty());
    EXPECT_EQ(screen().cursor(), (pc::CursorPosition{3, 1}));
  }
  // The kit is still usable once memory is back.
  WindowHandle window = wn_create(0, 6, 10, 53, 10, 0x30, 0x30);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(wn_close(window), 1);
}

}  // namespace
