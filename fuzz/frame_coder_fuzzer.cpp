// A few frames of one film as the job reads and codes them: each frame's 256-colour and 24-bit
// bitmaps read and coded into a chunk, which the decoder must read back to the frame's pixels. Input:
// records (see SplitRecords), taken in pairs, the 256-colour bitmap first; a missing 24-bit record
// is a bitmap that did not open. A frame whose bitmaps are refused is left out.

#include "codec/frame_coder.h"
#include "codec/frame_decoder.h"
#include "platform/little_endian.h"
#include "protocol/frame_chunk.h"
#include "support/fuzz_support.h"

namespace {

constexpr std::size_t kMostFrames = 4;

// Each pixel shows its palette colour, or, where the true colour did not change, what the frame before
// showed there.
void CheckPicture(const IndexedFrame& frame, const FrameCoder& coder, const Picture& picture, const Picture* previous) {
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
    FramePlanes planes;
    bool coded = false;
    {
      const fuzzing::AllocationWatch watch;
      coded = !ReadFrameBitmaps(records[2 * frame], trueColor, planes).Any() &&
              coder.Code(planes.indexed, std::move(planes.trueColours), chunk);
      // Nothing is sized for more pixels than the bitmaps hold.
      FUZZ_CHECK(watch.Largest() <= size + fuzzing::kSmallAllocation);
    }
    if (!coded) continue;
    const std::size_t pixels = planes.indexed.indices.size();
    FUZZ_CHECK(chunk.size() <= kLargestChunkBytes);
    const Picture* before = havePrevious ? &previous : nullptr;
    DecodedFrame decoded = DecodeFrameChunk(chunk, pixels, before);
    if (decoded.problem.code != ChunkProblem::kNone)
      std::fprintf(stderr, "decoder: problem %d\n", static_cast<int>(decoded.problem.code));
    FUZZ_CHECK(decoded.problem.code == ChunkProblem::kNone);
    FUZZ_CHECK(decoded.chunkLength == chunk.size());
    CheckPicture(planes.indexed, coder, decoded.picture, before);
    previous = std::move(decoded.picture);
    havePrevious = true;
  }
  return 0;
}
