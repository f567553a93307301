#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace config {

// Whether another program holds a record lock (fcntl's, of the classic per-process kind
// or of the open-file-description kind, read or write) on any byte of the open file `fd`:
// asks for a write lock over the whole file, which every other lock conflicts with,
// without taking it. Emulators keep such locks on the disk images they run (QEMU a read
// lock on single bytes); a program that takes no locks cannot be seen. The phrase says
// which lock ("another program holds a read lock on it (process 1234)"); nothing when
// there is none, or when the file system keeps no record locks.
[[nodiscard]] std::optional<std::string> foreignRecordLock(int fd);

// Whether a loop device serves the file `file` describes, as fstat gave it (`mount -o loop`,
// `losetup`): the kernel holds the file itself and takes no lock, and a file system mounted from it
// would go on using the old file. Read from /proc/partitions and /sys/block, which every user may
// read; nothing where they cannot be read. The phrase names the device ("loop device /dev/loop0
// serves it
// ...").
[[nodiscard]] std::optional<std::string> attachedLoopDevice(const struct stat& file);

// The whole loop devices ("loop0", not its partition "loop0p1") that a text laid out as
// /proc/partitions names: those with a size, which only an attached loop device has.
[[nodiscard]] std::vector<std::string> loopDevicesIn(std::string_view partitions);

// Either of the above: another program's hold on `fd`, whose fstat is `file`, that a
// replaced file would escape.
[[nodiscard]] std::optional<std::string> foreignHold(int fd, const struct stat& file);

}  // namespace config
