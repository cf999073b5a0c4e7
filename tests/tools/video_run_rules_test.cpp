// The rules of mencoder.exe's video run that need no ffmpeg: which colours are converted and how,
// what ffmpeg's error lines say of its output, when a source counts as much shorter than it claims,
// the notice lines' text, and which black borders are cropped.

#include "protocol/tool_results.h"
#include "support/borders.h"
#include "support/colour.h"
#include "support/ffmpeg.h"
#include "support/run_outcome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using tools::ColourPlan;
using tools::DolbyVision;
using tools::VideoColours;

// ---- colours ---------------------------------------------------------------------------------------

struct ColourCase {
  // The case's name, used as the instance's suffix by the naming lambda and printed by PrintTo.
  const char* name;
  VideoColours colours;
  // Whether PlanColours is expected to give a non-empty conversion.
  bool converted;                       // else today's filters
  // Compared with plan.unconverted, the text the colours notice line carries as its details.
  const char* unconverted;              // the notice's details, "" for none
  // The peak, in cd/m², that the plan is expected to tone-map from; empty where nothing is rolled
  // off.
  std::optional<double> toneMapPeakNits;
  // Checked by looking for the gamut expression's opening, "geq=r='st(1,min(", in the conversion.
  bool gamutMapped;                     // the primaries are wider than BT.709
  // A fragment the conversion must hold verbatim, such as "min=gbr:rin=pc" for full-range RGB PQ.
  const char* source = "";              // part of the conversion's source description, when converted
};

// gtest prints a parameter through a PrintTo overload it finds beside the type, so a failure names
// the case.
void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.name; }

// The defaults describe 10-bit BT.2020 limited-range video, so most HDR cases state only a
// transfer and primaries.
VideoColours Colours(const char* transfer, const char* primaries, const char* matrix = "bt2020nc",
                     const char* range = "tv", const char* pixelFormat = "yuv420p10le") {
  VideoColours colours;
  colours.pixelFormat = pixelFormat;
  colours.transfer = transfer;
  colours.primaries = primaries;
  colours.matrix = matrix;
  colours.range = range;
  return colours;
}

// An empty optional stands for a light level the source doesn't state.
VideoColours WithLight(VideoColours colours, std::optional<double> mastering, std::optional<double> content) {
  colours.masteringPeakNits = mastering;
  colours.contentPeakNits = content;
  return colours;
}

// baseLayer false describes a stream with no base layer of ordinary colours, a case expected to go
// unconverted.
VideoColours WithDolbyVision(VideoColours colours, int profile, int compatibility, bool baseLayer = true) {
  colours.dolbyVision = DolbyVision{profile, compatibility, baseLayer};
  return colours;
}

