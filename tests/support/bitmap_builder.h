#pragma once

// Bitmap files made to measure, as the frame codec's tests, its benchmark and its fuzzers' seeds need
// them: every field of the headers and every row laid down from a plain description.

#include <cstdint>
#include <vector>

#include "codec/bitmap_input.h"

namespace codec_testing {

// The 8-bit channels whose RGB565 value is `colour` exactly.
struct Bgr {
  std::uint8_t blue, green, red;
};
Bgr FromRgb565(std::uint16_t colour);

struct BitmapLayout {
  std::int32_t width = 0;
  // Rows, counted positive; topDown stores them top row first with a negative height field.
  std::int32_t height = 0;
  bool topDown = false;
  std::uint16_t bitCount = 8;
  std::uint32_t compression = 0;
  std::uint32_t infoSize = 40;
  // 8-bit only: the entries written behind the info header.
  std::vector<Bgr> palette = {};
  // Pixels, top row first: indices for 8 bits, channel triplets for 24 bits; other depths get rows
  // of pad bytes.
  std::vector<std::uint8_t> indices = {};
  std::vector<Bgr> colours = {};
  // The byte written into each row's padding, so that a test sees whether it leaks.
  std::uint8_t padByte = 0xEE;
};

std::vector<std::uint8_t> BuildBitmap(const BitmapLayout& layout);

// A frame as the tests think of it: palette colours, indices, and the true colours of its 24-bit
// bitmap (by default the palette colours of the indices).
struct Frame {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint16_t> palette;
  std::vector<std::uint8_t> indices = {};
  std::vector<std::uint16_t> trueColours;
};
std::vector<std::uint8_t> IndexedBitmap(const Frame& frame);
std::vector<std::uint8_t> TrueColorBitmap(const Frame& frame);
// Palette colour of every pixel.
std::vector<std::uint16_t> PaletteColours(const Frame& frame);
// The frame as the frame stage hands it to the coder: its two bitmaps read.
FramePlanes Planes(const Frame& frame);

}  // namespace codec_testing
