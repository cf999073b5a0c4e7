/*
 * Builds complete uncompressed bitmap files in memory from decoded pictures. One template writes
 * the headers, sizes the file and fills a zeroed pixel area by calling a per-format row copier for
 * each picture row, top row first, at its bottom-up place in the file. The 8-bit form then fills
 * in its palette; the 24-bit form copies its pixels as they are.
 */
#include "support/bmp_writer.h"

#include "protocol/bitmap_layout.h"
#include "platform/little_endian.h"

#include <cstring>

namespace tools {

namespace {

using namespace bitmap_layout;

// A file of the headers, `paletteEntries` zero entries and zero rows of `bitCount` × `width` bits each,
// padded; `copyRow(row, into)` then fills each picture row, top row first.
template <typename CopyRow>
std::vector<std::uint8_t> Bitmap(int width, int height, std::uint16_t bitCount, std::size_t paletteEntries,
                                 CopyRow copyRow) {
  // Each stored row is padded to a multiple of 4 bytes: a 24-bit row 10 pixels wide takes 32
  // bytes, and its last 2 stay zero.
  const std::size_t stride = RowStride(bitCount, width);
  const std::size_t pixelOffset = kPaletteAt + paletteEntries * kPaletteEntryBytes;
  const std::size_t imageSize = stride * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> file(pixelOffset + imageSize);
  file[kMagicAt] = 'B';
  file[kMagicAt + 1] = 'M';
  WriteLittleEndian32(file.data() + kFileSizeAt, static_cast<std::uint32_t>(file.size()));
  WriteLittleEndian32(file.data() + kPixelOffsetAt, static_cast<std::uint32_t>(pixelOffset));
  WriteLittleEndian32(file.data() + kInfoSizeAt, kInfoHeaderSize);
  WriteLittleEndian32(file.data() + kWidthAt, static_cast<std::uint32_t>(width));
  // A positive height: the rows are stored bottom row first.
  WriteLittleEndian32(file.data() + kHeightAt, static_cast<std::uint32_t>(height));
  WriteLittleEndian16(file.data() + kPlanesAt, 1);
  WriteLittleEndian16(file.data() + kBitCountAt, bitCount);
  WriteLittleEndian32(file.data() + kCompressionAt, kUncompressed);
  WriteLittleEndian32(file.data() + kImageSizeAt, static_cast<std::uint32_t>(imageSize));
  WriteLittleEndian32(file.data() + kColoursUsedAt, static_cast<std::uint32_t>(paletteEntries));
  for (int row = 0; row < height; ++row) {
    // Picture row 0 goes into the last stored row: with height 3 it lands at offset pixelOffset +
    // stride × 2.
    copyRow(row, file.data() + pixelOffset + stride * static_cast<std::size_t>(height - 1 - row));
  }
  return file;
}

}  // namespace

std::vector<std::uint8_t> IndexedBitmap(const IndexedPicture& picture) {
  const auto width = static_cast<std::size_t>(picture.width);
  std::vector<std::uint8_t> file =
      Bitmap(picture.width, picture.height, 8, kPaletteSize, [&](int row, std::uint8_t* into) {
        // The indices are read as `width` bytes per row with no gaps; only `width` bytes are
        // copied, so the row's padding stays zero.
        std::memcpy(into, picture.indices.data() + width * static_cast<std::size_t>(row), width);
      });
  // The palette goes in after Bitmap, which leaves its entries zero; each entry is stored blue,
  // green, red, and its fourth byte stays zero.
  for (std::size_t i = 0; i < kPaletteSize; ++i) {
    std::uint8_t* entry = file.data() + kPaletteAt + i * kPaletteEntryBytes;
    entry[0] = picture.palette[i].blue;
    entry[1] = picture.palette[i].green;
    entry[2] = picture.palette[i].red;
  }
  return file;
}

std::vector<std::uint8_t> TrueColorBitmap(const TrueColorPicture& picture) {
  const auto width = static_cast<std::size_t>(picture.width);
  return Bitmap(picture.width, picture.height, 24, 0, [&](int row, std::uint8_t* into) {
    std::memcpy(into, picture.pixels.data() + width * static_cast<std::size_t>(row), width * sizeof(Bgr));
  });
}

}  // namespace tools
