#include "config/foreign_locks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The loop devices worth asking about, as read from the kernel's list of block devices
// with a size: only whole loop devices, whatever else the list holds.
namespace {

TEST(LoopDevicesIn, NamesOnlyTheWholeLoopDevicesOfTheList) {
  struct Case {
    const char* name;
    const char* partitions;
    std::vector<std::string> devices;
  };
  const std::vector<Case> cases = {
      {"none attached", "major minor  #blocks  name\n\n 254        0  268435456 vda\n", {}},
      {"two attached among disks",
       "major minor  #blocks  name\n\n   7        0          1 loop0\n"
       " 254        0  268435456 vda\n 254        1     204800 vda1\n"
       "   7       12     1474560 loop12\n",
       {"loop0", "loop12"}},
      {"a partition of a loop device is not one",
       "   7        3       2880 loop3\n"
       " 259        0       2848 loop3p1\n",
       {"loop3"}},
      {"the last line unended", "   7        4          2 loop4", {"loop4"}},
      {"names that only start alike", " 1 2 3 loop\n 1 2 3 loopback\n 1 2 3 loop-control\n", {}},
      {"an empty list", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(config::loopDevicesIn(c.partitions), c.devices);
  }
}

}  // namespace
