#pragma once

// A fixture that reads bitmaps made to measure and codes them with one film's frame coder, keeping the
// chunks it makes as a film's output and the console lines of what it refused.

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
  // Reads a frame's two bitmaps, a missing 24-bit bitmap being none, and codes what they hold. True
  // when both were read and the frame got a chunk, which is appended to the output.
  bool Encode(const std::vector<std::uint8_t>& indexed, const std::optional<std::vector<std::uint8_t>>& trueColor);
  bool Encode(const Frame& frame) { return Encode(IndexedBitmap(frame), TrueColorBitmap(frame)); }
  // The chunks appended to the output since the last call.
  std::vector<std::uint8_t> NewOutput();
  // The console lines of what the last frame's bitmaps had wrong, as the converter prints them.
  std::string ConsoleText() const;

  // The last frame read in full.
  std::int32_t FrameWidth() const { return frame_.width; }
  std::int32_t FrameHeight() const { return frame_.height; }
  const std::vector<std::uint8_t>& IndexPlane() const { return frame_.indices; }
  std::uint16_t PaletteEntry(std::size_t index) const;
  // What the coder keeps to compare with.
  const std::vector<std::uint16_t>& CurrentPlane() const { return coder_.currentPlane(); }
  const std::vector<std::uint16_t>& PreviousPlane() const { return coder_.previousPlane(); }

  FrameCoder coder_;
  FrameFaults faults_;
  IndexedFrame frame_;

 private:
  std::vector<std::uint8_t> output_;
  std::size_t consumed_ = 0;
};

}  // namespace codec_testing