// The PQ peak rule in numbers: mastering 4000 alone gives 4000, a content peak of 600 wins over
// mastering 4000, a content peak of 0 is passed over for mastering 2000, and peaks of 100 or 203
// give no tone map.
const ColourCase kColourCases[] = {
    // SDR keeps today's filters, whatever else it states.
    {"Untagged", Colours("unknown", "unknown", "unknown", "unknown", "yuv420p"), false, "", {}, false},
    {"Bt709", Colours("bt709", "bt709", "bt709", "tv", "yuv420p"), false, "", {}, false},
    {"Bt601", Colours("smpte170m", "smpte170m", "smpte170m", "tv", "yuv420p"), false, "", {}, false},
    {"Srgb", Colours("iec61966-2-1", "bt709", "gbr", "pc", "gbrp"), false, "", {}, false},
    {"Empty", VideoColours{}, false, "", {}, false},
    // HLG: BT.2100's nominal 1000 cd/m² display, rolled off above SDR white.
    {"Hlg", Colours("arib-std-b67", "bt2020"), true, "", 1000, true, "tin=arib-std-b67:pin=bt2020:min=bt2020nc:rin=tv"},
    {"HlgWithoutPrimariesOrMatrix", Colours("arib-std-b67", "unknown", "unknown", "unknown"), true, "", 1000, true,
     "tin=arib-std-b67:pin=bt2020:min=bt2020nc:rin=tv"},
    // PQ: the content's peak, else the mastering display's, else 1000 cd/m², rolled off down to
    // HDR10's white; a peak no brighter than that white needs nothing rolled off.
    {"PqBare", Colours("smpte2084", "bt2020"), true, "", 1000, true, "tin=smpte2084:pin=bt2020"},
    {"PqMastering4000", WithLight(Colours("smpte2084", "bt2020"), 4000, {}), true, "", 4000, true},
    {"PqContentPeakFirst", WithLight(Colours("smpte2084", "bt2020"), 4000, 600), true, "", 600, true},
    {"PqWithinSdrWhite", WithLight(Colours("smpte2084", "bt2020"), 1000, 100), true, "", {}, true},
    {"PqContentAtReferenceWhite", WithLight(Colours("smpte2084", "bt2020"), 1000, 203), true, "", {}, true},
    {"PqMasteredAtReferenceWhite", WithLight(Colours("smpte2084", "bt2020"), 203, {}), true, "", {}, true},
    {"PqZeroContentPeakIsUnstated", WithLight(Colours("smpte2084", "bt2020"), 2000, 0), true, "", 2000, true},
    {"PqFullRangeRgb", Colours("smpte2084", "bt2020", "gbr", "pc", "gbrp10le"), true, "", 1000, true, "min=gbr:rin=pc"},
    // Wide primaries under an SDR curve: mapped into BT.709, nothing to tone-map.
    {"SdrBt2020", Colours("bt2020-10", "bt2020"), true, "", {}, true, "tin=bt2020-10:pin=bt2020"},
    {"SdrDisplayP3", Colours("bt709", "smpte432", "bt709", "tv", "yuv420p"), true, "", {}, true, "pin=smpte432:min=bt709"},
    // Dolby Vision: a base layer of ordinary colours converts by its own tags; profile 5 has none.
    {"DolbyVision5", WithDolbyVision(Colours("smpte2084", "bt2020"), 5, 0), false, "dolby-vision 5", {}, false},
    {"DolbyVisionWithoutBaseLayer", WithDolbyVision(Colours("smpte2084", "bt2020"), 7, 6, false), false, "dolby-vision 7", {}, false},
    {"DolbyVision81", WithDolbyVision(Colours("smpte2084", "bt2020"), 8, 1), true, "", 1000, true},
    {"DolbyVision84", WithDolbyVision(Colours("arib-std-b67", "bt2020"), 8, 4), true, "", 1000, true},
    {"DolbyVision82", WithDolbyVision(Colours("bt709", "bt709", "bt709", "tv", "yuv420p"), 8, 2), false, "", {}, false},
    // What nothing here converts goes through as today, and is told by name.
    {"UnknownTransfer", Colours("smpte428", "bt709", "bt709", "tv", "yuv420p"), false, "unknown smpte428", {}, false},
    {"ReservedTransfer", Colours("reserved", "bt2020"), false, "unknown reserved", {}, false},
    {"UnknownPrimaries", Colours("smpte2084", "reserved"), false, "unknown reserved", {}, false},
};

// Outside the parameterised cases: each call expects `refused` to be "unknown " and one tag of its
// input, here the bt2020c matrix, the PQ transfer and the smpte432 primaries.
TEST(ColourPlan, NamesWhatZimgWouldHaveRefused) {
  EXPECT_EQ(tools::PlanColours(Colours("arib-std-b67", "bt2020", "bt2020c")).refused, "unknown bt2020c");
  EXPECT_EQ(tools::PlanColours(Colours("smpte2084", "bt2020")).refused, "unknown smpte2084");
  EXPECT_EQ(tools::PlanColours(Colours("bt709", "smpte432", "bt709", "tv", "yuv420p")).refused, "unknown smpte432");
}

class ColourPlanCase : public testing::TestWithParam<ColourCase> {};

