/*
 * Plain choices from the arguments alone, with no state kept between calls.
 */
#include "app/colour_choice.h"

namespace app {

pc::DisplayKind chooseDisplayKind(std::optional<pc::DisplayKind> requested, bool terminalHasColours,
                                  const char* noColour) {
  if (requested) return *requested;
  const bool noColourAsked = noColour != nullptr && noColour[0] != '\0';
  if (noColourAsked || !terminalHasColours) return pc::DisplayKind::Monochrome;
  return pc::DisplayKind::Colour;
}

dialogue::ColourScheme schemeForEquipment(std::uint16_t equipmentList) {
  constexpr unsigned Monochrome80x25 = 3;
  // The shift brings bits 4-5 down to 0-1: 0x0030 gives 3 and so monochrome, 0x0020 gives 2 and so
  // colour.
  const unsigned initialVideoMode = (equipmentList >> 4) & 3u;
  return initialVideoMode == Monochrome80x25 ? dialogue::MonochromeScheme
                                             : dialogue::ColourDisplayScheme;
}

}  // namespace app
