/*
 * Turns a frame's BMP bytes into the planes the coder takes. ReadBitmapHeader tests the headers in
 * a fixed order and gives the first fault. HoldsRows then checks that the rows lie within the
 * bytes, and only after that is memory allocated and ForEachRow copies the rows into a plane that
 * is top row first. Each public reader builds into a local and moves it into the caller's output
 * only on success, so a fault leaves that output untouched. ReadFrameBitmaps reads the 24-bit
 * bitmap only after the palette bitmap was read, and sizes it against it.
 */
#include "codec/bitmap_input.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "platform/little_endian.h"
#include "protocol/bitmap_layout.h"

namespace {

// The smaller OS/2 info headers lay the fields out differently and are refused.
using namespace bitmap_layout;

struct BitmapHeader {
  std::uint32_t pixelOffset = 0;
  std::uint32_t infoSize = 0;
  std::int32_t width = 0;
  std::int32_t rows = 0;
  // A negative height in the file means the rows are stored top row first.
  bool topDown = false;
};

// Reads and tests the file header and the info header; the first fault found is the answer.
BitmapFault ReadBitmapHeader(std::span<const std::uint8_t> bitmap, std::uint16_t wantedBitCount, BitmapHeader& header) {
  // Each test needs only the bytes the tests before it have made sure of.
  if (bitmap.size() < 2 || bitmap[0] != 'B' || bitmap[1] != 'M') return BitmapFault::kNotABitmap;
  if (bitmap.size() < kInfoSizeAt + 4) return BitmapFault::kTruncated;
  header.infoSize = ReadLittleEndian32(&bitmap[kInfoSizeAt]);
  // Tested before the length check below, so a short OS/2 header is reported as unsupported, not
  // as truncated.
  if (header.infoSize < kInfoHeaderSize) return BitmapFault::kUnsupportedHeader;
  // From here on, every fixed info-header field lies within the bytes.
  if (bitmap.size() < kFileHeaderSize + kInfoHeaderSize) return BitmapFault::kTruncated;
  if (ReadLittleEndian32(&bitmap[kCompressionAt]) != kUncompressed) return BitmapFault::kCompressed;
  if (ReadLittleEndian16(&bitmap[kBitCountAt]) != wantedBitCount) return BitmapFault::kWrongBitCount;
  const auto width = static_cast<std::int32_t>(ReadLittleEndian32(&bitmap[kWidthAt]));
  const auto height = static_cast<std::int32_t>(ReadLittleEndian32(&bitmap[kHeightAt]));
  if (width < 0) return BitmapFault::kNegativeWidth;
  // Taken in 64 bits because a height of -2^31 has no 32-bit absolute value; as 2^31 it exceeds
  // the largest count and is refused.
  const std::int64_t rows = std::abs(static_cast<std::int64_t>(height));
  constexpr std::int64_t kLargestCount = std::numeric_limits<std::int32_t>::max();
  // The product is 64-bit and cannot overflow with both factors at most 2^31-1. For example, 65536
  // × 65536 = 2^32 is kTooLarge.
  if (rows > kLargestCount || width * rows > kLargestCount) return BitmapFault::kTooLarge;
  // Not tested here; HoldsRows tests it against the bitmap's size.
  header.pixelOffset = ReadLittleEndian32(&bitmap[kPixelOffsetAt]);
  header.width = width;
  header.rows = static_cast<std::int32_t>(rows);
  header.topDown = height < 0;
  return BitmapFault::kNone;
}

// Whether the bitmap holds every row the header counts from the pixel data offset on. A bitmap of
// no pixels has no rows to hold.
bool HoldsRows(std::span<const std::uint8_t> bitmap, const BitmapHeader& header, std::size_t stride) {
  // Computed in 64 bits. With no width or no rows the product is 0, and the pixel offset is not
  // looked at.
  const std::uint64_t rowBytes = std::uint64_t{stride} * static_cast<std::uint64_t>(header.rows);
  if (rowBytes == 0) return true;
  // The offset is compared first so that the subtraction cannot wrap.
  return header.pixelOffset <= bitmap.size() && rowBytes <= bitmap.size() - header.pixelOffset;
}

// Hands each row to storeRow(planeRow, fileRow), with the plane's rows top first.
template <typename StoreRow>
void ForEachRow(std::span<const std::uint8_t> bitmap, const BitmapHeader& header, std::size_t stride, StoreRow storeRow) {
  // A row of no pixels has no bytes: however many rows the header counts, there is nothing to read.
  if (header.rows == 0 || stride == 0) return;
  const std::uint8_t* row = bitmap.data() + header.pixelOffset;
  for (std::int32_t r = 0; r < header.rows; ++r, row += stride) {
    // A bottom-up file's first row becomes the plane's last: with 120 rows, file row 0 goes to
    // plane row 119.
    storeRow(header.topDown ? r : header.rows - 1 - r, row);
  }
}

// Reads 256 entries starting right after the info header, whatever size that header has. The
// buffer is zeroed, so entries past the end of the file are black. Each entry's bytes are blue,
// green, red, and each is stored as RGB565 low byte first.
void ReadPalette(std::span<const std::uint8_t> bitmap, const BitmapHeader& header, std::vector<std::uint8_t>& palette) {
  const std::size_t start = kFileHeaderSize + header.infoSize;
  std::uint8_t entries[kPaletteEntries * kPaletteEntryBytes] = {};
  // When the palette would start at or past the end, nothing is copied and all entries are black.
  if (start < bitmap.size()) {
    std::memcpy(entries, bitmap.data() + start, std::min(sizeof entries, bitmap.size() - start));
  }
  palette.resize(kPaletteBytes);
  for (std::size_t i = 0; i < kPaletteEntries; ++i) {
    const std::uint8_t* entry = entries + i * kPaletteEntryBytes;
    WriteLittleEndian16(&palette[2 * i], ToRgb565(entry[2], entry[1], entry[0]));
  }
}

}  // namespace

