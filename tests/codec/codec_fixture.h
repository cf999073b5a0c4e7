#pragma once

// A fixture that runs the frame codec over bitmaps made to measure, capturing what it prints and the
// chunks it appends.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "codec/frame_decoder.h"
#include "support/bitmap_builder.h"

namespace codec_testing {

// Decodes a chunk for a frame of `pixels` pixels against `previous`, none when it is empty.
DecodedFrame DecodeChunk(const std::vector<std::uint8_t>& chunk, std::size_t pixels, const Picture& previous = {});

// Redirects file descriptor 1 for its lifetime; Text() is what was printed so far.
class CapturedStdout {
 public:
  CapturedStdout();
  ~CapturedStdout();
  std::string Text();

 private:
  int saved_ = -1;
  std::FILE* capture_ = nullptr;
};

// A stream holding `bytes`, open for reading at its start.
std::FILE* StreamOf(const std::vector<std::uint8_t>& bytes);

// Starts every test as a new job: no planes, no frame, an empty output stream.
class CodecTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the bitmaps as the pipeline does, runs EncodeFrame and closes them. A missing 24-bit
  // bitmap leaves its stream null.
  bool Encode(const std::vector<std::uint8_t>& indexed, const std::optional<std::vector<std::uint8_t>>& trueColor);
  bool Encode(const Frame& frame) { return Encode(IndexedBitmap(frame), TrueColorBitmap(frame)); }
  // Runs ReadIndexedFrame alone over the bitmaps.
  bool Read(const std::vector<std::uint8_t>& indexed, const std::optional<std::vector<std::uint8_t>>& trueColor);
  // The bytes appended to the output since the last call.
  std::vector<std::uint8_t> NewOutput();

  std::FILE* output_ = nullptr;

 private:
  template <typename Step>
  bool WithStreams(const std::vector<std::uint8_t>& indexed, const std::optional<std::vector<std::uint8_t>>& trueColor,
                   Step step);
  long consumed_ = 0;
};

}  // namespace codec_testing