TEST_P(ColourPlanCase, ConvertsOnlyWhatIsNotSdrBt709AndNamesWhatItCannot) {
  const ColourCase& c = GetParam();
  const ColourPlan plan = tools::PlanColours(c.colours);
  // Streaming the conversion puts the whole filter text into any failure message.
  EXPECT_EQ(!plan.conversion.empty(), c.converted) << plan.conversion;
  EXPECT_EQ(plan.unconverted, c.unconverted);
  EXPECT_EQ(plan.toneMapPeakNits, c.toneMapPeakNits);
  EXPECT_EQ(plan.conversion.find("geq=r='st(1,min(") != std::string::npos, c.gamutMapped) << plan.conversion;
  EXPECT_NE(plan.conversion.find(c.source), std::string::npos) << plan.conversion;
  // Unconverted cases stop here, since the filter-chain checks below need a conversion to look
  // into.
  if (!c.converted) return;
  // Into linear light with the player's white at 1.0 (PQ's is HDR10's 203 cd/m², every other curve's
  // SDR's 100), out as 8-bit BT.709 RGB for the packing that follows.
  const std::string white = c.colours.IsPq() ? "203" : "100";
  // PqBare, for one, expects ":npl=203:t=linear:..." and Hlg expects ":npl=100:t=linear:...".
  EXPECT_NE(plan.conversion.find(":npl=" + white + ":t=linear:p=709:m=gbr:r=pc,format=gbrpf32le"), std::string::npos)
      << plan.conversion;
  // The chain must end by converting back to the 709 curve with the same white, then to 8-bit
  // planar RGB.
  EXPECT_TRUE(plan.conversion.ends_with(",zscale=t=709:npl=" + white + ",format=gbrp")) << plan.conversion;
  // HLG's tone map: the peak relative to SDR white; the three channels scaled alike (no
  // desaturation of their own). PQ's highlights are rolled off by an expression of their own.
  const bool hlg = c.colours.transfer == "arib-std-b67";
  // Only HLG sources expect the mobius tonemap; peak=10 is the 1000 cd/m² nominal display over the
  // 100 cd/m² SDR white.
  EXPECT_EQ(plan.conversion.find("tonemap=mobius:param=0.8:peak=10:desat=0") != std::string::npos, hlg)
      << plan.conversion;
  // The optional peak tests as a bool, so the PQ roll-off is expected only where a peak is given:
  // PqBare expects it, PqWithinSdrWhite doesn't.
  EXPECT_EQ(plan.conversion.find("geq=r='st(0,max(") != std::string::npos, c.colours.IsPq() && c.toneMapPeakNits)
      << plan.conversion;
}

