// A few frames of one film as the job codes them: each frame's 256-colour and 24-bit bitmaps coded
// into a chunk, which the decoder must read back to the frame's pixels. Input: records (see
// SplitRecords), taken in pairs, the 256-colour bitmap first; a missing 24-bit record is a bitmap
// that did not open.

#include "codec/frame_coder.h"
#include "codec/frame_decoder.h"
#include "platform/little_endian.h"
#include "protocol/frame_chunk.h"
#include "support/fuzz_support.h"

namespace {

constexpr std::size_t kMostFrames = 4;

// Each pixel shows its palette colour, or, where the true colour did not change, what the frame before
// showed there.
void CheckPicture(const FrameCoder& coder, const Picture& picture, const Picture* previous) {
  const IndexedFrame& frame = coder.frame();
  const std::vector<std::uint16_t>& before = coder.previousPlane();
  const std::vector<std::uint16_t>& now = coder.currentPlane();
  for (std::size_t p = 0; p < picture.size(); ++p) {
    const std::uint16_t colour = ReadLittleEndian16(&frame.palette[2 * frame.indices[p]]);
    if (picture[p] == colour) continue;
    FUZZ_CHECK(previous != nullptr && p < before.size() && p < now.size());
    FUZZ_CHECK(before[p] == now[p] && picture[p] == (*previous)[p]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<fuzzing::Bytes> records = fuzzing::SplitRecords({data, size});
  FrameCoder coder;
  std::vector<std::uint8_t> chunk;
  Picture previous;
  bool havePrevious = false;
  for (std::size_t frame = 0; frame < kMostFrames && 2 * frame < records.size(); ++frame) {
    const std::optional<fuzzing::Bytes> trueColor =
        2 * frame + 1 < records.size() ? std::optional(records[2 * frame + 1]) : std::nullopt;
    FrameFaults faults;
    {
      const fuzzing::AllocationWatch watch;
      faults = coder.Code(records[2 * frame], trueColor, chunk);
      // Nothing is sized for more pixels than the bitmaps hold.
      FUZZ_CHECK(watch.Largest() <= size + fuzzing::kSmallAllocation);
    }
    if (!faults.Coded()) continue;
    const std::size_t pixels = coder.frame().indices.size();
    FUZZ_CHECK(chunk.size() <= kLargestChunkBytes);
    const Picture* before = havePrevious ? &previous : nullptr;
    DecodedFrame decoded = DecodeFrameChunk(chunk, pixels, before);
    if (decoded.problem.code != ChunkProblem::kNone)
      std::fprintf(stderr, "decoder: problem %d\n", static_cast<int>(decoded.problem.code));
    FUZZ_CHECK(decoded.problem.code == ChunkProblem::kNone);
    FUZZ_CHECK(decoded.chunkLength == chunk.size());
    CheckPicture(coder, decoded.picture, before);
    previous = std::move(decoded.picture);
    havePrevious = true;
  }
  return 0;
}
