/*
 * Turns decoded 16-bit pictures into 8-bit RGB images, writes them as PNG through libpng's
 * simplified API, and lays out a contact sheet. ContactSheet chooses up to kMostFrames frame
 * numbers, spread evenly, when it is built. Add keeps only the frames with those numbers. Render
 * places each kept frame in a grid cell by its rank among the chosen numbers, with its number
 * drawn beneath in a 5 by 7 digit font doubled in size.
 */
#include "cli/frame_images.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/unique_fd.h"

namespace {

constexpr std::uint8_t kBackground = 0x20;
constexpr std::uint8_t kLabelInk = 0xFF;
constexpr std::size_t kGap = 4;
constexpr std::size_t kGlyphWidth = 5;
constexpr std::size_t kGlyphHeight = 7;
constexpr std::size_t kGlyphScale = 2;
// The room under each frame for its number: 7 rows times 2 plus a 4-pixel gap makes 18 pixels.
constexpr std::size_t kLabelHeight = kGlyphHeight * kGlyphScale + kGap;

// The digits 0 to 9, five columns by seven rows, the top row first and the leftmost column the
// highest of the five bits.
constexpr std::array<std::array<std::uint8_t, kGlyphHeight>, 10> kDigits = {{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},
    {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
}};

void DrawNumber(RgbImage& sheet, std::size_t number, std::size_t centreX, std::size_t top) {
  const std::string digits = std::to_string(number);
  // Each digit takes its 5 columns plus one blank column, doubled: 12 pixels.
  const std::size_t advance = (kGlyphWidth + 1) * kGlyphScale;
  // The last digit's trailing blank isn't counted, so three digits are 36 - 2 = 34 pixels wide.
  const std::size_t width = digits.size() * advance - kGlyphScale;
  // Centred on centreX, but held at the left edge when half the number is wider than centreX.
  std::size_t left = centreX > width / 2 ? centreX - width / 2 : 0;
  for (char digit : digits) {
    const auto& glyph = kDigits[static_cast<std::size_t>(digit - '0')];
    for (std::size_t y = 0; y < kGlyphHeight * kGlyphScale; ++y) {
      for (std::size_t x = 0; x < kGlyphWidth * kGlyphScale; ++x) {
        // Glyph row y / 2, and bit 4 - x / 2, so the leftmost column reads the highest of the five
        // bits.
        if ((glyph[y / kGlyphScale] >> (kGlyphWidth - 1 - x / kGlyphScale) & 1) == 0) continue;
        const std::size_t px = left + x, py = top + y;
        if (px >= sheet.width || py >= sheet.height) continue;
        std::fill_n(&sheet.pixels[(py * sheet.width + px) * 3], 3, kLabelInk);
      }
    }
    left += advance;
  }
}

}  // namespace

RgbImage ToRgbImage(const Picture& picture, std::size_t width, std::size_t height) {
  RgbImage image{width, height, std::vector<std::uint8_t>(picture.size() * 3)};
  std::uint8_t* out = image.pixels.data();
  for (const std::uint16_t colour : picture) {
    // The colour packs 5 bits of red, 6 of green and 5 of blue; each is widened to 8 bits by
    // repeating its top bits below, so red 31 gives 248 | 7 = 255 and 0 stays 0.
    const unsigned red = colour >> 11, green = colour >> 5 & 0x3F, blue = colour & 0x1F;
    *out++ = static_cast<std::uint8_t>(red << 3 | red >> 2);
    *out++ = static_cast<std::uint8_t>(green << 2 | green >> 4);
    *out++ = static_cast<std::uint8_t>(blue << 3 | blue >> 2);
  }
  return image;
}

