#pragma once

// Coding one frame against the previous one into a frame chunk (protocol/frame_chunk.h): the palette
// whole, then skip runs for the pixels whose true colour has not changed since the previous frame,
// fill runs for stretches of one palette colour, and literal runs for the rest.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "codec/bitmap_input.h"

// What a frame's bitmaps had wrong; kNone for both when it was read in full.
struct FrameFaults {
  BitmapFault palette = BitmapFault::kNone;    // the frame has no chunk
  BitmapFault trueColor = BitmapFault::kNone;  // the frame was coded without comparing it
  bool Coded() const { return palette == BitmapFault::kNone; }
};

// One film's coder: it keeps the true colours of the last frame it coded, so that the next frame's
// unchanged pixels are skipped. Coders share nothing; each film has its own.
class FrameCoder {
 public:
  // Codes a frame from its 256-colour bitmap and its 24-bit bitmap (none when the frame has none)
  // into `chunk`, which it replaces. A 256-colour bitmap that can't be read gives no chunk and
  // changes nothing, so the next frame is compared with the last one coded. Without a readable 24-bit
  // bitmap, or after a frame of another size, the frame is coded without comparing it, and so is the
  // frame after it.
  [[nodiscard]] FrameFaults Code(std::span<const std::uint8_t> paletteBitmap,
                                 std::optional<std::span<const std::uint8_t>> trueColorBitmap,
                                 std::vector<std::uint8_t>& chunk);

  // The last frame read in full: its size, palette and indices.
  const IndexedFrame& frame() const { return frame_; }
  // Its true colours, and those of the frame coded before it; empty when there are none to compare.
  const std::vector<std::uint16_t>& currentPlane() const { return current_; }
  const std::vector<std::uint16_t>& previousPlane() const { return previous_; }

 private:
  IndexedFrame frame_;
  std::vector<std::uint16_t> current_;
  std::vector<std::uint16_t> previous_;
};
