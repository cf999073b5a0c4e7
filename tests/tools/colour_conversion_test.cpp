// The player's colours from sources of every kind of colour. One SDR test pattern is written as an
// untagged SDR clip, a BT.709 one, and as HLG and PQ (10-bit HEVC, BT.2020, from the pattern through
// zimg; PQ as HDR10 is graded, with the pattern's white at 203 cd/m², and its light levels in the
// container, in the pictures, or in the pictures of a clip trimmed behind an edit list), each
// converted in a whole job by the real tools and compared with the pattern itself. The floors
// are computed, never timed: an HDR row must come within 3 dB of the same pattern converted from its
// SDR clip, or of the HDR clip brought to SDR by zimg's own colour-managed conversion and then
// converted, where that is lower; a PQ row, whose peak is the pattern's white, within half a decibel
// of the latter, as nothing of it may be rolled off. A PQ ramp to 1000 cd/m² must keep its
// highlights on distinct levels of the player. The SDR rows' reduced video must hold, frame for frame
// and without loss, what the filters made before HDR was known, and the frame dump's JPEGs of it
// must come within a fixed floor of those frames.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "job/job_request.h"
#include "job/tool_commands.h"
#include "platform/process.h"
#include "support/jpeg_decoder.h"
#include "support/job_harness.h"
#include "support/mox_file.h"
#include "support/test_support.h"
#include "texts/reader_text.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr std::size_t kPixels = kWidth * kHeight;

// Saturated colour bars, a gradient, moving shapes and text: the hardest case for a colour
// conversion's edges. Small and short, so that the table stays fast.
constexpr char kPattern[] = "testsrc2=size=320x180:rate=8:duration=2";

// The pattern as the player should show it (as in the end-to-end tests and the bench).
constexpr char kReferenceFilter[] =
    "fps=8,scale=w='min(160,2*round(120*dar/2))':h='min(120,2*round(160/dar/2))',setsar=1,format=rgb24,"
    "pad=160:120:(ow-iw)/2:(oh-ih)/2";

// mencoder.exe's video filters as they were before HDR was known, which an SDR source must still get
// byte for byte: frozen here as the yardstick, not taken from the tool.
constexpr char kSdrFiltersBeforeHdr[] =
    "fps=8,scale=w='min(160,2*round(120*dar/2))':h='min(120,2*round(160/dar/2))',setsar=1,format=rgb24,"
    "pad=160:120:(ow-iw)/2:(oh-ih)/2:black";