CliStatus WritePng(int descriptor, const std::string& path, const RgbImage& image) {
  // Refuses an empty image, or one whose buffer isn't exactly width times height times 3 bytes.
  if (image.width == 0 || image.height == 0 || image.pixels.size() != image.width * image.height * 3) {
    return CliStatus::Failure("a picture of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                           " pixels can't be a PNG");
  }
  // A stream over a copy of the descriptor, so that closing it leaves the caller's open.
  const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  std::FILE* file = copy < 0 ? nullptr : fdopen(copy, "wb");
  if (file == nullptr) {
    const int error = errno;
    if (copy >= 0) close(copy);
    return CliStatus::Failure("can't write " + path + ": " + std::strerror(error));
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  const bool written = png_image_write_to_stdio(&png, file, 0, image.pixels.data(), 0, nullptr) != 0;
  const std::string pngMessage = png.message;
  png_image_free(&png);
  const bool flushed = std::fflush(file) == 0;
  // errno is taken before fclose can change it, and it is told only when libpng itself wrote the
  // image.
  const int error = errno;
  const bool closed = std::fclose(file) == 0;
  if (written && flushed && closed) return {};
  return CliStatus::Failure("can't write " + path + ": " + (written ? std::strerror(error) : pngMessage));
}

CliStatus WriteNewPng(const std::string& path, const RgbImage& image) {
  // Created here or not at all, so nobody's file is overwritten.
  const UniqueFd file(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!file.Valid()) return CliStatus::Failure("can't create " + path + ": " + std::strerror(errno));
  CliStatus written = WritePng(file.Get(), path, image);
  // A failed write removes the file it created, so no partial PNG is left.
  if (!written.Ok()) unlink(path.c_str());
  return written;
}

ContactSheet::ContactSheet(std::size_t frameCount, std::size_t frameWidth, std::size_t frameHeight)
    : frameWidth_(frameWidth), frameHeight_(frameHeight) {
  const std::size_t shown = std::min(frameCount, kMostFrames);
  for (std::size_t i = 0; i < shown; ++i) {
    // Spreads the picks from frame 1 to frameCount with rounded division: 10 frames in 4 picks
    // give 1 + (0, 3, 6, 9), which is 1, 4, 7 and 10, ascending.
    wanted_.push_back(shown == 1 ? 1 : 1 + (i * (frameCount - 1) + (shown - 1) / 2) / (shown - 1));
  }
}

bool ContactSheet::Wants(std::size_t number) const {
  // wanted_ is ascending as the constructor builds it, which binary_search needs.
  return std::binary_search(wanted_.begin(), wanted_.end(), number);
}

void ContactSheet::Add(std::size_t number, const RgbImage& frame) {
  if (Wants(number)) frames_.emplace_back(number, frame);
}

RgbImage ContactSheet::Render() const {
  // At most kColumns columns, and at least one even when no frame is wanted.
  const std::size_t columns = std::min(kColumns, std::max<std::size_t>(wanted_.size(), 1));
  // Rows round up: 7 frames in 4 columns take 2 rows.
  const std::size_t rows = (wanted_.size() + columns - 1) / columns;
  const std::size_t cellWidth = frameWidth_ + kGap, cellHeight = frameHeight_ + kLabelHeight + kGap;
  RgbImage sheet{columns * cellWidth + kGap, rows * cellHeight + kGap, {}};
  sheet.pixels.assign(sheet.width * sheet.height * 3, kBackground);
  for (const auto& [number, frame] : frames_) {
    const auto place =
        static_cast<std::size_t>(std::lower_bound(wanted_.begin(), wanted_.end(), number) - wanted_.begin());
    const std::size_t left = kGap + place % columns * cellWidth, top = kGap + place / columns * cellHeight;
    for (std::size_t y = 0; y < frameHeight_; ++y) {
      // Each row is copied whole, which needs each added frame to be frameWidth_ by frameHeight_.
      std::copy_n(&frame.pixels[y * frameWidth_ * 3], frameWidth_ * 3,
                  &sheet.pixels[((top + y) * sheet.width + left) * 3]);
    }
    // The number is centred under its frame, half a gap below it.
    DrawNumber(sheet, number, left + frameWidth_ / 2, top + frameHeight_ + kGap / 2);
  }
  return sheet;
}
