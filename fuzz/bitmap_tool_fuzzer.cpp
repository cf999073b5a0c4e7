// djpeg.exe's input: a JPEG decoded, quantised for RGB565 and written as the frame's two bitmaps,
// which the converter's own bitmap readers must then take. Input: the JPEG file.

#include <algorithm>

#include "codec/bitmap_input.h"
#include "protocol/frame_chunk.h"
#include "support/bmp_writer.h"
#include "support/fuzz_support.h"
#include "support/jpeg_decoder.h"
#include "support/rgb565_quantizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzzing::InputFilePath({data, size});
  tools::TrueColorPicture picture;
  std::string error;
  bool decoded = false;
  {
    const fuzzing::AllocationWatch watch;
    decoded = tools::DecodeJpeg(path, picture, error);
    // However large a size the header claims, no more than a frame's picture is made.
    FUZZ_CHECK(watch.Largest() <= 3 * kLargestFramePixels + fuzzing::kSmallAllocation);
  }
  // Either a picture or the reason there is none.
  FUZZ_CHECK(decoded == error.empty());
  if (!decoded) return 0;
  const auto pixels = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
  FUZZ_CHECK(picture.width > 0 && picture.height > 0 && pixels <= kLargestFramePixels);
  FUZZ_CHECK(picture.pixels.size() == pixels);

  const tools::IndexedPicture indexed = tools::QuantizeForRgb565(picture);
  FUZZ_CHECK(indexed.width == picture.width && indexed.height == picture.height && indexed.indices.size() == pixels);
  // Every entry is an RGB565 colour as the player shows it, so that the codec's step loses nothing.
  for (const tools::Bgr& entry : indexed.palette) {
    FUZZ_CHECK(tools::ShownColour(ToRgb565(entry.red, entry.green, entry.blue)) == entry);
  }

  // The two bitmaps as the tool writes them, read back by the converter as a frame.
  const std::vector<std::uint8_t> indexedFile = tools::IndexedBitmap(indexed);
  const std::vector<std::uint8_t> trueColorFile = tools::TrueColorBitmap(picture);
  FramePlanes frame;
  FUZZ_CHECK(!ReadFrameBitmaps(indexedFile, std::span<const std::uint8_t>(trueColorFile), frame).Any());
  FUZZ_CHECK(frame.indexed.width == picture.width && frame.indexed.height == picture.height);
  FUZZ_CHECK(frame.trueColours->size() == pixels);
  FUZZ_CHECK(std::equal(indexed.indices.begin(), indexed.indices.end(), frame.indexed.indices.begin()));
  return 0;
}