void RunCommand(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

std::string Ffmpeg() { return "ffmpeg -nostdin -hide_banner -loglevel error -y "; }

// The pattern in linear light with its white at `whiteNits`, written in the HDR clip's terms, as zimg
// writes it.
std::string HdrFilter(const std::string& transfer, int whiteNits) {
  return "format=gbrp,zscale=tin=709:pin=709:min=gbr:rin=pc:npl=" + std::to_string(whiteNits) + ":t=" + transfer +
         ":p=2020:m=2020_ncl:r=tv,format=yuv420p10le";
}

std::string HevcTags(const std::string& transfer, const std::string& extra = "") {
  return " -c:v libx265 -preset ultrafast -crf 12 -x265-params 'log-level=error:colorprim=bt2020:transfer=" +
         transfer + ":colormatrix=bt2020nc" + extra + "' -color_primaries bt2020 -color_trc " + transfer +
         " -colorspace bt2020nc";
}

// HDR10's light levels in the pictures (SEI), as x265 and phones write them: a 1000 cd/m² mastering
// display, and the content's true peak, the pattern's white.
constexpr char kPictureLight[] =
    ":hdr10=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1):max-cll=203,100";

// Light levels that the clip's container states, in cd/m²; 0 for none.
struct ContainerLight {
  int masteringPeak = 0;
  int contentPeak = 0;
};

struct Source {
  const char* name;
  std::string encoding;  // ffmpeg's filters and codec options from the pattern
  bool sdr;
  int whiteNits = 100;   // the pattern's white in an HDR clip, as zimg's nominal peak
  ContainerLight container = {};
  // Cut without re-encoding behind an edit list, as phones trim clips: the clip starts at pictures
  // that its edit list hides, half a second of them before the pattern.
  bool trimmed = false;
  friend void PrintTo(const Source& s, std::ostream* out) { *out << s.name; }
};

const std::string kPq203 = "-vf " + HdrFilter("smpte2084", 203);

const Source kSources[] = {
    {"UntaggedSdr", "-vf format=yuv420p -c:v libx264 -crf 12", true},
    {"Bt709Sdr",
     "-vf scale=out_color_matrix=bt709:out_range=tv,format=yuv420p -c:v libx264 -crf 12 "
     "-color_primaries bt709 -color_trc bt709 -colorspace bt709",
     true},
    {"Hlg", "-vf " + HdrFilter("arib-std-b67", 100) + HevcTags("arib-std-b67"), false},
    {"PqLightInContainer", kPq203 + HevcTags("smpte2084"), false, 203, {1000, 203}},
    {"PqLightInTrimmedPictures", "-vf tpad=start=4," + HdrFilter("smpte2084", 203) + HevcTags("smpte2084", kPictureLight),
     false, 203, {}, true},
    {"PqMasteringInContainerContentInPictures", kPq203 + HevcTags("smpte2084", kPictureLight), false, 203, {1000, 0}},
};

// Writes the light levels into the clip's MP4 sample entry (the 'mdcv' and 'clli' boxes), where
// ffprobe reads them as the stream's own. ffmpeg writes the moov after the media data, so no
// sample's offset moves.
void StateLightInContainer(const fs::path& clip, const ContainerLight& light) {
  std::vector<std::uint8_t> bytes = testing_support::ReadFileBytes(clip);
  const auto read32 = [&](std::size_t at) {
    return static_cast<std::size_t>(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
  };
  const auto append = [](std::vector<std::uint8_t>& to, std::uint32_t value, int size) {
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) to.push_back(static_cast<std::uint8_t>(value >> shift));
  };
  // The boxes that hold the video's sample entry, outermost first, then the entry itself.
  std::vector<std::size_t> path;
  std::size_t begin = 0;
  std::size_t end = bytes.size();
  for (const std::string type : {"moov", "trak", "mdia", "minf", "stbl", "stsd", ""}) {
    std::size_t at = begin;
    while (!type.empty() && at + 8 <= end && read32(at) >= 8 && std::memcmp(&bytes[at + 4], type.data(), 4) != 0) {
      at += read32(at);
    }
    ASSERT_LE(at + 8, end) << type;
    ASSERT_GE(read32(at), 8u) << type;
    path.push_back(at);
    begin = at + (type == "stsd" ? 16 : 8);  // stsd's version, flags and entry count
    end = at + read32(at);
  }
  std::vector<std::uint8_t> boxes;
  if (light.masteringPeak > 0) {
    append(boxes, 32, 4);
    boxes.insert(boxes.end(), {'m', 'd', 'c', 'v'});
    for (const std::uint32_t chromaticity : {13250, 34500, 7500, 3000, 34000, 16000, 15635, 16450}) {
      append(boxes, chromaticity, 2);
    }
    append(boxes, static_cast<std::uint32_t>(light.masteringPeak) * 10000, 4);
    append(boxes, 1, 4);
  }
  if (light.contentPeak > 0) {
    append(boxes, 12, 4);
    boxes.insert(boxes.end(), {'c', 'l', 'l', 'i'});
    append(boxes, static_cast<std::uint32_t>(light.contentPeak), 2);
    append(boxes, 100, 2);
  }
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(end), boxes.begin(), boxes.end());
  for (const std::size_t at : path) {
    std::vector<std::uint8_t> size;
    append(size, static_cast<std::uint32_t>(read32(at) + boxes.size()), 4);
    std::copy(size.begin(), size.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
  testing_support::WriteFileBytes(clip, bytes);
}

std::vector<std::uint8_t> ReadRaw(const fs::path& file) { return testing_support::ReadFileBytes(file); }

// PSNR over all frames and channels of the decoded pictures against the pattern, on the 0-255 scale
// with RGB565 widened as the player does.
double PsnrAgainstPattern(const std::vector<Picture>& pictures, const std::vector<std::uint8_t>& reference) {
  double squares = 0;
  std::size_t compared = 0;
  for (; compared < pictures.size() && (compared + 1) * kPixels * 3 <= reference.size(); ++compared) {
    const std::uint8_t* frame = reference.data() + compared * kPixels * 3;
    for (std::size_t p = 0; p < kPixels; ++p) {
      const std::uint16_t c = pictures[compared][p];
      const int red = (c >> 11) * 255 / 31, green = ((c >> 5) & 63) * 255 / 63, blue = (c & 31) * 255 / 31;
      for (const int difference : {red - frame[3 * p], green - frame[3 * p + 1], blue - frame[3 * p + 2]}) {
        squares += static_cast<double>(difference) * difference;
      }
    }
  }
  EXPECT_GE(compared, 8u);
  return 10 * std::log10(255.0 * 255.0 * 3.0 * kPixels * static_cast<double>(compared) / std::max(squares, 1.0));
}

class ColourConversion : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempDir;
    RunCommand(Ffmpeg() + "-f lavfi -i " + kPattern + " -vf \"" + kReferenceFilter + "\" -f rawvideo -pix_fmt rgb24 '" +
               (*folder_ / "reference.rgb").string() + "'");
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }

  static fs::path Make(const Source& source) {
    const fs::path clip = *folder_ / (std::string(source.name) + ".mp4");
    if (fs::exists(clip)) return clip;
    const fs::path written = source.trimmed ? *folder_ / (std::string(source.name) + "-whole.mp4") : clip;
    RunCommand(Ffmpeg() + "-f lavfi -i " + kPattern + " " + source.encoding + " '" + written.string() + "'");
    if (source.trimmed) RunCommand(Ffmpeg() + "-ss 0.5 -i '" + written.string() + "' -c copy '" + clip.string() + "'");
    if (source.container.masteringPeak > 0 || source.container.contentPeak > 0) {
      StateLightInContainer(clip, source.container);
    }
    return clip;
  }

  // A whole job with the real tools, in a folder of its own; the decoded file's PSNR against the pattern.
  static double Convert(const fs::path& clip) {
    TempDir dir;
    const fs::path source = dir / clip.filename().string();
    fs::copy_file(clip, source);
    const fs::path target = dir / "out.mox";
    const auto run = job_testing::RunJob(FRAMELOOM_TOOLS_PARENT, target.string(), source.string());
    EXPECT_EQ(run.outcome, JobOutcome::kComplete) << (run.messageBoxes.empty() ? "" : run.messageBoxes[0]);
    const job_testing::MoxFile file = job_testing::ReadMoxFile(target);
    EXPECT_TRUE(file.Complete()) << FindingText(file.problem, EnglishCatalogue());
    return PsnrAgainstPattern(file.pictures, ReadRaw(*folder_ / "reference.rgb"));
  }

  // The HDR clip brought to SDR BT.709 by zimg at full size (the exact inverse of how it was made,
  // nothing rolled off),
  // stored without further loss, then converted: the colour-managed yardstick.
  static double ConvertColourManaged(const Source& source) {
    const fs::path managed = *folder_ / (std::string(source.name) + "-managed.avi");
    RunCommand(Ffmpeg() + "-i '" + Make(source).string() + "' -vf zscale=npl=" + std::to_string(source.whiteNits) +
               ":t=709:p=709:m=gbr:r=pc,format=gbrp -c:v ffv1 '" + managed.string() + "'");
    return Convert(managed);
  }

  static TempDir* folder_;
};

