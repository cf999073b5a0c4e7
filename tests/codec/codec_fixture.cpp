/*
 * Implements CodecTest. Encode reads both bitmaps into FramePlanes and records their faults. Only
 * when there are none does it move the indexed frame into frame_ and let coder_ code it with the
 * true colours, appending the chunk to output_. NewOutput hands out the output added since its
 * last call, and ConsoleText rebuilds the console lines from the faults.
 */
#include "codec_fixture.h"

#include "platform/little_endian.h"
#include "texts/report_text.h"

namespace codec_testing {

DecodedFrame DecodeChunk(const std::vector<std::uint8_t>& chunk, std::size_t pixels, const Picture& previous) {
  return DecodeFrameChunk(chunk, pixels, previous.empty() ? nullptr : &previous);
}

bool CodecTest::Encode(const std::vector<std::uint8_t>& indexed,
                       const std::optional<std::vector<std::uint8_t>>& trueColor) {
  FramePlanes planes;
  const auto trueColorBytes = trueColor ? std::optional(std::span<const std::uint8_t>(*trueColor)) : std::nullopt;
  faults_ = ReadFrameBitmaps(indexed, trueColorBytes, planes);
  // Returning here leaves frame_ and coder_ as the last coded frame left them.
  if (faults_.Any()) return false;
  frame_ = std::move(planes.indexed);
  std::vector<std::uint8_t> chunk;
  if (!coder_.Code(frame_, std::move(planes.trueColours), chunk)) return false;
  output_.insert(output_.end(), chunk.begin(), chunk.end());
  return true;
}

std::vector<std::uint8_t> CodecTest::NewOutput() {
  std::vector<std::uint8_t> bytes(output_.begin() + static_cast<std::ptrdiff_t>(consumed_), output_.end());
  consumed_ = output_.size();
  return bytes;
}

std::string CodecTest::ConsoleText() const {
  std::string text;
  for (const auto& [fault, bitCount] : {std::pair{faults_.palette, 8}, std::pair{faults_.trueColor, 24}}) {
    if (fault != BitmapFault::kNone) text += ConsoleLineText({.code = ConsoleCode::kBitmapFault, .fault = fault, .bitCount = bitCount});
  }
  return text;
}

std::uint16_t CodecTest::PaletteEntry(std::size_t index) const {
  // Two bytes per entry, little-endian.
  return ReadLittleEndian16(&frame_.palette[2 * index]);
}

}  // namespace codec_testing