// The lambda names each instance after its case, so a failure reads as, say,
// Sources/ColourPlanCase.ConvertsOnlyWhatIsNotSdrBt709AndNamesWhatItCannot/Hlg.
INSTANTIATE_TEST_SUITE_P(Sources, ColourPlanCase, testing::ValuesIn(kColourCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- ffmpeg's error lines --------------------------------------------------------------------------

struct ErrorCase {
  const char* name;
  // A whole stderr line as ffmpeg would print it, fed to FfmpegErrors::Take.
  std::string line;
  bool diskFull;
  bool outputFailed;
  // Defaults to false, so only the zscale case expects a failed filter.
  bool filterFailed = false;
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

// strerror builds each message from the platform's own text for that errno, matching what ffmpeg
// prints there. ENOSPC and EDQUOT count as a full disk; EIO and EFBIG fail the output without one;
// input-side lines fail neither.
const ErrorCase kErrorCases[] = {
    {"TrailerOnFullDisk", "Error writing trailer of ./a.avi: " + std::string(std::strerror(ENOSPC)), true, true},
    {"FrameOnFullDisk", "av_interleaved_write_frame(): " + std::string(std::strerror(ENOSPC)), true, true},
    {"QuotaExceeded", "Error closing file ./a.avi: " + std::string(std::strerror(EDQUOT)), true, true},
    {"TrailerOtherwise", "Error writing trailer of ./a.avi: " + std::string(std::strerror(EIO)), false, true},
    {"CloseOtherwise", "Error closing file ./a.avi: " + std::string(std::strerror(EFBIG)), false, true},
    {"PartialInput", "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x5555] stream 0, offset 0x3f12: partial file", false, false},
    {"DecodingError", "[h264 @ 0x5555] error while decoding MB 3 4, bytestream -5", false, false},
    {"UnreadableInput", "./a.mp4: Invalid data found when processing input", false, false},
    {"ColoursRefused", "[Parsed_zscale_4 @ 0x5555] code 3074: invalid colorspace definition", false, false, true},
};

class FfmpegErrorLine : public testing::TestWithParam<ErrorCase> {};

TEST_P(FfmpegErrorLine, TellsAFullDiskAnOutputLeftShortAndAFilterThatFailed) {
  tools::FfmpegErrors errors;
  // An unrelated line first shows that a line taken earlier doesn't change the verdict on the line
  // under test.
  errors.Take("[h264 @ 0x5555] an unrelated line before it");
  errors.Take(GetParam().line);
  EXPECT_EQ(errors.DiskFull(), GetParam().diskFull);
  EXPECT_EQ(errors.OutputFailed(), GetParam().outputFailed);
  EXPECT_EQ(errors.FilterFailed(), GetParam().filterFailed);
}

TEST(FfmpegErrors, GiveTheReasonBehindACountOfRepeats) {
  tools::FfmpegErrors errors;
  errors.Take("[h264 @ 0x5555] error while decoding MB 3 4");
  errors.Take("av_interleaved_write_frame(): Input/output error");
  // With no repeat marker there is no reason to give, since the last line already says it.
  EXPECT_EQ(errors.ReasonBehindRepeats(), "") << "the last line says it already";
  // The marker makes the last line before it the reason; the decoding line taken earlier is passed
  // over.
  errors.Take("    Last message repeated 3 times");
  EXPECT_EQ(errors.ReasonBehindRepeats(), "av_interleaved_write_frame(): Input/output error");
}

INSTANTIATE_TEST_SUITE_P(Lines, FfmpegErrorLine, testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- shorter than claimed --------------------------------------------------------------------------

struct LengthCase {
  const char* name;
  // The length the source claims, in seconds, against what decoding reached.
  double claimed;
  double decoded;
  bool muchShorter;
};

void PrintTo(const LengthCase& c, std::ostream* out) { *out << c.name; }

const LengthCase kLengthCases[] = {
    {"PartialDownload", 10, 3.75, true},
    {"Whole", 10, 10, false},
    {"LastFrameAndRounding", 10, 9.875, false},
    {"SoundRunsOnPastThePicture", 60, 58.5, false},
    {"ShortClipAFewFramesShort", 2, 1.25, false},
    {"ShortClipOneSecondShort", 2, 1.0, true},
    {"LongFilmAtNinetyPercent", 600, 540, false},
    {"LongFilmJustBelowNinetyPercent", 600, 539.875, true},
    {"LongerThanClaimed", 10, 10.5, false},
};

class Length : public testing::TestWithParam<LengthCase> {};

TEST_P(Length, IsMuchShorterBelowNinetyPercentAndASecondShort) {
  EXPECT_EQ(tools::MuchShorterThanClaimed(GetParam().claimed, GetParam().decoded), GetParam().muchShorter);
}

INSTANTIATE_TEST_SUITE_P(Sources, Length, testing::ValuesIn(kLengthCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Notice, IsTheMarkerTheKindAndItsDetails) {
  EXPECT_EQ(tools::NoticeLine(kShorterThanClaimed, tools::ShorterDetails(10, 3.75)),
            "frameloom-notice: shorter 10.000 3.750");
  EXPECT_EQ(tools::NoticeLine(kShorterThanClaimed, tools::ShorterDetails(39.854749, 12.0625)),
            "frameloom-notice: shorter 39.855 12.062");
  // The colours notice carries PlanColours' unconverted text as its details, here "dolby-vision
  // 5".
  EXPECT_EQ(tools::NoticeLine(kColoursUnconverted, tools::PlanColours(WithDolbyVision(Colours("smpte2084", "bt2020"), 5, 0)).unconverted),
            "frameloom-notice: colours dolby-vision 5");
}

// ---- still pictures --------------------------------------------------------------------------------

struct PictureCase {
  const char* name;
  tools::MediaInfo info;
  bool still;
};

void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.name; }

// readable is always set, so the cases turn only on the format, the frame count, the
// attached-picture flag and whether there is video.
tools::MediaInfo Info(const char* format, std::optional<std::int64_t> frames, bool attached = false, bool video = true) {
  tools::MediaInfo info;
  info.readable = true;
  info.formatName = format;
  info.hasVideo = video;
  info.videoFrames = frames;
  info.videoIsAttachedPicture = attached;
  return info;
}

// The image demuxers count as still even with no frame count, as do a one-frame gif and an
// attached cover; 24 gif frames, 300 film frames, an avi with no count and sound alone don't.
const PictureCase kPictureCases[] = {
    {"PngNamedMp4", Info("png_pipe", {}), true},
    {"JpegNamedMp4", Info("jpeg_pipe", {}), true},
    {"ImageByItsName", Info("image2", {}), true},
    {"OneFrameGif", Info("gif", 1), true},
    {"CoverPictureOfASong", Info("mp3", 1, true), true},
    {"Film", Info("mov,mp4,m4a,3gp,3g2,mj2", 300), false},
    {"FilmWithoutAFrameCount", Info("avi", {}), false},
    {"AnimatedGif", Info("gif", 24), false},
    {"SoundOnly", Info("mov,mp4,m4a,3gp,3g2,mj2", {}, false, false), false},
};

class StillPicture : public testing::TestWithParam<PictureCase> {};

TEST_P(StillPicture, IsWhatAnImageDemuxerReadsACoverOrASingleFrame) {
  EXPECT_EQ(GetParam().info.IsStillPicture(), GetParam().still);
}

INSTANTIATE_TEST_SUITE_P(Sources, StillPicture, testing::ValuesIn(kPictureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- black borders ---------------------------------------------------------------------------------

using tools::LitArea;
using tools::PictureBox;

// What cropdetect found in the sampled pictures of a 320 x 180 film.
struct BorderCase {
  const char* name;
  // One lit area per sampled picture, in sampling order.
  std::vector<LitArea> pictures;
  // The box to crop to, or nullopt where nothing is to be cropped.
  std::optional<PictureBox> inside;
  friend void PrintTo(const BorderCase& c, std::ostream* out) { *out << c.name; }
};

// The first bound lies beyond the second on both axes, so this area encloses no pixel.
constexpr LitArea kDark{319, 0, 179, 0};  // cropdetect's reading of a black picture
// A 240-pixel-wide lit band centred in the 320 width, over the full height.
constexpr LitArea kFourThirds{40, 279, 0, 179};

// Each (area, count) pair adds count copies in order, so a case reads as runs of alike pictures.
std::vector<LitArea> Pictures(std::initializer_list<std::pair<LitArea, int>> runs) {
  std::vector<LitArea> pictures;
  for (const auto& [area, count] : runs) pictures.insert(pictures.end(), count, area);
  return pictures;
}

// Areas are inclusive pixel bounds, boxes an origin and a size: kFourThirds gives x 40 and width
// 279 - 40 + 1 = 240. Odd edges move inward: 41 becomes 42 and the right edge 279 becomes 278,
// width 236. The box covers the union of lit areas. Dark pictures are passed over at 4 of 8, but 5
// of 8 gives no crop, as do margins of 4 and 2 pixels and a small lit patch.
const BorderCase kBorderCases[] = {
    {"SideBars", Pictures({{kFourThirds, 8}}), PictureBox{40, 0, 240, 180}},
    {"DarkPicturesLeftOut", Pictures({{kDark, 4}, {kFourThirds, 4}}), PictureBox{40, 0, 240, 180}},
    {"WhatAnyPictureShowsIsKept", Pictures({{kFourThirds, 7}, {{20, 299, 10, 169}, 1}}), PictureBox{20, 0, 280, 180}},
    {"OddEdgesInwardToWholePairs", Pictures({{{41, 278, 0, 179}, 8}}), PictureBox{42, 0, 236, 180}},
    {"LetterboxBars", Pictures({{{0, 319, 22, 155}, 8}}), PictureBox{0, 22, 320, 134}},
    {"ThinMarginsAreNoBars", Pictures({{{4, 315, 2, 177}, 8}}), std::nullopt},
    {"MostlyDarkFilm", Pictures({{kDark, 5}, {kFourThirds, 3}}), std::nullopt},
    {"SmallBrightPartOfDarkScenes", Pictures({{{100, 219, 60, 119}, 8}}), std::nullopt},
    {"NoPictures", {}, std::nullopt},
};

class Borders : public testing::TestWithParam<BorderCase> {};

TEST_P(Borders, AreCroppedWhenBlackInEveryPictureThatShowsAnything) {
  // The film's size, 320 x 180, goes in beside the pictures, since the cases' areas are bounds
  // within it.
  EXPECT_EQ(tools::PictureInsideBorders(GetParam().pictures, 320, 180), GetParam().inside);
}

INSTANTIATE_TEST_SUITE_P(Sources, Borders, testing::ValuesIn(kBorderCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
