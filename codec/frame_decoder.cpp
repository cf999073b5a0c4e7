/*
 * Checks one frame chunk in two passes and, when the frame's pixel count is known, rebuilds its
 * picture. The first pass reads the prefix and palette, then walks every run code. It refuses the
 * chunk at the first malformed byte and records each run along with pixel totals per type.
 * Cross-checks follow: skips need a previous picture of the same size, the runs must cover exactly
 * the frame, and the standalone flag must be 1 exactly when there are no skips. Only then does the
 * second pass replay the stored runs over the chunk bytes, which the first pass has already shown
 * to be in bounds.
 */
#include "codec/frame_decoder.h"

#include <algorithm>

#include "platform/little_endian.h"

namespace {

// Every refusal goes through here, so a refused frame never carries a picture. The prefix fields,
// palette and runs read so far stay for the caller to report.
DecodedFrame Refuse(DecodedFrame frame, ChunkFinding problem) {
  frame.problem = problem;
  frame.picture.clear();
  return frame;
}

}  // namespace

DecodedFrame DecodeFrameChunk(std::span<const std::uint8_t> bytes, std::size_t pixelCount, const Picture* previous) {
  DecodedFrame frame;
  if (bytes.size() < kChunkPrefixBytes) {
    return Refuse(std::move(frame), {.code = ChunkProblem::kTooShort, .bytes = bytes.size()});
  }
  const ChunkPrefix prefix = ReadChunkPrefix(bytes.data());
  frame.chunkLength = prefix.length;
  frame.standalone = prefix.standalone;
  if (frame.chunkLength < kChunkRunsStart) {
    return Refuse(std::move(frame), {.code = ChunkProblem::kLengthBelowMinimum, .length = frame.chunkLength});
  }
  // Bytes past chunkLength are ignored, and from here on every read stays below chunkLength, which
  // lies within the span.
  if (frame.chunkLength > bytes.size()) {
    return Refuse(std::move(frame),
                  {.code = ChunkProblem::kLengthPastEnd, .bytes = bytes.size(), .length = frame.chunkLength});
  }
  if (frame.standalone > 1) {
    return Refuse(std::move(frame), {.code = ChunkProblem::kStandaloneValue, .standalone = frame.standalone});
  }
  for (std::size_t i = 0; i < kPaletteEntries; ++i) {
    frame.palette[i] = ReadLittleEndian16(bytes.data() + kChunkPrefixBytes + 2 * i);
  }

  // First the codes alone, so that a chunk is judged whole before any picture is made for it.
  std::size_t covered = 0;
  std::size_t at = kChunkRunsStart;
  while (at < frame.chunkLength) {
    const std::size_t codeStart = at;
    if (at + kRunCodeBytes > frame.chunkLength) return Refuse(std::move(frame), {.code = ChunkProblem::kCodeCutOff, .at = at});
    const RunType run = RunTypeOf(bytes.data() + at);
    const std::size_t count = RunCountOf(bytes.data() + at);
    at += kRunCodeBytes;
    if (run != RunType::kSkip && run != RunType::kFill && run != RunType::kLiteral) {
      return Refuse(std::move(frame),
                    {.code = ChunkProblem::kUnknownCodeType, .runType = static_cast<int>(run), .at = codeStart});
    }
    if (count == 0) return Refuse(std::move(frame), {.code = ChunkProblem::kZeroCount, .at = codeStart});
    // A fill carries one index byte, a literal carries one index byte per pixel, and a skip
    // carries none.
    const std::size_t operandBytes = run == RunType::kFill ? 1 : run == RunType::kLiteral ? count : 0;
    if (at + operandBytes > frame.chunkLength) {
      return Refuse(std::move(frame),
                    {.code = run == RunType::kFill ? ChunkProblem::kFillIndexCutOff : ChunkProblem::kLiteralIndicesCutOff,
                     .at = codeStart});
    }
    frame.runs.push_back({run, count});
    (run == RunType::kSkip   ? frame.skipPixels
     : run == RunType::kFill ? frame.fillPixels
                             : frame.literalPixels) += count;
    at += operandBytes;
    covered += count;
  }

  const bool skipped = frame.skipPixels > 0;
  const bool known = pixelCount != kUnknownPixelCount;
  if (known && skipped && (previous == nullptr || previous->size() != pixelCount)) {
    return Refuse(std::move(frame), {.code = ChunkProblem::kSkipWithoutPrevious});
  }
  if (known && covered != pixelCount) {
    return Refuse(std::move(frame),
                  {.code = ChunkProblem::kPixelCountMismatch, .pixels = covered, .framePixels = pixelCount});
  }
  // Example: standalone 0 with no skip runs is refused, and so is standalone 1 with any skip.
  if ((frame.standalone == 1) == skipped) {
    return Refuse(std::move(frame), {.code = ChunkProblem::kStandaloneMismatch, .standalone = frame.standalone});
  }
  if (!known) return frame;

  frame.picture.resize(pixelCount);
  std::uint16_t* out = frame.picture.data();
  at = kChunkRunsStart;
  for (const RunCode& run : frame.runs) {
    // Step over the run code. The cases below read the operands that follow, so each run leaves
    // `at` on the next code.
    at += 2;
    switch (run.type) {
      case RunType::kSkip:
        // A skip copies from the same pixel position in the previous picture, whose size was
        // checked to equal pixelCount.
        std::copy_n(previous->data() + (out - frame.picture.data()), run.count, out);
        break;
      case RunType::kFill:
        std::fill_n(out, run.count, frame.palette[bytes[at++]]);
        break;
      case RunType::kLiteral:
        for (std::size_t i = 0; i < run.count; ++i) out[i] = frame.palette[bytes[at++]];
        break;
    }
    out += run.count;
  }
  return frame;
}
