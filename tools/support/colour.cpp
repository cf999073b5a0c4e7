#include "support/colour.h"

#include "protocol/tool_results.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace tools {

namespace {

bool Unstated(std::string_view name) { return name.empty() || name == "unknown" || name == "unspecified"; }

template <std::size_t N>
bool OneOf(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Transfer functions that are the BT.709 curve or near enough for an 8-bit SDR picture, shown as
// such today: kept exactly as they are.
constexpr std::array<std::string_view, 9> kSdrTransfers = {
    "bt709", "smpte170m", "bt470bg", "bt470m", "smpte240m", "bt2020-10", "bt2020-12", "iec61966-2-1", "bt1361e"};
// Those that zimg converts and that are no SDR curve: the two HDR ones and a few rare others.
constexpr std::array<std::string_view, 6> kConvertedTransfers = {
    "smpte2084", "arib-std-b67", "linear", "log100", "log316", "iec61966-2-4"};
// Primaries of SDR video, shown as BT.709 today.
constexpr std::array<std::string_view, 8> kSdrPrimaries = {
    "bt709", "smpte170m", "bt470bg", "bt470m", "smpte240m", "film", "ebu3213", "jedec-p22"};
// Wider ones that zimg maps into BT.709.
constexpr std::array<std::string_view, 4> kWidePrimaries = {"bt2020", "smpte431", "smpte432", "smpte428"};
// Matrices zimg takes under ffprobe's names.
constexpr std::array<std::string_view, 10> kMatrices = {"bt709",    "fcc",      "bt470bg",           "smpte170m",
                                                        "ycgco",    "bt2020nc", "bt2020c",           "ictcp",
                                                        "chroma-derived-nc", "chroma-derived-c"};

bool IsHdrTransfer(std::string_view transfer) { return transfer == "smpte2084" || transfer == "arib-std-b67"; }

bool IsRgbFormat(std::string_view format) {
  for (std::string_view prefix : {"gbr", "rgb", "bgr", "argb", "abgr", "0rgb", "0bgr", "x2rgb", "x2bgr"}) {
    if (format.starts_with(prefix)) return true;
  }
  return false;
}

// The shortest text that reads back as `value`.
std::string Number(double value) {
  char text[32];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

// zimg's input description of the source, with what an HDR stream leaves unstated taken from the
// standard it follows (BT.2100: BT.2020 primaries and matrix, limited range).
std::string SourceDescription(const VideoColours& colours) {
  const bool hdr = IsHdrTransfer(colours.transfer);
  std::string transfer = colours.transfer;
  if (Unstated(transfer) || transfer == "bt1361e") transfer = "bt709";  // 1361 is 709 within 0 to 1
  if (transfer == "smpte240m") transfer = "smpte170m";                // zimg has no 240M curve; within 1%
  std::string primaries = colours.primaries;
  if (Unstated(primaries)) primaries = hdr ? "bt2020" : "bt709";
  const bool rgb = colours.matrix == "gbr" || IsRgbFormat(colours.pixelFormat);
  std::string matrix = "gbr";
  if (!rgb) {
    matrix = OneOf(colours.matrix, kMatrices) ? colours.matrix
             : colours.matrix == "smpte240m"  ? "7"  // zscale's name for it is misspelt
             : hdr || primaries == "bt2020"   ? "bt2020nc"
                                              : "bt709";
  }
  std::string range = colours.range == "pc" || colours.range == "tv" ? colours.range : rgb ? "pc" : "tv";
  return "tin=" + transfer + ":pin=" + primaries + ":min=" + matrix + ":rin=" + range;
}

// Pulls a colour that BT.709 cannot show (a channel below -kGamutTolerance after the primaries'
// conversion) towards the grey of its own luminance until it can: in linear light that line keeps
// the colour's hue, where clipping the channel alone would turn it. The luminance is only worked out
// for such a colour, and the pixels are read as they are (not interpolated, which would change them):
// the expressions then cost a few milliseconds per reduced picture.
std::string GamutMapFilter() {
  const std::string tolerance = Number(kGamutTolerance);
  const std::string lowest = "st(1,min(min(r(X,Y),g(X,Y)),b(X,Y)))";
  const std::string luminance = "st(0,0.2126*r(X,Y)+0.7152*g(X,Y)+0.0722*b(X,Y))";
  const auto channel = [&](const char* name) {
    const std::string value = std::string(name) + "(X,Y)";
    return std::string(name) + "='" + lowest + ";if(gte(ld(1),-" + tolerance + ")," + value + "," + luminance +
           ";if(gt(ld(0),0),ld(0)+(" + value + "-ld(0))*(ld(0)+" + tolerance + ")/(ld(0)-ld(1)),0))'";
  };
  return "geq=" + channel("r") + ":" + channel("g") + ":" + channel("b") + ":interpolation=nearest";
}

// SMPTE ST 2084's curve: PQ's signal (0 to 1) of a luminance and back, in cd/m².
constexpr double kPqM1 = 2610.0 / 16384;
constexpr double kPqM2 = 2523.0 / 4096 * 128;
constexpr double kPqC1 = 3424.0 / 4096;
constexpr double kPqC2 = 2413.0 / 4096 * 32;
constexpr double kPqC3 = 2392.0 / 4096 * 32;
constexpr double kPqCeilingNits = 10000;

double PqSignal(double nits) {
  const double y = std::pow(nits / kPqCeilingNits, kPqM1);
  return std::pow((kPqC1 + kPqC2 * y) / (1 + kPqC3 * y), kPqM2);
}

double PqNits(double signal) {
  const double p = std::pow(signal, 1 / kPqM2);
  return kPqCeilingNits * std::pow(std::max(p - kPqC1, 0.0) / (kPqC2 - kPqC3 * p), 1 / kPqM1);
}

// Rolls the highlights of linear light (1.0 = PQ's reference white) off from the content's peak down
// to white, after BT.2390's EETF: in PQ's signal, relative to the peak's, everything below the knee
// 1.5 x white - 0.5 is kept and the rest follows a cubic from the knee at the identity's slope to
// white. BT.2390's cubic arrives flat, which put most of the highlights between white and a
// 1000 cd/m² peak on the player's brightest level; this one arrives at its own mean slope (still
// rising throughout), so that they keep their steps. The curve is applied to each pixel's brightest
// channel and all three are scaled alike, which keeps hue and saturation, and the brightest channel
// never passes white. Only pixels above the knee are worked out.
std::string HighlightRollOffFilter(double peakNits) {
  const double peakSignal = PqSignal(peakNits);
  const double white = PqSignal(kPqReferenceWhiteNits) / peakSignal;
  const double knee = 1.5 * white - 0.5;
  const std::string brightest = "st(0,max(max(r(X,Y),g(X,Y)),b(X,Y)))";
  // Register 1 carries the brightest channel through the curve: its PQ signal relative to the peak's,
  // then its place along the cubic (0 at the knee, 1 at the peak), then its new signal, then that to
  // the power 1/m2; the last step is its new linear light.
  const std::string curve =
      "st(1,pow(ld(0)*" + Number(kPqReferenceWhiteNits / kPqCeilingNits) + "," + Number(kPqM1) + "));" +
      "st(1,pow((" + Number(kPqC1) + "+" + Number(kPqC2) + "*ld(1))/(1+" + Number(kPqC3) + "*ld(1))," +
      Number(kPqM2) + ")/" + Number(peakSignal) + ");" +
      "st(1,(min(ld(1),1)-" + Number(knee) + ")/" + Number(1 - knee) + ");" +
      "st(1,pow((" + Number(knee) + "+" + Number(white - knee) + "*ld(1)*(3+ld(1)*(2*ld(1)-4)))*" +
      Number(peakSignal) + "," + Number(1 / kPqM2) + "));" +
      Number(kPqCeilingNits / kPqReferenceWhiteNits) + "*pow(max(ld(1)-" + Number(kPqC1) + ",0)/(" +
      Number(kPqC2) + "-" + Number(kPqC3) + "*ld(1))," + Number(1 / kPqM1) + ")";
  const std::string kneeLight = Number(PqNits(knee * peakSignal) / kPqReferenceWhiteNits);
  const auto channel = [&](const char* name) {
    const std::string value = std::string(name) + "(X,Y)";
    return std::string(name) + "='" + brightest + ";if(lte(ld(0)," + kneeLight + ")," + value + "," + value + "*(" +
           curve + ")/ld(0))'";
  };
  return "geq=" + channel("r") + ":" + channel("g") + ":" + channel("b") + ":interpolation=nearest";
}

}  // namespace

ColourPlan PlanColours(const VideoColours& colours) {
  ColourPlan plan;
  // Dolby Vision whose base layer is no picture of ordinary colours (profile 5's IPT-PQ-c2) can't be
  // decoded right without its reshaping metadata, which ffmpeg does not apply: it goes through as
  // today and is told. A base layer that is HDR10, HLG or SDR converts by its own tags below.
  if (colours.dolbyVision && (!colours.dolbyVision->baseLayer || colours.dolbyVision->compatibility == 0)) {
    plan.unconverted = std::string(kColoursDolbyVision) + " " + std::to_string(colours.dolbyVision->profile);
    return plan;
  }
  const bool sdrTransfer = Unstated(colours.transfer) || OneOf(colours.transfer, kSdrTransfers);
  const bool sdrPrimaries = Unstated(colours.primaries) || OneOf(colours.primaries, kSdrPrimaries);
  if (sdrTransfer && sdrPrimaries) return plan;
  if (!sdrTransfer && !OneOf(colours.transfer, kConvertedTransfers)) {
    plan.unconverted = std::string(kColoursUnknown) + " " + colours.transfer;
    return plan;
  }
  if (!sdrPrimaries && !OneOf(colours.primaries, kWidePrimaries)) {
    plan.unconverted = std::string(kColoursUnknown) + " " + colours.primaries;
    return plan;
  }

  // Linear light in BT.709 primaries, floating point so that nothing out of range is lost yet;
  // 1.0 is the player's white.
  const double white = colours.IsPq() ? kPqReferenceWhiteNits : kSdrWhiteNits;
  const std::string nominalPeak = ":npl=" + Number(white);
  std::string filters = "format=" + std::string(IsRgbFormat(colours.pixelFormat) ? "gbrpf32le" : "yuv444p16le") +
                        ",zscale=" + SourceDescription(colours) + nominalPeak +
                        ":t=linear:p=709:m=gbr:r=pc,format=gbrpf32le";
  // HDR that states no primaries is BT.2020 (SourceDescription), and as wide.
  if (!sdrPrimaries || (IsHdrTransfer(colours.transfer) && Unstated(colours.primaries))) {
    filters += "," + GamutMapFilter();
  }
  if (colours.transfer == "arib-std-b67") {
    // Scaling the three channels alike by the brightest one's curve keeps every hue.
    plan.toneMapPeakNits = kHlgPeakNits;
    filters += ",tonemap=mobius:param=" + Number(kToneMapKnee) + ":peak=" + Number(kHlgPeakNits / white) +
               ":desat=0";
  } else if (colours.IsPq()) {
    // The content's own brightest pixel where the stream states it, else its mastering display's. A
    // peak at or below white is a picture that needs no roll-off: an SDR grade carried in PQ comes
    // back as it was.
    const double peak = colours.contentPeakNits.value_or(0) > 0     ? *colours.contentPeakNits
                        : colours.masteringPeakNits.value_or(0) > 0 ? *colours.masteringPeakNits
                                                                    : kAssumedPqPeakNits;
    if (peak > white) {
      plan.toneMapPeakNits = peak;
      filters += "," + HighlightRollOffFilter(peak);
    }
  }
  // zimg rounds to 8 bits; the packing into rgb24 that follows is exact.
  plan.conversion = filters + ",zscale=t=709" + nominalPeak + ",format=gbrp";
  // What zimg would have refused: an unusual matrix, else the curve, else the primaries.
  constexpr std::array<std::string_view, 7> kCommonMatrices = {"",         "unknown",   "gbr",    "bt709",
                                                               "bt2020nc", "smpte170m", "bt470bg"};
  plan.refused = std::string(kColoursUnknown) + " " +
                 (!OneOf(colours.matrix, kCommonMatrices) ? colours.matrix
                  : !sdrTransfer                          ? colours.transfer
                                                          : colours.primaries);
  return plan;
}

}  // namespace tools