BitmapFault ReadIndexedFrame(std::span<const std::uint8_t> bitmap, IndexedFrame& frame) {
  BitmapHeader header;
  if (const BitmapFault fault = ReadBitmapHeader(bitmap, 8, header); fault != BitmapFault::kNone) return fault;
  const std::size_t pixels = static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.rows);
  // Tested before any allocation, so an oversized frame never reaches resize.
  if (pixels > kLargestFramePixels) return BitmapFault::kTooLargeForChunk;
  const std::size_t stride = RowStride(8, header.width);
  if (!HoldsRows(bitmap, header, stride)) return BitmapFault::kTruncated;
  IndexedFrame read;
  // An allocation failure becomes a fault instead of an exception.
  try {
    read.indices.resize(pixels);
    ReadPalette(bitmap, header, read.palette);
  } catch (const std::bad_alloc&) {
    return BitmapFault::kOutOfMemory;
  }
  const auto width = static_cast<std::size_t>(header.width);
  ForEachRow(bitmap, header, stride, [&](std::int32_t planeRow, const std::uint8_t* fileRow) {
    // Only `width` bytes of each row are copied, so a row's pad bytes up to the stride are
    // dropped.
    std::memcpy(read.indices.data() + static_cast<std::size_t>(planeRow) * width, fileRow, width);
  });
  read.width = header.width;
  read.height = header.rows;
  frame = std::move(read);
  return BitmapFault::kNone;
}

BitmapFault ReadTrueColorPlane(std::span<const std::uint8_t> bitmap, std::int32_t width, std::int32_t height,
                               std::vector<std::uint16_t>& plane) {
  BitmapHeader header;
  if (const BitmapFault fault = ReadBitmapHeader(bitmap, 24, header); fault != BitmapFault::kNone) return fault;
  // Compared with rows, which is never negative, so the two bitmaps may store their rows in
  // opposite orders.
  if (header.width != width || header.rows != height) return BitmapFault::kSizeMismatch;
  const std::size_t stride = RowStride(24, header.width);
  if (!HoldsRows(bitmap, header, stride)) return BitmapFault::kTruncated;
  const auto columns = static_cast<std::size_t>(header.width);
  std::vector<std::uint16_t> read;
  try {
    read.resize(columns * static_cast<std::size_t>(header.rows));
  } catch (const std::bad_alloc&) {
    return BitmapFault::kOutOfMemory;
  }
  ForEachRow(bitmap, header, stride, [&](std::int32_t planeRow, const std::uint8_t* fileRow) {
    std::uint16_t* out = read.data() + static_cast<std::size_t>(planeRow) * columns;
    // Each file pixel is three bytes, blue, green, red; the pad after the last column is never
    // read.
    for (std::size_t x = 0; x < columns; ++x, fileRow += 3) out[x] = ToRgb565(fileRow[2], fileRow[1], fileRow[0]);
  });
  plane = std::move(read);
  return BitmapFault::kNone;
}

FrameFaults ReadFrameBitmaps(std::span<const std::uint8_t> paletteBitmap,
                             std::optional<std::span<const std::uint8_t>> trueColorBitmap, FramePlanes& frame) {
  FrameFaults faults;
  FramePlanes read;
  faults.palette = ReadIndexedFrame(paletteBitmap, read.indexed);
  // The 24-bit bitmap is read only once the palette bitmap is good, since it is sized against it.
  // If the palette fails, trueColor stays kNone.
  if (faults.palette == BitmapFault::kNone && trueColorBitmap) {
    faults.trueColor =
        ReadTrueColorPlane(*trueColorBitmap, read.indexed.width, read.indexed.height, read.trueColours.emplace());
  }
  // `frame` is replaced only when both bitmaps were read.
  if (!faults.Any()) frame = std::move(read);
  return faults;
}
