#pragma once

// The layout of a frame chunk, the one place the coder, the decoder and the readers take it from:
//
//   offset 0   3 bytes    prefix: chunkLength bits 0-7, bits 8-15, then bits 16-19 in the high
//                         nibble and `standalone` (1: no skip code) in the low one
//   offset 3   512 bytes  palette: 256 RGB565 entries, low byte first
//   offset 515 ...        run codes: a byte whose high nibble is the RunType and low nibble bits 8-11
//                         of the pixel count, a byte with bits 0-7, then a fill's one index or a
//                         literal's count indices

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kChunkPrefixBytes = 3;
inline constexpr std::size_t kPaletteEntries = 256;
inline constexpr std::size_t kPaletteBytes = 2 * kPaletteEntries;
inline constexpr std::size_t kChunkRunsStart = kChunkPrefixBytes + kPaletteBytes;
// chunkLength has 20 bits.
inline constexpr std::size_t kLargestChunkBytes = (std::size_t{1} << 20) - 1;
inline constexpr std::size_t kRunCodeBytes = 2;
inline constexpr std::size_t kLongestRun = 4095;

enum class RunType : std::uint8_t { kSkip = 1, kFill = 2, kLiteral = 3 };

struct ChunkPrefix {
  std::size_t length = 0;  // chunkLength
  int standalone = 0;      // the low nibble as stored
};

constexpr ChunkPrefix ReadChunkPrefix(const std::uint8_t* prefix) {
  return {static_cast<std::size_t>(prefix[0] | prefix[1] << 8 | (prefix[2] >> 4) << 16), prefix[2] & 0x0F};
}

constexpr void WriteChunkPrefix(std::uint8_t* prefix, std::size_t length, bool standalone) {
  prefix[0] = static_cast<std::uint8_t>(length & 0xFF);
  prefix[1] = static_cast<std::uint8_t>(length >> 8 & 0xFF);
  prefix[2] = static_cast<std::uint8_t>((length >> 16 & 0x0F) << 4 | (standalone ? 1 : 0));
}

// A run code's two bytes.
constexpr RunType RunTypeOf(const std::uint8_t* code) { return static_cast<RunType>(code[0] >> 4); }
constexpr std::size_t RunCountOf(const std::uint8_t* code) {
  return static_cast<std::size_t>((code[0] & 0x0F) << 8 | code[1]);
}
constexpr void WriteRunCode(std::uint8_t* code, RunType type, std::size_t count) {
  code[0] = static_cast<std::uint8_t>(static_cast<unsigned>(type) << 4 | count >> 8);
  code[1] = static_cast<std::uint8_t>(count & 0xFF);
}

// The longest chunk a frame of this many pixels can take: every pixel a literal index, with a
// literal code before every longest run of them. A skip or fill code covers at least as many pixels
// as it has bytes, so no mix of codes is longer.
constexpr std::size_t LongestChunkBytes(std::size_t pixels) {
  return kChunkRunsStart + pixels + kRunCodeBytes * ((pixels + kLongestRun - 1) / kLongestRun);
}

// The most pixels a frame may have so that every chunk of it fits, whatever the picture: frames the
// coder takes, and frames a reader sizes its pictures for (a little over a million pixels).
inline constexpr std::size_t kLargestFramePixels = [] {
  std::size_t pixels = kLargestChunkBytes - kChunkRunsStart;
  while (LongestChunkBytes(pixels) > kLargestChunkBytes) --pixels;
  return pixels;
}();
