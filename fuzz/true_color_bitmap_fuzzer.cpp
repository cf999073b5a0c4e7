// The 24-bit bitmap reader alone. Input: the frame size that the 256-colour bitmap gave (width and
// height, 4 bytes each, little-endian), then the file.

#include "codec/bitmap_input.h"
#include "protocol/frame_chunk.h"
#include "support/fuzz_support.h"

namespace {

std::int32_t Int32At(const std::uint8_t* at) {
  return static_cast<std::int32_t>(at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  // Only sizes that the 256-colour reader lets through ever reach this one.
  const std::int32_t frameWidth = Int32At(data);
  const std::int32_t frameHeight = Int32At(data + 4);
  const std::size_t width = static_cast<std::size_t>(frameWidth);
  const std::size_t rows = static_cast<std::size_t>(frameHeight);
  if (frameWidth < 0 || frameHeight < 0 || (rows != 0 && width > kLargestFramePixels / rows)) return 0;

  const fuzzing::Bytes bitmap(data + 8, size - 8);
  std::vector<std::uint16_t> plane;
  BitmapFault fault;
  {
    const fuzzing::AllocationWatch watch;
    fault = ReadTrueColorPlane(bitmap, frameWidth, frameHeight, plane);
    // The plane of 2 bytes a pixel, sized only once the file is known to hold its rows of 3.
    FUZZ_CHECK(watch.Largest() <= bitmap.size() + fuzzing::kSmallAllocation);
  }
  if (fault != BitmapFault::kNone) {
    FUZZ_CHECK(plane.empty());
    return 0;
  }
  FUZZ_CHECK(plane.size() == width * rows);
  // Every row was in the file.
  FUZZ_CHECK(width * rows == 0 || bitmap.size() >= (3 * width + 3) / 4 * 4 * rows);
  return 0;
}
