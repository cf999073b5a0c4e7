#include "support/borders.h"

#include "support/numbers.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace tools {

namespace {

// Pictures taken, one in each of as many equal parts of the film: a dark opening, a fade or bars that
// come and go are outweighed or seen.
constexpr int kSamples = 8;
// At most this many pixels of sampled pictures in one run of ffmpeg, which keeps a decoder for each
// of its inputs: so a run takes no more memory than the video run itself, whatever the size of the
// pictures (four of 1080p at once, or one of 4K).
constexpr long kPixelsPerRun = 3840 * 2160;
// Borders that take together less than this share of the picture's width and of its height are an
// encoder's or a capture's margins rather than bars: cropping them would gain the player's picture
// hardly a pixel, and such films keep today's filters.
constexpr int kLeastBorderShare = 20;
constexpr std::string_view kCropDetectKey = "lavfi.cropdetect.";

// One run of ffmpeg for `count` of the samples from `first` on (at most as many as are left), each
// one's readings added to `pictures`; false when ffmpeg failed.
bool SampleRun(const FfmpegPrograms& programs, const std::string& source, double seconds, int first, int count,
               std::vector<LitArea>& pictures) {
  count = std::min(count, kSamples - first);
  // An input for each sample, opened at its time, and an output of a single picture for each. The
  // input's own headers say all the run needs, and one thread decodes the one picture.
  std::vector<std::string> arguments;
  for (int sample = first; sample < first + count; ++sample) {
    const std::string at = std::to_string((sample + 0.5) * seconds / kSamples);
    arguments.insert(arguments.end(),
                     {"-threads", "1", "-nofind_stream_info", "-noaccurate_seek", "-ss", at, "-i", MediaPath(source)});
  }
  // cropdetect with its own threshold of black, from the first picture on; the metadata filter prints
  // its readings, the colon of "pipe:N" escaped once for the filter graph and once for the option.
  const std::string judge =
      "cropdetect=skip=0,metadata=mode=print:file=pipe\\\\:" + std::to_string(kReportDescriptor);
  for (int input = 0; input < count; ++input) {
    arguments.insert(arguments.end(),
                     {"-map", std::to_string(input) + ":v:0", "-frames:v", "1", "-vf", judge, "-f", "null", "-"});
  }
  // Each picture's readings follow a line "frame:N ..." of its own.
  const auto take = [&](std::string_view key, std::string_view value) {
    if (key.starts_with("frame:")) pictures.emplace_back();
    const std::optional<int> number = ParseInteger<int>(value);
    if (pictures.empty() || !key.starts_with(kCropDetectKey) || !number) return;
    const std::string_view name = key.substr(kCropDetectKey.size());
    LitArea& area = pictures.back();
    if (name == "x1") area.x1 = *number;
    if (name == "x2") area.x2 = *number;
    if (name == "y1") area.y1 = *number;
    if (name == "y2") area.y2 = *number;
  };
  return RunFfmpeg(programs, arguments, [](const FfmpegProgress&) {}, take) == 0;
}

}  // namespace

std::optional<PictureBox> PictureInsideBorders(const std::vector<LitArea>& pictures, int width, int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  LitArea lit{width, -1, height, -1};
  std::size_t litPictures = 0;
  for (const LitArea& picture : pictures) {
    if (picture.Dark()) continue;
    ++litPictures;
    lit = {std::min(lit.x1, picture.x1), std::max(lit.x2, picture.x2), std::min(lit.y1, picture.y1),
           std::max(lit.y2, picture.y2)};
  }
  // A film most of whose pictures show nothing is too dark to tell its borders from its scenes.
  if (litPictures == 0 || litPictures * 2 < pictures.size()) return std::nullopt;
  // Whole pairs of pixels, inward, as the crop of 4:2:0 pictures takes them: no dark line is kept.
  const int left = (std::max(lit.x1, 0) + 1) & ~1;
  const int top = (std::max(lit.y1, 0) + 1) & ~1;
  const int right = std::min(lit.x2 + 1, width) & ~1;
  const int bottom = std::min(lit.y2 + 1, height) & ~1;
  const PictureBox box{left, top, right - left, bottom - top};
  // Lit parts smaller than half the picture either way are bright things of dark scenes, not a picture
  // inside bars.
  if (box.width * 2 < width || box.height * 2 < height) return std::nullopt;
  if ((width - box.width) * kLeastBorderShare < width && (height - box.height) * kLeastBorderShare < height) {
    return std::nullopt;
  }
  return box;
}

std::optional<PictureBox> FindPictureInsideBorders(const FfmpegPrograms& programs, const std::string& source,
                                                   const MediaInfo& info) {
  const std::optional<double> seconds = info.VideoSeconds();
  if (!seconds || info.videoWidth <= 0 || info.videoHeight <= 0) return std::nullopt;
  const long pixels = static_cast<long>(info.videoWidth) * info.videoHeight;
  const int samplesPerRun = static_cast<int>(std::clamp<long>(kPixelsPerRun / pixels, 1, kSamples));
  const int runs = (kSamples + samplesPerRun - 1) / samplesPerRun;
  // Each run's readings apart, so that the pictures are judged in the film's order whichever run
  // ends first.
  std::vector<std::vector<LitArea>> readings(static_cast<std::size_t>(runs));
  std::atomic<int> nextRun = 0;
  std::atomic<bool> failed = false;
  const auto takeRuns = [&] {
    for (int run = nextRun++; run < runs && !failed; run = nextRun++) {
      if (!SampleRun(programs, source, *seconds, run * samplesPerRun, samplesPerRun,
                     readings[static_cast<std::size_t>(run)])) {
        failed = true;
      }
    }
  };
  {
    // A run decodes its pictures on one thread, so a second run at once keeps another core busy: a
    // 4K film's eight pictures take half the time, and the memory stays that of two runs. Without a
    // second thread this one takes every run.
    std::optional<std::jthread> second;
    try {
      second.emplace(takeRuns);
    } catch (const std::system_error&) {
    }
    takeRuns();
  }
  if (failed) return std::nullopt;
  std::vector<LitArea> pictures;
  for (const std::vector<LitArea>& run : readings) pictures.insert(pictures.end(), run.begin(), run.end());
  return PictureInsideBorders(pictures, info.videoWidth, info.videoHeight);
}

}  // namespace tools
