// Feeds arbitrary disk images to the reading of their partition tables: the first
// sectors and the chain of extended boot records come from whoever made the image.
// Besides the sanitizers' findings, it stops on a broken promise: a chosen file system
// that does not lie inside the image, a partition chosen that is not a FAT one, numbers
// out of order, or a refusal without a reason.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "config/image/partition_table.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace config::image;
  if (size < 1) return 0;
  // The first byte asks for a partition (0: none); the rest is the image.
  const std::optional<int> asked = data[0] == 0 ? std::nullopt : std::optional<int>(data[0]);
  const std::uint8_t* image = data + 1;
  const std::size_t imageBytes = size - 1;
  const SectorReader readSector = [&](std::uint64_t at) -> std::optional<Sector> {
    if (at > imageBytes || imageBytes - at < SectorSize) return std::nullopt;
    Sector sector{};
    for (std::size_t i = 0; i < SectorSize; ++i) sector[i] = image[at + i];
    return sector;
  };
  const DiskLayout layout = readDiskLayout(readSector);
  int previousPrimary = 0, previousLogical = 4;
  for (const PartitionEntry& p : layout.partitions) {
    int& previous = p.number <= 4 ? previousPrimary : previousLogical;
    require(p.number > previous);
    previous = p.number;
  }
  const auto chosen = chooseFileSystem(layout, asked, imageBytes);
  if (!chosen.ok()) {
    require(!chosen.failure()->message.empty());
    return 0;
  }
  const FileSystemChoice& choice = chosen.value();
  require(choice.byteOffset < imageBytes ||
          (choice.byteOffset == 0 && choice.partitionNumber == 0));
  if (choice.partitionNumber != 0) {
    for (const PartitionEntry& p : layout.partitions)
      if (p.number == choice.partitionNumber)
        require(isFatPartitionType(p.type) &&
                (p.firstSector + p.sectorCount) * SectorSize <= imageBytes);
  }
  (void)describePartitions(layout);
  return 0;
}
