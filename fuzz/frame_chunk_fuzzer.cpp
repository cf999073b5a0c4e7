// The frame chunk decoder behind inspect and decode. Input: one byte of flags (bit 0: the frame size
// is unknown, bit 1: there is a picture before), 3 bytes of little-endian pixel count, then the chunk.

#include <algorithm>
#include <bitset>

#include "protocol/frame_chunk.h"
#include "codec/frame_decoder.h"
#include "support/fuzz_support.h"

namespace {

constexpr std::size_t kInputHeader = 4;

// A picture before of `pixels` pixels with a different value at every pixel, so that a skip copied
// from the wrong place shows. Kept from one input to the next: only the pixels it gains are made.
const Picture& PictureBefore(std::size_t pixels) {
  static Picture picture;
  const std::size_t had = picture.size();
  picture.resize(pixels);
  for (std::size_t p = had; p < pixels; ++p) picture[p] = static_cast<std::uint16_t>(p * 40503u);
  return picture;
}

bool NamesARunCode(ChunkProblem code) {
  return code == ChunkProblem::kCodeCutOff || code == ChunkProblem::kUnknownCodeType || code == ChunkProblem::kZeroCount ||
         code == ChunkProblem::kFillIndexCutOff || code == ChunkProblem::kLiteralIndicesCutOff;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kInputHeader) return 0;
  const bool unknownSize = (data[0] & 1) != 0;
  const bool hasPrevious = (data[0] & 2) != 0;
  // Callers size pictures only up to the frame limit.
  const std::size_t stated = data[1] | data[2] << 8 | data[3] << 16;
  if (stated > kLargestFramePixels) return 0;
  const std::size_t pixelCount = unknownSize ? kUnknownPixelCount : stated;
  const Picture* before = hasPrevious ? &PictureBefore(stated) : nullptr;
  const std::span<const std::uint8_t> chunk(data + kInputHeader, size - kInputHeader);

  DecodedFrame frame;
  {
    const fuzzing::AllocationWatch watch;
    frame = DecodeFrameChunk(chunk, pixelCount, before);
    // A picture only for pixels the codes cover, and a code covers at most kLongestRun pixels for
    // its 2 bytes: what is allocated grows with the chunk, not with the size it claims.
    FUZZ_CHECK(watch.Largest() <= kLongestRun * chunk.size() + fuzzing::kSmallAllocation);
  }
  const ChunkFinding& problem = frame.problem;
  if (problem.code != ChunkProblem::kNone) {
    FUZZ_CHECK(frame.picture.empty());
    // What a finding names is the chunk's: a run code among its codes, its length beyond the bytes
    // given, the pixels its codes cover.
    if (NamesARunCode(problem.code)) FUZZ_CHECK(problem.at >= kChunkRunsStart && problem.at < frame.chunkLength);
    if (problem.code == ChunkProblem::kLengthPastEnd) FUZZ_CHECK(problem.bytes == chunk.size() && problem.length > chunk.size());
    if (problem.code == ChunkProblem::kPixelCountMismatch) {
      FUZZ_CHECK(problem.pixels == frame.skipPixels + frame.fillPixels + frame.literalPixels);
      FUZZ_CHECK(problem.framePixels == pixelCount && problem.pixels != pixelCount);
    }
    return 0;
  }
  FUZZ_CHECK(problem == ChunkFinding{});
  FUZZ_CHECK(frame.chunkLength >= kChunkRunsStart && frame.chunkLength <= chunk.size());
  FUZZ_CHECK((frame.standalone == 1) == (frame.skipPixels == 0));
  std::size_t covered = 0;
  for (const RunCode& run : frame.runs) {
    FUZZ_CHECK(run.count >= 1 && run.count <= kLongestRun);
    covered += run.count;
  }
  FUZZ_CHECK(covered == frame.skipPixels + frame.fillPixels + frame.literalPixels);
  if (unknownSize) {
    FUZZ_CHECK(frame.picture.empty());
    return 0;
  }
  FUZZ_CHECK(covered == pixelCount && frame.picture.size() == pixelCount);
  // Skipped pixels keep the picture before, filled ones are one palette colour, literal ones are
  // palette colours.
  std::bitset<65536> palette;
  for (const std::uint16_t colour : frame.palette) palette.set(colour);
  const auto inPalette = [&](std::uint16_t value) { return palette.test(value); };
  std::size_t at = 0;
  for (const RunCode& run : frame.runs) {
    const auto first = frame.picture.begin() + static_cast<std::ptrdiff_t>(at);
    const auto last = first + static_cast<std::ptrdiff_t>(run.count);
    switch (run.type) {
      case RunType::kSkip:
        FUZZ_CHECK(std::equal(first, last, before->begin() + static_cast<std::ptrdiff_t>(at)));
        break;
      case RunType::kFill:
        FUZZ_CHECK(inPalette(*first) && std::all_of(first, last, [&](std::uint16_t v) { return v == *first; }));
        break;
      case RunType::kLiteral:
        FUZZ_CHECK(std::all_of(first, last, inPalette));
        break;
    }
    at += run.count;
  }
  return 0;
}
