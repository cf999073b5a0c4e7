#pragma once

// A 256-colour palette for a player that shows RGB565 colours. Every entry is an RGB565 colour,
// written as the 8-bit channels the player shows for it (each level's bits repeated into the low
// bits), so that keeping the top 5, 6 and 5 bits of an entry loses nothing. The entries are chosen
// to bring the picture's squared error against its true colours down, and every pixel takes its
// nearest entry, without dithering.

#include "support/picture.h"

#include <cstdint>

namespace tools {

// The 8-bit value shown for a channel level of `bits` bits.
constexpr std::uint8_t WidenLevel(unsigned level, int bits) {
  return static_cast<std::uint8_t>(level << (8 - bits) | level >> (2 * bits - 8));
}

// The RGB565 colour nearest to `colour` by the values the player shows, channel by channel.
std::uint16_t NearestRgb565(const Bgr& colour);
// What the player shows for an RGB565 colour.
Bgr ShownColour(std::uint16_t rgb565);

// A picture of at most 256 distinct nearest RGB565 colours comes out as exactly those colours.
// Otherwise the palette starts from Wu's variance-minimising cuts of the RGB565 colour cube, weighted
// by the pixels, and a few k-means passes refine it. The result depends on the pixels alone.
IndexedPicture QuantizeForRgb565(const TrueColorPicture& picture);

}  // namespace tools
