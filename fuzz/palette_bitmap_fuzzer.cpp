// The 256-colour bitmap reader alone. Input: the file.

#include "codec/bitmap_input.h"
#include "protocol/frame_chunk.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::Bytes input(data, size);
  IndexedFrame frame;
  BitmapFault fault;
  {
    const fuzzing::AllocationWatch watch;
    fault = ReadIndexedFrame(input, frame);
    // The indices, sized only once the file is known to hold the rows.
    FUZZ_CHECK(watch.Largest() <= size + fuzzing::kSmallAllocation);
  }
  if (fault != BitmapFault::kNone) {
    // A refused bitmap leaves the frame as it was.
    FUZZ_CHECK(frame.width == 0 && frame.height == 0 && frame.indices.empty() && frame.palette.empty());
    return 0;
  }
  FUZZ_CHECK(frame.width >= 0 && frame.height >= 0);
  const std::size_t width = static_cast<std::size_t>(frame.width);
  const std::size_t pixels = width * static_cast<std::size_t>(frame.height);
  FUZZ_CHECK(pixels <= kLargestFramePixels);
  FUZZ_CHECK(frame.indices.size() == pixels && frame.palette.size() == kPaletteBytes);
  // Every row was in the file: a frame is never made up.
  FUZZ_CHECK(pixels == 0 || size >= (width + 3) / 4 * 4 * static_cast<std::size_t>(frame.height));
  return 0;
}
