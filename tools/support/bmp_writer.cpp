#include "support/bmp_writer.h"

#include <cstring>

namespace tools {

namespace {

// The file header.
constexpr std::size_t kMagicAt = 0;
constexpr std::size_t kFileSizeAt = 2;
constexpr std::size_t kPixelOffsetAt = 10;
constexpr std::size_t kFileHeaderSize = 14;
// The info header (BITMAPINFOHEADER); the fields not set here stay 0: no resolution is known, and
// 0 important colours means all of them.
constexpr std::size_t kInfoSizeAt = 14;
constexpr std::size_t kWidthAt = 18;
constexpr std::size_t kHeightAt = 22;
constexpr std::size_t kPlanesAt = 26;
constexpr std::size_t kBitCountAt = 28;
constexpr std::size_t kCompressionAt = 30;
constexpr std::size_t kImageSizeAt = 34;
constexpr std::size_t kColoursUsedAt = 46;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::size_t kPaletteAt = kFileHeaderSize + kInfoHeaderSize;
constexpr std::size_t kPaletteEntryBytes = 4;  // blue, green, red, unused
constexpr std::uint32_t kUncompressed = 0;

void Put16(std::vector<std::uint8_t>& file, std::size_t at, std::uint16_t value) {
  file[at] = static_cast<std::uint8_t>(value);
  file[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A file of the headers, `paletteEntries` zero entries and zero rows of `rowBytes` pixel bytes each,
// padded; `copyRow(row, into)` then fills each picture row, top row first.
template <typename CopyRow>
std::vector<std::uint8_t> Bitmap(int width, int height, std::uint16_t bitCount, std::size_t paletteEntries,
                                 std::size_t rowBytes, CopyRow copyRow) {
  const std::size_t stride = (rowBytes + 3) / 4 * 4;
  const std::size_t pixelOffset = kPaletteAt + paletteEntries * kPaletteEntryBytes;
  const std::size_t imageSize = stride * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> file(pixelOffset + imageSize);
  file[kMagicAt] = 'B';
  file[kMagicAt + 1] = 'M';
  Put32(file, kFileSizeAt, static_cast<std::uint32_t>(file.size()));
  Put32(file, kPixelOffsetAt, static_cast<std::uint32_t>(pixelOffset));
  Put32(file, kInfoSizeAt, kInfoHeaderSize);
  Put32(file, kWidthAt, static_cast<std::uint32_t>(width));
  // A positive height: the rows are stored bottom row first.
  Put32(file, kHeightAt, static_cast<std::uint32_t>(height));
  Put16(file, kPlanesAt, 1);
  Put16(file, kBitCountAt, bitCount);
  Put32(file, kCompressionAt, kUncompressed);
  Put32(file, kImageSizeAt, static_cast<std::uint32_t>(imageSize));
  Put32(file, kColoursUsedAt, static_cast<std::uint32_t>(paletteEntries));
  for (int row = 0; row < height; ++row) {
    copyRow(row, file.data() + pixelOffset + stride * static_cast<std::size_t>(height - 1 - row));
  }
  return file;
}

}  // namespace

std::vector<std::uint8_t> IndexedBitmap(const IndexedPicture& picture) {
  const auto width = static_cast<std::size_t>(picture.width);
  std::vector<std::uint8_t> file =
      Bitmap(picture.width, picture.height, 8, kPaletteSize, width, [&](int row, std::uint8_t* into) {
        std::memcpy(into, picture.indices.data() + width * static_cast<std::size_t>(row), width);
      });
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
  return Bitmap(picture.width, picture.height, 24, 0, width * sizeof(Bgr), [&](int row, std::uint8_t* into) {
    std::memcpy(into, picture.pixels.data() + width * static_cast<std::size_t>(row), width * sizeof(Bgr));
  });
}

}  // namespace tools
