#pragma once

// How the video run brings a source's colours to the player's: SDR BT.709 on an 8-bit screen. What
// the source states (as ffprobe names it) decides between today's filters, a conversion after the
// picture is reduced, and a notice that the colours could not be converted.

#include <optional>
#include <string>

namespace tools {

// A Dolby Vision stream's configuration record.
struct DolbyVision {
  int profile = 0;
  int compatibility = 0;   // dv_bl_signal_compatibility_id: 0 means no base layer of ordinary colours
  bool baseLayer = true;   // bl_present_flag
};

// The colour facts of the first video stream, in ffprobe's names; "" or "unknown" where it states none.
struct VideoColours {
  std::string pixelFormat;
  std::string transfer;   // color_transfer
  std::string primaries;  // color_primaries
  std::string matrix;     // color_space
  std::string range;      // color_range
  std::optional<double> masteringPeakNits;  // the mastering display's maximum luminance
  std::optional<double> contentPeakNits;    // MaxCLL, the brightest pixel of the content
  std::optional<DolbyVision> dolbyVision;

  bool IsPq() const { return transfer == "smpte2084"; }
};

// The luminance of the player's white, and of the conversions' linear 1.0 (zimg's nominal peak) for
// every curve but PQ: an SDR screen shows 100 cd/m², so an HLG picture is shown as it was made up to
// the tone map's knee below that, and only what is brighter is tone-mapped.
inline constexpr double kSdrWhiteNits = 100;
// HDR10's diffuse white (ITU-R BT.2408): PQ is graded with paper, skin and walls near 203 cd/m² and
// only lamps, sky and reflections above, so PQ's linear 1.0, the player's white, is 203 cd/m².
inline constexpr double kPqReferenceWhiteNits = 203;
// The peak assumed for PQ without light-level metadata: the mastering display of most HDR10 films
// and phones. The format's own ceiling of 10000 cd/m², ffmpeg's default, squeezes every film.
inline constexpr double kAssumedPqPeakNits = 1000;
// HLG's nominal display peak, BT.2100's reference for its display-light conversion.
inline constexpr double kHlgPeakNits = 1000;
// HLG's tone map's knee, in linear light relative to SDR white: below it the picture is left exactly
// as made, above it the rest up to the peak is rolled off (mobius) into the top of the range. Chosen
// by measurement against the SDR films that HLG clips were made from (the bench's HLG clip, the
// colour conversion tests); it puts HLG's 75 % signal, BT.2408's 203 cd/m² white, at 97.5 % of the
// player's white.
inline constexpr double kToneMapKnee = 0.8;
// Out-of-gamut undershoot smaller than this (of SDR white) comes from coding noise at the edges of
// saturated colours and is only clipped; beyond it the colour is desaturated towards its own
// luminance, which keeps its hue.
inline constexpr double kGamutTolerance = 0.05;

struct ColourPlan {
  // Filters for the reduced picture (before "format=rgb24"), ending in full-range 8-bit RGB of the
  // player's colours; empty for a source whose colours are SDR BT.709 already, which keeps today's
  // filters exactly.
  std::string conversion;
  // The notice's details for a source whose colours could not be converted ("dolby-vision 5",
  // "unknown smpte428"), after kColoursUnconverted; empty when none.
  std::string unconverted;
  // The notice's details should zimg refuse the conversion when it runs (it takes BT.2020's
  // constant-luminance matrix only with BT.2020's own curve, for one): the source then goes through
  // today's filters instead, and is told.
  std::string refused;
  // The peak luminance the tone map or the highlight roll-off starts from, when one runs.
  std::optional<double> toneMapPeakNits;
};

ColourPlan PlanColours(const VideoColours& colours);

}  // namespace tools