TempDir* ColourConversion::folder_ = nullptr;

// The decoded frames of a video's first stream, hash by hash, as ffmpeg's framemd5 lists them
// ("stream, dts, pts, duration, size, hash", then any side data's).
std::vector<std::string> FrameHashes(const fs::path& listing) {
  std::vector<std::string> hashes;
  std::istringstream lines(testing_support::ReadFileText(listing));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i < 6 && std::getline(fields, field, ','); ++i) {
    }
    hashes.push_back(field);
  }
  return hashes;
}

// Runs a tool by the converter's command line, in `folder`.
void RunTool(const ToolCommand& command, const fs::path& folder) {
  std::string line = "cd '" + folder.string() + "' && '" + command.program + "' ";
  for (const std::string& word : command.arguments) line += "'" + word + "' ";
  RunCommand(line + "2>/dev/null");
}

TEST_F(ColourConversion, SdrSourcesKeepTheirReducedVideoFrameForFrame) {
  for (const Source& source : kSources) {
    if (!source.sdr) continue;
    SCOPED_TRACE(source.name);
    TempDir dir;
    const fs::path clip = dir / (std::string(source.name) + ".mp4");
    fs::copy_file(Make(source), clip);
    RunTool(ReduceVideoCommand(FRAMELOOM_TOOLS_DIR, clip.string()), dir.path());
    RunCommand(Ffmpeg() + "-i '" + ReducedVideoPath(clip.string()) + "' -map 0:v -pix_fmt rgb24 -f framemd5 '" +
               (dir / "now.md5").string() + "'");
    RunCommand(Ffmpeg() + "-i '" + clip.string() + "' -map 0:v:0 -vf \"" + kSdrFiltersBeforeHdr +
               "\" -pix_fmt rgb24 -f framemd5 '" + (dir / "before.md5").string() + "'");
    const std::vector<std::string> now = FrameHashes(dir / "now.md5");
    EXPECT_GE(now.size(), 16u);
    EXPECT_EQ(now, FrameHashes(dir / "before.md5"));
  }
}

