#pragma once

// Coding one frame against the previous one into a frame chunk (protocol/frame_chunk.h): the palette
// whole, then skip runs for the pixels whose true colour has not changed since the previous frame,
// fill runs for stretches of one palette colour, and literal runs for the rest.

#include <cstdint>
#include <optional>
#include <vector>

#include "codec/bitmap_input.h"

// One film's coder: it keeps the true colours of the last frame it coded, so that the next frame's
// unchanged pixels are skipped. Coders share nothing; each film has its own.
class FrameCoder {
 public:
  // Codes a frame as ReadFrameBitmaps gives it, with one true colour per pixel or none, into `chunk`,
  // which it replaces. Without true colours a frame is coded without comparing it, and so is the frame
  // after it; a frame of another size than the last one is not compared either. False when there is
  // no memory for the chunk: the frame has none, and the next frame is coded without comparing it.
  [[nodiscard]] bool Code(const IndexedFrame& frame, std::optional<std::vector<std::uint16_t>> trueColours,
                          std::vector<std::uint8_t>& chunk);

  // The true colours of the last frame coded, and those of the frame coded before it; empty when there
  // are none to compare.
  const std::vector<std::uint16_t>& currentPlane() const { return current_; }
  const std::vector<std::uint16_t>& previousPlane() const { return previous_; }

 private:
  // The last frame's size.
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::vector<std::uint16_t> current_;
  std::vector<std::uint16_t> previous_;
};
