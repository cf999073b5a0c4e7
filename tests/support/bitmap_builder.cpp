/*
 * Writes BMP files byte by byte from a BitmapLayout, with every multi-byte field little-endian
 * through Put16 and Put32. A test Frame, holding RGB565 palette entries and indices, is turned
 * into an 8-bit and a 24-bit bitmap. Planes reads both back through the codec's ReadFrameBitmaps
 * to give the planes the coder receives.
 */
#include "support/bitmap_builder.h"

#include <span>
#include <stdexcept>

namespace codec_testing {

namespace {

// Low byte first, as BMP fields are stored.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

Bgr FromRgb565(std::uint16_t colour) {
  // Each field is shifted to the top of its byte with zero low bits, so converting back to RGB565
  // gives the same value. For example, 0xFFFF becomes blue 248, green 252, red 248.
  return {static_cast<std::uint8_t>((colour & 0x1F) << 3), static_cast<std::uint8_t>((colour >> 5 & 0x3F) << 2),
          static_cast<std::uint8_t>((colour >> 11) << 3)};
}

std::vector<std::uint8_t> BuildBitmap(const BitmapLayout& layout) {
  // Each row is padded to a multiple of 4 bytes. For example, 24 bits at width 5 gives
  // (120+31)/32×4 = 16 bytes, one of them padding.
  const std::size_t stride = (static_cast<std::size_t>(layout.bitCount) * layout.width + 31) / 32 * 4;
  const std::size_t paletteBytes = layout.palette.size() * 4;
  // A 14-byte file header, then the info header, then 4 bytes per palette entry.
  const std::size_t pixelOffset = 14 + layout.infoSize + paletteBytes;
  std::vector<std::uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  Put32(out, static_cast<std::uint32_t>(pixelOffset + stride * layout.height));
  Put32(out, 0);
  Put32(out, static_cast<std::uint32_t>(pixelOffset));
  Put32(out, layout.infoSize);
  Put32(out, static_cast<std::uint32_t>(layout.width));
  Put32(out, static_cast<std::uint32_t>(layout.topDown ? -layout.height : layout.height));
  Put16(out, 1);
  Put16(out, layout.bitCount);
  Put32(out, layout.compression);
  Put32(out, static_cast<std::uint32_t>(stride * layout.height));
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, static_cast<std::uint32_t>(layout.palette.size()));
  Put32(out, 0);
  // Pads the 40 bytes of fields written so far with zeros up to infoSize; a smaller infoSize cuts
  // the fields off.
  out.resize(14 + layout.infoSize, 0);
  for (const Bgr& entry : layout.palette) {
    out.insert(out.end(), {entry.blue, entry.green, entry.red, 0});
  }
  for (std::int32_t fileRow = 0; fileRow < layout.height; ++fileRow) {
    // Bottom-up files store the bottom row first, so file row 0 is pixel row height-1.
    const std::int32_t row = layout.topDown ? fileRow : layout.height - 1 - fileRow;
    // padByte fills the padding, and the whole row for depths other than 8 and 24.
    std::vector<std::uint8_t> bytes(stride, layout.padByte);
    for (std::int32_t x = 0; x < layout.width; ++x) {
      const std::size_t pixel = static_cast<std::size_t>(row) * layout.width + x;
      if (layout.bitCount == 8) {
        bytes[x] = layout.indices.at(pixel);
      } else if (layout.bitCount == 24) {
        const Bgr& colour = layout.colours.at(pixel);
        bytes[3 * x] = colour.blue;
        bytes[3 * x + 1] = colour.green;
        bytes[3 * x + 2] = colour.red;
      }
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

std::vector<std::uint16_t> PaletteColours(const Frame& frame) {
  std::vector<std::uint16_t> colours;
  // Indices beyond the palette read as colour 0.
  for (std::uint8_t index : frame.indices) colours.push_back(index < frame.palette.size() ? frame.palette[index] : 0);
  return colours;
}

std::vector<std::uint8_t> IndexedBitmap(const Frame& frame) {
  BitmapLayout layout{.width = frame.width, .height = frame.height, .indices = frame.indices};
  // Always 256 entries, with black after the frame's own palette.
  for (std::size_t i = 0; i < 256; ++i) {
    layout.palette.push_back(FromRgb565(i < frame.palette.size() ? frame.palette[i] : 0));
  }
  return BuildBitmap(layout);
}

std::vector<std::uint8_t> TrueColorBitmap(const Frame& frame) {
  BitmapLayout layout{.width = frame.width, .height = frame.height, .bitCount = 24};
  // Explicit true colours win; otherwise each pixel's palette colour is used.
  for (std::uint16_t colour : frame.trueColours.empty() ? PaletteColours(frame) : frame.trueColours) {
    layout.colours.push_back(FromRgb565(colour));
  }
  return BuildBitmap(layout);
}

FramePlanes Planes(const Frame& frame) {
  const std::vector<std::uint8_t> trueColor = TrueColorBitmap(frame);
  FramePlanes planes;
  // Any reported read error throws, so a test built on bad bitmaps fails at once.
  if (ReadFrameBitmaps(IndexedBitmap(frame), std::span<const std::uint8_t>(trueColor), planes).Any()) {
    throw std::runtime_error("the frame's bitmaps can't be read back");
  }
  return planes;
}

}  // namespace codec_testing
