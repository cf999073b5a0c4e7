#pragma once

// A fixture that runs one film's frame coder over bitmaps made to measure, keeping the chunks it makes
// as a film's output and the console lines of what it refused.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/frame_coder.h"
#include "codec/frame_decoder.h"
#include "support/bitmap_builder.h"

namespace codec_testing {

// Decodes a chunk for a frame of `pixels` pixels against `previous`, none when it is empty.
DecodedFrame DecodeChunk(const std::vector<std::uint8_t>& chunk, std::size_t pixels, const Picture& previous = {});

// Every test starts as a new film: a new coder, no output yet.
class CodecTest : public ::testing::Test {
 protected:
  // Codes a frame; a missing 24-bit bitmap is none. True when the frame got a chunk, which is
  // appended to the output.
  bool Encode(const std::vector<std::uint8_t>& indexed, const std::optional<std::vector<std::uint8_t>>& trueColor);
  bool Encode(const Frame& frame) { return Encode(IndexedBitmap(frame), TrueColorBitmap(frame)); }
  // The chunks appended to the output since the last call.
  std::vector<std::uint8_t> NewOutput();
  // The console lines of what the last frame's bitmaps had wrong, as the converter prints them.
  std::string ConsoleText() const;

  // What the coder keeps of the last frame read in full.
  std::int32_t FrameWidth() const { return coder_.frame().width; }
  std::int32_t FrameHeight() const { return coder_.frame().height; }
  const std::vector<std::uint8_t>& IndexPlane() const { return coder_.frame().indices; }
  std::uint16_t PaletteEntry(std::size_t index) const;
  const std::vector<std::uint16_t>& CurrentPlane() const { return coder_.currentPlane(); }
  const std::vector<std::uint16_t>& PreviousPlane() const { return coder_.previousPlane(); }

  FrameCoder coder_;
  FrameFaults faults_;

 private:
  std::vector<std::uint8_t> output_;
  std::size_t consumed_ = 0;
};

}  // namespace codec_testing
