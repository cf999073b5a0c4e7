#pragma once

// The limits of a frame chunk: a 3-byte prefix whose length field has 20 bits, the 512-byte palette,
// and run codes of at most 4095 pixels each.

#include <cstddef>

inline constexpr std::size_t kLargestChunkBytes = (std::size_t{1} << 20) - 1;
inline constexpr std::size_t kChunkFixedBytes = 3 + 512;
inline constexpr std::size_t kLongestRun = 4095;

// The worst chunk of a frame: one byte per pixel and a literal code per longest run.
constexpr bool FrameFitsInChunk(std::size_t pixels) {
  return kChunkFixedBytes + pixels + 2 * ((pixels + kLongestRun - 1) / kLongestRun) <= kLargestChunkBytes;
}

// The most pixels a frame may have so that every chunk of it fits, whatever the picture: frames the
// coder takes, and frames a reader sizes its pictures for (a little over a million pixels).
inline constexpr std::size_t kLargestFramePixels = [] {
  std::size_t pixels = kLargestChunkBytes - kChunkFixedBytes;
  while (!FrameFitsInChunk(pixels)) --pixels;
  return pixels;
}();
