#pragma once

// Uncompressed Windows bitmaps (a 14-byte file header, the 40-byte info header, for 8 bits the
// 256-entry palette, then the rows bottom row first, each padded to a multiple of 4 bytes), as whole
// files in memory.

#include "support/picture.h"

#include <cstdint>
#include <vector>

namespace tools {

std::vector<std::uint8_t> IndexedBitmap(const IndexedPicture& picture);
std::vector<std::uint8_t> TrueColorBitmap(const TrueColorPicture& picture);

}  // namespace tools