// The frame images are the only loss between the clip and the quantiser: each must hold its frame of
// the clip, as the player should show it, within this. On this pattern ffmpeg's MJPEG at its best,
// 4:4:4, kept them at 47 dB, and a JPEG of luma and chroma at quality 100, 4:4:4, keeps 54.5 dB; the
// frame dump's keep 64 dB.
constexpr double kFrameImageFloorDb = 60;

TEST_F(ColourConversion, FrameImagesHoldTheirFramesAboveTheFloor) {
  TempDir dir;
  const fs::path clip = dir / "UntaggedSdr.mp4";
  fs::copy_file(Make(kSources[0]), clip);
  RunTool(ReduceVideoCommand(FRAMELOOM_TOOLS_DIR, clip.string()), dir.path());
  RunTool(DumpFramesCommand(FRAMELOOM_TOOLS_DIR, clip.string()), dir.path());
  RunCommand(Ffmpeg() + "-i '" + clip.string() + "' -vf \"" + kReferenceFilter + "\" -f rawvideo -pix_fmt rgb24 '" +
             (dir / "clip.rgb").string() + "'");
  const std::vector<std::uint8_t> reference = ReadRaw(dir / "clip.rgb");
  const std::size_t frames = reference.size() / (kPixels * 3);
  ASSERT_GE(frames, 16u);
  for (std::size_t frame = 1; frame <= frames; ++frame) {
    SCOPED_TRACE(frame);
    tools::TrueColorPicture picture;
    std::string error;
    ASSERT_TRUE(tools::DecodeJpeg((dir.path() / "temp" / FrameFileName(static_cast<int>(frame), kFrameImageSuffix)).string(),
                                  picture, error))
        << error;
    ASSERT_EQ(picture.pixels.size(), kPixels);
    const std::uint8_t* expected = reference.data() + (frame - 1) * kPixels * 3;
    double squares = 0;
    for (std::size_t p = 0; p < kPixels; ++p) {
      const tools::Bgr& pixel = picture.pixels[p];
      for (const int difference : {pixel.red - expected[3 * p], pixel.green - expected[3 * p + 1], pixel.blue - expected[3 * p + 2]}) {
        squares += static_cast<double>(difference) * difference;
      }
    }
    const double psnr = 10 * std::log10(255.0 * 255.0 * 3.0 * kPixels / std::max(squares, 1.0));
    EXPECT_GE(psnr, kFrameImageFloorDb);
  }
}

