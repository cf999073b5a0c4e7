// The 24-bit bitmap reader alone. Input: the frame size that the 256-colour bitmap gave (width and
// height, 4 bytes each, little-endian), then the file.

#include "codec/bitmap_input.h"
#include "protocol/frame_chunk.h"
#include "codec/frame_encoder.h"
#include "support/fuzz_support.h"

namespace {

std::int32_t Int32At(const std::uint8_t* at) {
  return static_cast<std::int32_t>(at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  ReleaseFrameBuffers();
  // Only sizes that the 256-colour reader lets through ever reach this one.
  g_frameWidth = Int32At(data);
  g_frameHeight = Int32At(data + 4);
  const std::size_t width = static_cast<std::size_t>(g_frameWidth);
  const std::size_t rows = static_cast<std::size_t>(g_frameHeight);
  if (g_frameWidth < 0 || g_frameHeight < 0 || (rows != 0 && width > kLargestFramePixels / rows)) return 0;

  const fuzzing::Bytes bitmap(data + 8, size - 8);
  const UniqueFile file = fuzzing::ReadStream(bitmap);
  g_trueColorBitmapFile = file.get();
  {
    const fuzzing::AllocationWatch watch;
    LoadTrueColorFrame();
    // The plane of 2 bytes a pixel or a file row of 3, sized only once the file is known to hold
    // the rows.
    FUZZ_CHECK(watch.Largest() <= bitmap.size() + fuzzing::kSmallAllocation);
  }
  if (g_currentPlane == nullptr) return 0;
  // Every row was in the file.
  FUZZ_CHECK(width * rows == 0 || bitmap.size() >= (3 * width + 3) / 4 * 4 * rows);
  return 0;
}
