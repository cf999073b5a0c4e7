// A few frames as the pipeline codes them: each frame's 256-colour and 24-bit bitmaps read and coded
// into a chunk, which the decoder must read back to the frame's pixels. Input: records (see
// SplitRecords), taken in pairs, the 256-colour bitmap first; a missing 24-bit record is a bitmap
// that did not open.

#include <cstdlib>

#include "codec/bitmap_input.h"
#include "protocol/frame_chunk.h"
#include "codec/frame_decoder.h"
#include "codec/frame_encoder.h"
#include "codec/output_file.h"
#include "support/fuzz_support.h"

namespace {

constexpr std::size_t kMostFrames = 4;

struct MemoryOutput {
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&bytes, &size);
  ~MemoryOutput() {
    std::fclose(stream);
    std::free(bytes);
  }
};

// Each pixel shows its palette colour, or, where the true colour did not change, what the frame before
// showed there.
void CheckPicture(const Picture& picture, const Picture* previous) {
  const std::size_t pixels = picture.size();
  const std::uint8_t* paletteBytes = g_indexedFrame.get();
  const std::uint8_t* indices = paletteBytes + kPaletteBytes;
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::uint8_t index = indices[p];
    const auto colour = static_cast<std::uint16_t>(paletteBytes[2 * index] | paletteBytes[2 * index + 1] << 8);
    if (picture[p] == colour) continue;
    FUZZ_CHECK(previous != nullptr && g_previousPlane != nullptr && g_currentPlane != nullptr);
    FUZZ_CHECK(g_previousPlane[p] == g_currentPlane[p] && picture[p] == (*previous)[p]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<fuzzing::Bytes> records = fuzzing::SplitRecords({data, size});
  ReleaseFrameBuffers();
  g_frameWidth = 0;
  g_frameHeight = 0;
  Picture previous;
  bool havePrevious = false;
  for (std::size_t frame = 0; frame < kMostFrames && 2 * frame < records.size(); ++frame) {
    const UniqueFile paletteFile = fuzzing::ReadStream(records[2 * frame]);
    const UniqueFile trueColorFile =
        2 * frame + 1 < records.size() ? fuzzing::ReadStream(records[2 * frame + 1]) : UniqueFile();
    g_paletteBitmapFile = paletteFile.get();
    g_trueColorBitmapFile = trueColorFile.get();
    MemoryOutput output;
    g_outputFile = output.stream;
    bool coded = false;
    {
      const fuzzing::AllocationWatch watch;
      coded = EncodeFrame();
      // Nothing is sized for more pixels than the bitmaps hold.
      FUZZ_CHECK(watch.Largest() <= size + fuzzing::kSmallAllocation);
    }
    g_outputFile = nullptr;
    std::fflush(output.stream);
    if (!coded) {
      FUZZ_CHECK(output.size == 0);
      continue;
    }
    const std::size_t pixels = static_cast<std::size_t>(g_frameWidth) * static_cast<std::size_t>(g_frameHeight);
    FUZZ_CHECK(output.size <= kLargestChunkBytes);
    const std::span<const std::uint8_t> chunk(reinterpret_cast<const std::uint8_t*>(output.bytes), output.size);
    const Picture* before = havePrevious ? &previous : nullptr;
    DecodedFrame decoded = DecodeFrameChunk(chunk, pixels, before);
    if (decoded.problem != ChunkProblem::kNone) std::fprintf(stderr, "decoder: %s\n", decoded.error.c_str());
    FUZZ_CHECK(decoded.problem == ChunkProblem::kNone);
    FUZZ_CHECK(decoded.chunkLength == chunk.size());
    CheckPicture(decoded.picture, before);
    previous = std::move(decoded.picture);
    havePrevious = true;
  }
  return 0;
}
