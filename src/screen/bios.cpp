#include "screen/bios.h"

#include "screen/pc_machine.h"

namespace bios {
namespace {

constexpr std::uint8_t Bell = 7;

// Equipment-list bits of a plain PC besides the display: one diskette drive (bit 0, with
// bits 6-7 = 0 for a single drive), one serial port (bits 9-11) and one printer (bits 14-15).
constexpr std::uint16_t PlainPcEquipment = 0x0001 | (1u << 9) | (1u << 14);
// Bits 4-5, the initial video mode: 2 for 80 x 25 colour, 3 for 80 x 25 monochrome.
constexpr std::uint16_t Colour80x25 = 2u << 4;
constexpr std::uint16_t Monochrome80x25 = 3u << 4;

bool isMonochrome() { return pc::currentMachine().display() == pc::DisplayKind::Monochrome; }

enum class Reading { Text, Keys };

KeyCode takeKey(Reading reading) {
  pc::PcMachine& machine = pc::currentMachine();
  // Whatever was drawn must be on the display before the user is asked for a key.
  machine.console().present(machine.screen());
  const pc::KeyStroke stroke = machine.console().takeKey();
  pc::KeyReading taken{stroke.code, stroke.shiftFlags};
  if (reading == Reading::Keys && stroke.eighthBitAlt) taken = *stroke.eighthBitAlt;
  machine.setShiftFlags(taken.shiftFlags);
  return taken.code;
}

}  // namespace

KeyCode readKey() { return takeKey(Reading::Text); }

KeyCode readRawKey() { return takeKey(Reading::Keys); }

bool keyWaiting() { return pc::currentMachine().console().keyWaiting(); }

std::uint8_t shiftFlags() { return pc::currentMachine().shiftFlags(); }

ScanCodeKeys::ScanCodeKeys() { pc::currentMachine().console().readScanCodes(true); }

ScanCodeKeys::~ScanCodeKeys() { pc::currentMachine().console().readScanCodes(false); }

void setCursorShape(std::uint8_t firstLine, std::uint8_t lastLine) {
  pc::currentMachine().screen().setCursorShape({firstLine, lastLine});
}

void setCursorPosition(int page, int row, int column) {
  if (page != 0) return;
  pc::currentMachine().screen().setCursor({row, column});
}

pc::CursorPosition cursorPosition(int page) {
  if (page != 0) return {};
  return pc::currentMachine().screen().cursor();
}

void teletype(std::uint8_t character) {
  if (character == Bell) pc::currentMachine().console().ringBell();
}

std::uint8_t videoMode() { return isMonochrome() ? 7 : 3; }

std::uint16_t equipmentList() {
  return PlainPcEquipment | (isMonochrome() ? Monochrome80x25 : Colour80x25);
}

}  // namespace bios
