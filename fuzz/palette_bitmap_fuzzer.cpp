// The 256-colour bitmap reader alone, as for a frame whose 24-bit bitmap did not open. Input: the file.

#include <algorithm>

#include "codec/bitmap_input.h"
#include "protocol/frame_chunk.h"
#include "codec/frame_encoder.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::Bytes input(data, size);
  ReleaseFrameBuffers();
  g_frameWidth = 0;
  g_frameHeight = 0;
  const UniqueFile file = fuzzing::ReadStream(input);
  g_paletteBitmapFile = file.get();
  g_trueColorBitmapFile = nullptr;

  bool read = false;
  {
    const fuzzing::AllocationWatch watch;
    read = ReadIndexedFrame();
    // The indices or a file row, sized only once the file is known to hold the rows.
    FUZZ_CHECK(watch.Largest() <= size + fuzzing::kSmallAllocation);
  }
  if (!read) {
    // A refused frame changes nothing.
    FUZZ_CHECK(g_indexedFrame == nullptr && g_frameWidth == 0 && g_frameHeight == 0);
    return 0;
  }
  FUZZ_CHECK(g_indexedFrame != nullptr && g_currentPlane == nullptr && g_previousPlane == nullptr);
  FUZZ_CHECK(g_frameWidth >= 0 && g_frameHeight >= 0);
  const std::size_t width = static_cast<std::size_t>(g_frameWidth);
  const std::size_t pixels = width * static_cast<std::size_t>(g_frameHeight);
  FUZZ_CHECK(pixels <= kLargestFramePixels);
  // Every row was in the file: a frame is never made up.
  FUZZ_CHECK(pixels == 0 || size >= (width + 3) / 4 * 4 * static_cast<std::size_t>(g_frameHeight));
  const std::uint8_t* spare = g_indexedFrame.get() + kPaletteBytes + pixels;
  FUZZ_CHECK(std::all_of(spare, spare + kIndexedFrameSpareBytes, [](std::uint8_t b) { return b == 0; }));
  return 0;
}
