#pragma once

// The pictures the tools pass from a decoder to what writes them: the bitmap tool's from the JPEG
// decoder to the quantiser and the bitmap writer, the frame dump's from ffmpeg to the JPEG encoder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tools {

// Channels in the order a Windows bitmap stores them, which is also the order the decoder is asked
// for, so that rows go from the decoder to the file unchanged.
struct Bgr {
  std::uint8_t blue;
  std::uint8_t green;
  std::uint8_t red;
  friend bool operator==(const Bgr&, const Bgr&) = default;
};
static_assert(sizeof(Bgr) == 3, "rows of Bgr are the decoder's and the file's bytes");

struct TrueColorPicture {
  int width = 0;
  int height = 0;
  std::vector<Bgr> pixels;  // top row first
};

// A decoded picture in ffmpeg's RGB24: red, green and blue bytes, top row first, in memory not ours.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> pixels;
};

inline constexpr std::size_t kPaletteSize = 256;

struct IndexedPicture {
  int width = 0;
  int height = 0;
  std::array<Bgr, kPaletteSize> palette{};
  std::vector<std::uint8_t> indices;  // top row first
};

}  // namespace tools
