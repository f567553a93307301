#pragma once

// The interactive razereze in a pseudo-terminal (e2e::InteractiveRun), for the tests of
// how a run ends when the world interferes (signals, resizes, the terminal's loss) and of
// what the process lets out of its memory.

#include <filesystem>

#include "support/byte_files.h"
#include "support/interactive_run.h"

namespace reliability {

namespace fs = std::filesystem;
using e2e::Marker;
using support::Bytes;
using support::ImageSize;
using support::readFile;
using support::RecordOffset;
using support::writeFile;

// An image whose bytes all differ from their neighbours, with a stored record.
inline Bytes sampleImage() {
  return support::withRecordFields(
      support::patternedBytes(ImageSize, 13, 1),
      {.hotKeyName = support::hotKeyName("CTRL-A"), .hotKeyScan = 0x1E, .hotKeyShift = 0x04});
}

class TerminalRun : public e2e::InteractiveRun {
 protected:
  TerminalRun() : InteractiveRun("reliability") {}

  // The test's directory emptied but for ZOD.COM holding the sample image, for one more
  // run of a table; returns the image.
  Bytes freshTarget() {
    fs::remove_all(directory());
    fs::create_directory(directory());
    const Bytes original = sampleImage();
    writeFile(file("ZOD.COM"), original);
    return original;
  }
};

}  // namespace reliability
