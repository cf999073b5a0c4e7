#pragma once

// Reading one frame's two bitmaps from their bytes: the 256-colour one gives the palette (RGB565) and
// the palette indices, the 24-bit one gives the true colours as an RGB565 plane. Both planes read top
// row first, whichever way the file stores its rows, with the pad bytes of each row dropped.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "protocol/frame_chunk.h"

// Why a bitmap can't be read. The reader names the fault; whoever called it decides how to tell it.
enum class BitmapFault {
  kNone,
  kNotABitmap,         // no "BM" at the start
  kTruncated,          // fewer bytes than its headers, palette or rows need
  kUnsupportedHeader,  // an info header smaller than Windows 3's (OS/2's core header)
  kCompressed,         // run-length coded or any other compression
  kWrongBitCount,      // not 8 bits per pixel for the palette bitmap, not 24 for the true colours
  kNegativeWidth,
  kTooLarge,           // more pixels than a 32-bit count holds
  kTooLargeForChunk,   // more pixels than a frame chunk is sure to hold
  kSizeMismatch,       // the 24-bit bitmap's size differs from the palette bitmap's
  kOutOfMemory,
};

// (red & 0xF8) << 8 | (green & 0xFC) << 3 | blue >> 3.
constexpr std::uint16_t ToRgb565(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return static_cast<std::uint16_t>((red & 0xF8) << 8 | (green & 0xFC) << 3 | blue >> 3);
}

struct IndexedFrame {
  std::int32_t width = 0;
  std::int32_t height = 0;  // rows, never negative, whichever way the file stores them
  // 256 RGB565 entries as a chunk carries them (kPaletteBytes, low byte first).
  std::vector<std::uint8_t> palette;
  // width × height palette indices, top row first.
  std::vector<std::uint8_t> indices;
};

// Reads a 256-colour bitmap. All 256 palette entries are read from behind the info header, whatever
// count the header gives: a smaller palette is followed by other bytes of the file, which its pixels
// never select, and entries past the end of the file are black. On a fault `frame` is unchanged.
[[nodiscard]] BitmapFault ReadIndexedFrame(std::span<const std::uint8_t> bitmap, IndexedFrame& frame);

// Reads a 24-bit bitmap of width × height pixels into `plane`, width × height RGB565 values, top row
// first. On a fault `plane` is unchanged.
[[nodiscard]] BitmapFault ReadTrueColorPlane(std::span<const std::uint8_t> bitmap, std::int32_t width, std::int32_t height,
                                             std::vector<std::uint16_t>& plane);

// A frame as its two bitmaps give it: the palette and indices, and the true colours of its 24-bit
// bitmap, none when the frame has no 24-bit bitmap.
struct FramePlanes {
  IndexedFrame indexed;
  std::optional<std::vector<std::uint16_t>> trueColours;
};

// What a frame's bitmaps had wrong; kNone for both when they were read in full.
struct FrameFaults {
  BitmapFault palette = BitmapFault::kNone;
  BitmapFault trueColor = BitmapFault::kNone;
  bool Any() const { return palette != BitmapFault::kNone || trueColor != BitmapFault::kNone; }
};

// Reads a frame's 256-colour bitmap, then its 24-bit one (none when the frame has none), which must
// be of the same size. On a fault `frame` is unchanged.
[[nodiscard]] FrameFaults ReadFrameBitmaps(std::span<const std::uint8_t> paletteBitmap,
                                           std::optional<std::span<const std::uint8_t>> trueColorBitmap,
                                           FramePlanes& frame);

// The most bytes a frame's bitmap can take: a 24-bit bitmap of the largest frame, a palette and the
// largest headers, with room to spare. A larger file is no frame's and need not be read whole.
inline constexpr std::size_t kLargestFrameBitmapBytes = 4 * kLargestFramePixels + 64 * 1024;
