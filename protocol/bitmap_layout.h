#pragma once

// The fields of an uncompressed Windows bitmap that the frames' two bitmaps are made of, where the
// bitmap tool writes them and the frame reader reads them: a 14-byte file header, the 40-byte info
// header of Windows 3, a palette of 4-byte entries (blue, green, red, unused) for 8 bits per pixel,
// and rows of pixels each brought up to a multiple of 4 bytes, bottom row first unless the height is
// negative. All fields little-endian.

#include <cstddef>
#include <cstdint>

namespace bitmap_layout {

// The file header.
inline constexpr std::size_t kMagicAt = 0;  // "BM"
inline constexpr std::size_t kFileSizeAt = 2;
inline constexpr std::size_t kPixelOffsetAt = 10;
inline constexpr std::size_t kFileHeaderSize = 14;
// The info header. Its V4 and V5 successors keep its fields and append their own.
inline constexpr std::size_t kInfoSizeAt = 14;
inline constexpr std::size_t kWidthAt = 18;
inline constexpr std::size_t kHeightAt = 22;
inline constexpr std::size_t kPlanesAt = 26;
inline constexpr std::size_t kBitCountAt = 28;
inline constexpr std::size_t kCompressionAt = 30;
inline constexpr std::size_t kImageSizeAt = 34;
inline constexpr std::size_t kColoursUsedAt = 46;
inline constexpr std::uint32_t kInfoHeaderSize = 40;
// The palette, right behind the info header.
inline constexpr std::size_t kPaletteAt = kFileHeaderSize + kInfoHeaderSize;
inline constexpr std::size_t kPaletteEntryBytes = 4;
inline constexpr std::uint32_t kUncompressed = 0;

// A row's bytes: bitCount × width bits, brought up to a multiple of 4 bytes.
constexpr std::size_t RowStride(std::uint16_t bitCount, std::int64_t width) {
  return static_cast<std::size_t>((std::int64_t{bitCount} * width + 31) / 32 * 4);
}

}  // namespace bitmap_layout
