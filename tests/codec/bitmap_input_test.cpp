/*
 * Checks how Encode, through ReadFrameBitmaps and the frame coder, turns a frame's 256-colour and
 * 24-bit bitmaps into an index plane, an RGB565 palette and an RGB565 true-colour plane. Bitmaps
 * come from BuildBitmap over a BitmapLayout. They are spoilt by writing header fields at their
 * standard BMP offsets: 10 pixel offset, 14 info header size, 18 width, 22 height, 28 bit count
 * and 30 compression. Frames that are read are compared with the layout's own pixels. Refused
 * frames must print the expected console text and leave frame, planes and output as the last coded
 * frame left them. The last test pins the size of the longest chunk one frame can produce.
 */
#include <gtest/gtest.h>

#include <functional>

#include "codec/bitmap_input.h"
#include "codec_fixture.h"
#include "texts/reader_text.h"

namespace codec_testing {
namespace {

// Writes `value` little-endian into the four bytes from `at`; vector::at throws std::out_of_range
// rather than writing past the end of a cut file.
void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// Width 5: each 8-bit row has three pad bytes, each 24-bit row one.
BitmapLayout FiveByThree(std::uint16_t bitCount, bool topDown) {
  // Fifteen pixels, each with its own index and colour, so a row read in the wrong order or across
  // padding changes the plane.
  BitmapLayout layout{.width = 5, .height = 3, .topDown = topDown, .bitCount = bitCount};
  for (std::uint8_t i = 0; i < 15; ++i) {
    layout.indices.push_back(static_cast<std::uint8_t>(10 + i));
    layout.colours.push_back({static_cast<std::uint8_t>(8 * i), static_cast<std::uint8_t>(4 * i),
                              static_cast<std::uint8_t>(255 - 8 * i)});
  }
  // Only the 8-bit layout gets a palette, of 256 identical entries; tests using it compare
  // indices, so the colour does not matter there.
  if (bitCount == 8) layout.palette.assign(256, Bgr{0x10, 0x20, 0x30});
  return layout;
}

using BitmapInputTest = CodecTest;

TEST_F(BitmapInputTest, ConvertsPaletteEntriesAndTrueColoursToRgb565) {
  struct Case {
    Bgr channels;
    std::uint16_t expected;
  };
  // Bgr lists blue, green, red: {0x12, 0x34, 0x56} is red 0x56, green 0x34, blue 0x12, and (0x56
  // >> 3) << 11 | (0x34 >> 2) << 5 | 0x12 >> 3 = 0x5000 | 0x1A0 | 0x2 = 0x51A2.
  for (const Case c : {Case{{0x12, 0x34, 0x56}, 0x51A2}, Case{{0xFF, 0xFF, 0xFF}, 0xFFFF},
                       Case{{0x00, 0x00, 0xFF}, 0xF800}, Case{{0xFF, 0x00, 0x00}, 0x001F}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.expected);
    BitmapLayout indexed{.width = 1, .height = 1, .palette = {c.channels}, .indices = {0}};
    // Pads the palette to 256 entries, the count the reader takes from behind the info header.
    indexed.palette.resize(256, Bgr{});
    const BitmapLayout trueColor{.width = 1, .height = 1, .bitCount = 24, .colours = {c.channels}};
    // The same channels go in as palette entry 0 and as the lone 24-bit pixel, so both conversions
    // must give the same value.
    ASSERT_TRUE(Encode(BuildBitmap(indexed), BuildBitmap(trueColor)));
    EXPECT_EQ(PaletteEntry(0), c.expected);
    EXPECT_EQ(CurrentPlane(), std::vector<std::uint16_t>{c.expected});
  }
}

TEST_F(BitmapInputTest, PlanesReadTopRowFirstWithoutPadding) {
  // Every pairing of bottom-up and top-down storage for the two bitmaps; the planes must come out
  // the same in each.
  for (const bool indexedTopDown : {false, true}) {
    for (const bool trueColorTopDown : {false, true}) {
      SCOPED_TRACE(testing::Message() << "top-down: " << indexedTopDown << " " << trueColorTopDown);
      const BitmapLayout indexed = FiveByThree(8, indexedTopDown);
      const BitmapLayout trueColor = FiveByThree(24, trueColorTopDown);
      ASSERT_TRUE(Encode(BuildBitmap(indexed), BuildBitmap(trueColor)));
      EXPECT_EQ(FrameWidth(), 5);
      EXPECT_EQ(FrameHeight(), 3);
      // Both planes must match the layout order exactly, so no pad byte may be taken as a pixel,
      // whatever the storage direction.
      EXPECT_EQ(IndexPlane(), indexed.indices);
      std::vector<std::uint16_t> expected;
      for (const Bgr& colour : trueColor.colours) expected.push_back(ToRgb565(colour.red, colour.green, colour.blue));
      EXPECT_EQ(CurrentPlane(), expected);
    }
  }
}

TEST_F(BitmapInputTest, PaletteSitsBehindWhicheverInfoHeader) {
  // 40, 108 and 124 bytes are the Windows info header and its two longer successors; the palette
  // starts at 14 plus that size.
  for (const std::uint32_t infoSize : {40u, 108u, 124u}) {
    SCOPED_TRACE(infoSize);
    BitmapLayout indexed = FiveByThree(8, false);
    indexed.infoSize = infoSize;
    // i * 0x0101 gives 256 distinct RGB565 values, up to 0xFFFF at i = 255, so a palette read from
    // the wrong offset or converted with loss shows in at least one entry.
    for (std::size_t i = 0; i < 256; ++i) indexed.palette[i] = FromRgb565(static_cast<std::uint16_t>(i * 0x0101));
    BitmapLayout trueColor = FiveByThree(24, false);
    trueColor.infoSize = infoSize;
    ASSERT_TRUE(Encode(BuildBitmap(indexed), BuildBitmap(trueColor)));
    for (std::size_t i = 0; i < 256; ++i) ASSERT_EQ(PaletteEntry(i), i * 0x0101) << i;
    EXPECT_EQ(IndexPlane(), indexed.indices);
    EXPECT_FALSE(CurrentPlane().empty());
  }
}

TEST_F(BitmapInputTest, SmallPaletteStillGives256Entries) {
  // Four entries; the 256 read from behind the header run on into the pixel rows, then past the file's
  // end. Only the first four are ever selected.
  const BitmapLayout indexed{.width = 4,
                             .height = 2,
                             .palette = {FromRgb565(0xF800), FromRgb565(0x07E0), FromRgb565(0x001F), FromRgb565(0xFFFF)},
                             .indices = {0, 1, 2, 3, 3, 2, 1, 0}};
  // No 24-bit bitmap: only the index plane and palette are read.
  ASSERT_TRUE(Encode(BuildBitmap(indexed), std::nullopt));
  EXPECT_EQ(PaletteEntry(0), 0xF800);
  EXPECT_EQ(PaletteEntry(1), 0x07E0);
  EXPECT_EQ(PaletteEntry(2), 0x001F);
  EXPECT_EQ(PaletteEntry(3), 0xFFFF);
  // Palette entries are four bytes, blue, green, red and a fourth byte: the bottom row 3 2 1 0
  // gives blue 3, green 2, red 1, and the top row 0 1 2 3 then gives entry 5 as blue 0, green 1,
  // red 2.
  EXPECT_EQ(PaletteEntry(4), ToRgb565(1, 2, 3));  // the bottom row, stored first: indices 3 2 1 0
  EXPECT_EQ(PaletteEntry(5), ToRgb565(2, 1, 0));
  // Whatever lies beyond the file's last byte comes back as zero.
  for (std::size_t i = 6; i < 256; ++i) ASSERT_EQ(PaletteEntry(i), 0) << i;
  EXPECT_EQ(IndexPlane(), indexed.indices);
}

// One spoilt 256-colour bitmap: `name` labels the instance, `spoil` edits the bytes of a valid
// FiveByThree(8, false) file in place, and `message` is the console text the refusal must print.
struct Refusal {
  const char* name;
  std::function<void(std::vector<std::uint8_t>& indexed)> spoil;
  const char* message;
};

// Lets googletest print a parameter by its name rather than by its raw bytes.
void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.name; }

// A frame whose bitmaps are refused is not coded: what was read and what the coder compares with
// stay those of the last frame coded.
class RefusalTest : public CodecTest {
 protected:
  // Codes the valid pair twice before the refused one, so the current and the previous plane both
  // hold a frame and any change to either is visible.
  void ExpectRefused(const std::vector<std::uint8_t>& indexed, const std::vector<std::uint8_t>& trueColor,
                     const char* message) {
    const std::vector<std::uint8_t> wholeIndexed = BuildBitmap(FiveByThree(8, false));
    const std::vector<std::uint8_t> wholeTrueColor = BuildBitmap(FiveByThree(24, false));
    ASSERT_TRUE(Encode(wholeIndexed, wholeTrueColor));
    ASSERT_TRUE(Encode(wholeIndexed, wholeTrueColor));
    // Copies taken now, since the members they come from are the ones the refused frame must not
    // touch.
    const IndexedFrame frame = frame_;
    const std::vector<std::uint16_t> current = CurrentPlane();
    const std::vector<std::uint16_t> previous = PreviousPlane();
    // Drains the output so far, so the empty check below sees only what the refused frame adds.
    NewOutput();

    EXPECT_FALSE(Encode(indexed, trueColor));
    EXPECT_EQ(ConsoleText(), message);
    EXPECT_TRUE(NewOutput().empty());
    EXPECT_EQ(FrameWidth(), 5);
    EXPECT_EQ(FrameHeight(), 3);
    EXPECT_EQ(frame_.indices, frame.indices);
    EXPECT_EQ(frame_.palette, frame.palette);
    EXPECT_EQ(CurrentPlane(), current);
    EXPECT_EQ(PreviousPlane(), previous);
  }
};

class IndexedRefusalTest : public RefusalTest, public testing::WithParamInterface<Refusal> {};

TEST_P(IndexedRefusalTest, RefusesAndChangesNothing) {
  std::vector<std::uint8_t> spoilt = BuildBitmap(FiveByThree(8, false));
  GetParam().spoil(spoilt);
  ExpectRefused(spoilt, BuildBitmap(FiveByThree(24, false)), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Bitmaps, IndexedRefusalTest,
    testing::Values(
        Refusal{"NotABitmap", [](auto& b) { b[0] = 'P'; }, "file type error!"},
        Refusal{"Empty", [](auto& b) { b.clear(); }, "file type error!"},
        Refusal{"RunLengthCoded", [](auto& b) { Put32(b, 30, 1); }, "暂不支持该类型位图\n"},
        Refusal{"BitFields", [](auto& b) { Put32(b, 30, 3); }, "暂不支持该类型位图\n"},
        Refusal{"TwentyFourBits", [](auto& b) { b[28] = 24; }, "Not 256 color"},
        Refusal{"FourBits", [](auto& b) { b[28] = 4; }, "Not 256 color"},
        Refusal{"Os2Header", [](auto& b) { Put32(b, 14, 12); }, "Bitmap header type is not supported!\n"},
        Refusal{"NegativeWidth", [](auto& b) { Put32(b, 18, static_cast<std::uint32_t>(-5)); },
                "Bitmap width is negative!\n"},
        Refusal{"SizeOverflows",
                [](auto& b) {
                  // 0x10000 × 0x10000 is 2^32, which wraps to zero in 32-bit arithmetic; the
                  // reader must still call it too large.
                  Put32(b, 18, 0x10000);
                  Put32(b, 22, 0x10000);
                },
                "Bitmap size is too large!\n"},
        Refusal{"HeightOverflows", [](auto& b) { Put32(b, 22, 0x80000000u); }, "Bitmap size is too large!\n"},
        Refusal{"TooLargeForARecord",
                [](auto& b) {
                  // 1047549 × 1 is one pixel more than the 1047548 that
                  // LargestFrameCodesTheLongestChunk fits into a chunk of 2^20 − 1 bytes.
                  Put32(b, 18, 1047549);
                  Put32(b, 22, 1);
                },
                "Bitmap is too large for a frame record!\n"},
        Refusal{"FileHeaderCut", [](auto& b) { b.resize(9); }, "Bitmap file is truncated!\n"},
        Refusal{"InfoHeaderCut", [](auto& b) { b.resize(40); }, "Bitmap file is truncated!\n"},
        Refusal{"LastRowCut", [](auto& b) { b.resize(b.size() - 1); }, "Bitmap file is truncated!\n"},
        Refusal{"PixelOffsetPastTheEnd", [](auto& b) { Put32(b, 10, 0xFFFFFF00u); }, "Bitmap file is truncated!\n"}),
    [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

TEST_F(BitmapInputTest, MissingTrueColorBitmapLeavesNoCurrentPlane) {
  const BitmapLayout indexed = FiveByThree(8, false);
  ASSERT_TRUE(Encode(BuildBitmap(indexed), BuildBitmap(FiveByThree(24, false))));
  // A frame whose 24-bit bitmap is absent is still coded and prints nothing; the coder then keeps
  // no current plane, while the previous one still holds the first frame's.
  ASSERT_TRUE(Encode(BuildBitmap(indexed), std::nullopt));
  EXPECT_EQ(ConsoleText(), "");
  EXPECT_TRUE(CurrentPlane().empty());
  EXPECT_FALSE(PreviousPlane().empty());
  EXPECT_EQ(IndexPlane(), indexed.indices);
}

// `bitmap` builds the whole 24-bit file, because one case supplies a valid 8-bit file instead of a
// spoilt 24-bit one.
struct TrueColorRefusal {
  const char* name;
  std::function<std::vector<std::uint8_t>()> bitmap;
  const char* message;
};

void PrintTo(const TrueColorRefusal& refusal, std::ostream* os) { *os << refusal.name; }

class TrueColorRefusalTest : public RefusalTest, public testing::WithParamInterface<TrueColorRefusal> {};

TEST_P(TrueColorRefusalTest, RefusesAndChangesNothing) {
  // The 256-colour bitmap stays valid, so only the 24-bit one can cause the refusal.
  ExpectRefused(BuildBitmap(FiveByThree(8, false)), GetParam().bitmap(), GetParam().message);
}

// Builds the valid 5 × 3 24-bit bitmap and applies `spoil` to its bytes.
std::vector<std::uint8_t> SpoiltTrueColor(const std::function<void(std::vector<std::uint8_t>&)>& spoil) {
  std::vector<std::uint8_t> bytes = BuildBitmap(FiveByThree(24, false));
  spoil(bytes);
  return bytes;
}

// The 24-bit bitmap must match the 256-colour one's 5 × 3 size, which OtherWidth and OtherHeight
// break by writing 4 at offsets 18 and 22.
INSTANTIATE_TEST_SUITE_P(
    Bitmaps, TrueColorRefusalTest,
    testing::Values(
        TrueColorRefusal{"NotABitmap", [] { return SpoiltTrueColor([](auto& b) { b[1] = 'A'; }); }, "file type error!"},
        TrueColorRefusal{"RunLengthCoded", [] { return SpoiltTrueColor([](auto& b) { Put32(b, 30, 2); }); },
                         "暂不支持该类型位图\n"},
        TrueColorRefusal{"EightBits", [] { return BuildBitmap(FiveByThree(8, false)); }, "Not 24 color"},
        TrueColorRefusal{"OtherWidth", [] { return SpoiltTrueColor([](auto& b) { Put32(b, 18, 4); }); },
                         "24-bit bitmap size differs from the 256 color bitmap!\n"},
        TrueColorRefusal{"OtherHeight", [] { return SpoiltTrueColor([](auto& b) { Put32(b, 22, 4); }); },
                         "24-bit bitmap size differs from the 256 color bitmap!\n"},
        TrueColorRefusal{"LastRowCut", [] { return SpoiltTrueColor([](auto& b) { b.pop_back(); }); },
                         "Bitmap file is truncated!\n"},
        TrueColorRefusal{"PixelOffsetPastTheEnd",
                         [] { return SpoiltTrueColor([](auto& b) { Put32(b, 10, 1000); }); },
                         "Bitmap file is truncated!\n"}),
    [](const testing::TestParamInfo<TrueColorRefusal>& info) { return info.param.name; });

TEST_F(BitmapInputTest, PlanesMoveOnByOneFrame) {
  BitmapLayout first = FiveByThree(24, false);
  BitmapLayout second = FiveByThree(24, false);
  // Flipping the top red bit survives the 565 cut (red >> 3), so every pixel of the second frame
  // differs from the first.
  for (Bgr& colour : second.colours) colour.red = static_cast<std::uint8_t>(colour.red ^ 0x80);
  const auto plane = [](const BitmapLayout& layout) {
    std::vector<std::uint16_t> values;
    for (const Bgr& colour : layout.colours) values.push_back(ToRgb565(colour.red, colour.green, colour.blue));
    return values;
  };
  const std::vector<std::uint8_t> indexed = BuildBitmap(FiveByThree(8, false));

  ASSERT_TRUE(Encode(indexed, BuildBitmap(first)));
  // The first frame has nothing before it, so the previous plane is empty; the second call moves
  // the first frame's current plane into previous.
  EXPECT_TRUE(PreviousPlane().empty());
  EXPECT_EQ(CurrentPlane(), plane(first));
  ASSERT_TRUE(Encode(indexed, BuildBitmap(second)));
  EXPECT_EQ(PreviousPlane(), plane(first));
  EXPECT_EQ(CurrentPlane(), plane(second));
}

TEST_F(BitmapInputTest, LargestFrameCodesTheLongestChunk) {
  // Every pixel a literal: prefix, palette, the pixels and 256 literal codes make 2^20 - 1 bytes.
  constexpr std::int32_t kPixels = 1047548;
  Frame frame{kPixels, 1, {0xF800, 0x001F}, {}, {}};
  // Indices alternate 0, 1, so no pixel repeats its neighbour.
  for (std::int32_t p = 0; p < kPixels; ++p) frame.indices.push_back(static_cast<std::uint8_t>(p % 2));
  ASSERT_TRUE(Encode(IndexedBitmap(frame), std::nullopt));
  const std::vector<std::uint8_t> chunk = NewOutput();
  // Exactly 2^20 − 1 bytes, so one pixel more, as in the TooLargeForARecord case, has to be
  // refused.
  ASSERT_EQ(chunk.size(), 0xFFFFFu);
  EXPECT_EQ(chunk[0], 0xFF);
  EXPECT_EQ(chunk[1], 0xFF);
  EXPECT_EQ(chunk[2], 0xF1);
  // Decoded with no previous picture; each pixel must come back as its index's palette colour.
  const auto decoded = DecodeChunk(chunk, kPixels);
  ASSERT_EQ(FindingText(decoded.problem, EnglishCatalogue()), "");
  EXPECT_EQ(decoded.picture, PaletteColours(frame));
}

}  // namespace
}  // namespace codec_testing
