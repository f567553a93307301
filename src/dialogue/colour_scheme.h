#pragma once

#include "screen/pc_types.h"

namespace dialogue {

// The four attributes chosen once at start-up.
struct ColourScheme {
  Attribute mainAttr;
  Attribute fieldAttr;
  Attribute dialogAttr;
  Attribute highlightAttr;
};

inline constexpr ColourScheme MonochromeScheme{0x70, 0x07, 0x70, 0x78};
inline constexpr ColourScheme ColourDisplayScheme{0x13, 0x70, 0x30, 0x3F};

}  // namespace dialogue
