#pragma once

// Reading one frame chunk back: the prefix, the palette and the run codes, applied to the picture of
// the frame before. Written from the chunk layout alone, so that it checks the encoder rather than
// repeating it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "protocol/frame_chunk.h"

// One RGB565 value per pixel, top row first.
using Picture = std::vector<std::uint16_t>;

struct RunCode {
  RunType type;
  std::size_t count;
  bool operator==(const RunCode&) const = default;
};

// What can be wrong with a chunk, in the order the decoder finds it.
enum class ChunkProblem {
  kNone,
  kTooShort,              // bytes: fewer than the prefix
  kLengthBelowMinimum,    // length: below the prefix and palette
  kLengthPastEnd,         // length, bytes: beyond the bytes given
  kStandaloneValue,       // standalone: other than 0 and 1
  kCodeCutOff,            // at: a run code's own bytes run past chunkLength
  kUnknownCodeType,       // runType, at: a type other than 1, 2 and 3
  kZeroCount,             // at: a run of 0 pixels
  kFillIndexCutOff,       // at: a fill code's index runs past chunkLength
  kLiteralIndicesCutOff,  // at: a literal code's indices run past chunkLength
  kSkipWithoutPrevious,   // a skip code with no picture before it
  kPixelCountMismatch,    // pixels, framePixels: the counts don't add up to the frame's pixels
  kStandaloneMismatch,    // standalone: 1 with skip codes, or 0 without
};

// What is wrong with a chunk and the numbers that tell it (texts/reader_text.h words it); the
// numbers its code does not name stay 0.
struct ChunkFinding {
  ChunkProblem code = ChunkProblem::kNone;
  std::size_t bytes = 0;        // the bytes given
  std::size_t length = 0;       // the chunk's own length field
  int standalone = 0;           // the prefix's low nibble
  int runType = 0;              // a run code's type
  std::size_t at = 0;           // where the run code at fault starts, from the chunk's first byte
  std::size_t pixels = 0;       // what the run counts add up to
  std::size_t framePixels = 0;  // the frame's pixels

  bool operator==(const ChunkFinding&) const = default;
};

struct DecodedFrame {
  ChunkFinding problem;         // code kNone when the chunk is well formed
  std::size_t chunkLength = 0;  // the chunk's own length field, once its prefix could be read
  int standalone = 0;           // the prefix's low nibble as stored
  std::array<std::uint16_t, kPaletteEntries> palette{};
  std::vector<RunCode> runs;  // in the order they appear
  std::size_t skipPixels = 0;
  std::size_t fillPixels = 0;
  std::size_t literalPixels = 0;
  Picture picture;  // pixelCount values when well formed and the size known, else empty
};

// A frame size that isn't known (the header of an unfinished file): the codes are read and counted,
// but no picture is made and their total is not checked.
inline constexpr std::size_t kUnknownPixelCount = std::numeric_limits<std::size_t>::max();

// Decodes the chunk at the start of `bytes` for a frame of `pixelCount` pixels. `previous` is the
// picture the chunk's skips refer to, or null when there is none.
[[nodiscard]] DecodedFrame DecodeFrameChunk(std::span<const std::uint8_t> bytes, std::size_t pixelCount, const Picture* previous);