TEST_F(ColourConversion, EverySourceComesWithinThreeDecibelsOfItsSdrOriginal) {
  std::map<std::string, double> psnr;
  for (const Source& source : kSources) psnr[source.name] = Convert(Make(source));
  const double sdr = psnr["UntaggedSdr"];
  for (const Source& source : kSources) {
    SCOPED_TRACE(source.name);
    std::cout << "[ PSNR     ] " << source.name << ": " << psnr[source.name] << " dB";
    if (source.sdr) {
      std::cout << "\n";
      EXPECT_GT(psnr[source.name], 33.0);  // as the end-to-end tests ask of any SDR clip
      continue;
    }
    const double managed = ConvertColourManaged(source);
    std::cout << " (SDR original " << sdr << " dB, colour-managed " << managed << " dB)\n";
    EXPECT_GE(psnr[source.name], std::min(sdr, managed) - 3.0);
    // The colours taken as SDR, as before, came out at 11 to 15 dB on this pattern.
    EXPECT_GT(psnr[source.name], 20.0);
    // The PQ clips state their peak, the pattern's white: nothing may be rolled off.
    if (source.whiteNits == 203) {
      EXPECT_GE(psnr[source.name], managed - 0.5);
    }
  }
}

// A PQ ramp from black to 1000 cd/m² across the picture, without light levels (so its peak is taken
// as 1000 cd/m²): from HDR10's white at 203 cd/m² up, the player's green levels must rise with the
// light, span at least 5 of RGB565's 64, and put no more than a quarter of that range on the
// brightest; taken as SDR, everything above about 150 cd/m² sat on the two brightest levels.
TEST_F(ColourConversion, PqRampKeepsItsHighlightsOnDistinctLevels) {
  TempDir dir;
  const fs::path ramp = dir / "ramp.mp4";
  // Each column's luminance in PQ's 10-bit limited range (SMPTE ST 2084), made exactly by x265's
  // lossless coding.
  const std::string y = "pow(X/" + std::to_string(kWidth - 1) + "*0.1,0.1593017578125)";
  RunCommand(Ffmpeg() + "-f lavfi -i nullsrc=size=160x120:rate=8:duration=1 -vf \"format=yuv444p10le,geq=lum='64+876*pow((0.8359375+18.8515625*" +
             y + ")/(1+18.6875*" + y + "),78.84375)':cb=512:cr=512,format=yuv420p10le\"" +
             HevcTags("smpte2084", ":lossless=1") + " -color_range tv '" + ramp.string() + "'");
  const fs::path target = dir / "ramp.mox";
  const auto run = job_testing::RunJob(FRAMELOOM_TOOLS_PARENT, target.string(), ramp.string());
  ASSERT_EQ(run.outcome, JobOutcome::kComplete);
  const job_testing::MoxFile file = job_testing::ReadMoxFile(target);
  ASSERT_TRUE(file.Complete()) << FindingText(file.problem, EnglishCatalogue());
  ASSERT_FALSE(file.pictures.empty());
  const Picture& picture = file.pictures.back();
  std::map<int, int> columnsPerLevel;
  int previous = 0;
  int columns = 0;
  for (int x = 0; x < kWidth; ++x) {
    if (1000.0 * x / (kWidth - 1) < 203) continue;
    const int green = (picture[kWidth * (kHeight / 2) + x] >> 5) & 63;
    EXPECT_GE(green, previous) << "column " << x;
    previous = green;
    ++columnsPerLevel[green];
    ++columns;
  }
  std::cout << "[ RAMP     ] " << columnsPerLevel.size() << " green levels from 203 to 1000 cd/m², "
            << columnsPerLevel.rbegin()->second << " of " << columns << " columns on level "
            << columnsPerLevel.rbegin()->first << "\n";
  EXPECT_GE(columnsPerLevel.size(), 5u);
  EXPECT_LE(4 * columnsPerLevel.rbegin()->second, columns);
}

}  // namespace
