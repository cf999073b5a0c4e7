// Sources of the kinds people own that a plain conversion got wrong without a word: streams that
// start apart, several sound tracks, sound that goes on after the pictures, black borders baked into
// the pictures. Each is a small generated clip converted in a whole job with the real tools and
// judged on the output file: its decoded pictures, and its MP3 stream decoded by ffmpeg.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "job/job_request.h"
#include "job/tool_commands.h"
#include "support/job_harness.h"
#include "support/mox_file.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr double kFrameSeconds = 1.0 / kFramesPerSecond;
// The rate at which the tests decode the MP3 stream (the one it is coded at).
constexpr int kSoundRate = 24000;

void RunCommand(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

std::string Ffmpeg() { return "ffmpeg -nostdin -hide_banner -loglevel error -y "; }

std::string Seconds(double seconds) { return std::to_string(seconds); }

struct Converted {
  job_testing::JobRun run;
  job_testing::MoxFile file;
};

Converted Convert(const TempDir& dir, const fs::path& source) {
  const fs::path target = dir / "film.mox";
  Converted converted;
  converted.run = job_testing::RunJob(FRAMELOOM_TOOLS_PARENT, target.string(), source.string());
  if (converted.run.outcome == JobOutcome::kComplete) converted.file = job_testing::ReadMoxFile(target);
  return converted;
}

// The MP3 stream of a file decoded to mono samples at kSoundRate, -1 to 1.
std::vector<double> DecodedSound(const TempDir& dir, const job_testing::MoxFile& file) {
  const fs::path mp3 = dir / "sound.mp3";
  const fs::path raw = dir / "sound.raw";
  testing_support::WriteFileBytes(mp3, file.soundBytes);
  const std::string command = Ffmpeg() + "-i '" + mp3.string() + "' -f s16le -ac 1 -ar " +
                              std::to_string(kSoundRate) + " '" + raw.string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error(command);
  const std::vector<std::uint8_t> bytes = testing_support::ReadFileBytes(raw);
  std::vector<double> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8) / 32768.0;
  }
  return samples;
}

// The times at which a beep starts: the sound rises above a tenth of full scale after a tenth of a
// second below it.
std::vector<double> BeepOnsets(const std::vector<double>& samples) {
  std::vector<double> onsets;
  std::ptrdiff_t lastLoud = -kSoundRate;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(samples[i]) < 0.1) continue;
    const auto at = static_cast<std::ptrdiff_t>(i);
    if (at - lastLoud > kSoundRate / 10) onsets.push_back(static_cast<double>(i) / kSoundRate);
    lastLoud = at;
  }
  return onsets;
}

// RGB565's green, 0 to 63.
int Green(std::uint16_t pixel) { return (pixel >> 5) & 63; }

// The times at which a white flash starts: the first of a run of frames that are mostly bright.
std::vector<double> FlashStarts(const std::vector<Picture>& pictures) {
  std::vector<double> starts;
  bool before = false;
  for (std::size_t frame = 0; frame < pictures.size(); ++frame) {
    long green = 0;
    for (const std::uint16_t pixel : pictures[frame]) green += Green(pixel);
    const bool bright = green > 32L * kWidth * kHeight;
    if (bright && !before) starts.push_back(static_cast<double>(frame) * kFrameSeconds);
    before = bright;
  }
  return starts;
}

// ---- picture and sound in step -------------------------------------------------------------------

// A film of kFilmSeconds whose pictures flash white for half a second and whose sound beeps for a
// fifth of one, together, at kEventTimes; its video and its sound streams each start at their own
// time on the file's timeline and run to the film's end.
constexpr double kFilmSeconds = 4;
constexpr double kEventTimes[] = {2.0, 3.5};

struct TimelineCase {
  const char* name;
  double videoStart;
  double soundStart;
  int frameRate;
  const char* pictureTiming;  // filters after the pictures are drawn, "" for none
  double cutAt;               // a stream-copy cut from here, which writes edit lists; 0 for none
  friend void PrintTo(const TimelineCase& c, std::ostream* out) { *out << c.name; }
};

const TimelineCase kTimelines[] = {
    {"SoundLate", 0, 1, 25, "", 0},
    {"PictureLate", 1, 0, 25, "", 0},
    {"BothLateByDifferentAmounts", 0.5, 1.25, 25, "", 0},
    // Cut at no key picture: the pictures before the cut are decoded and left out by the edit list.
    {"EditListOfAStreamCopyCut", 0, 0, 25, "", 0.5},
    {"SixtyFramesPerSecondPictureLate", 0.5, 0, 60, "", 0},
    // Every third picture left out, its neighbours keeping their times.
    {"VariableFrameRateSoundLate", 0, 0.75, 25, ",select='not(eq(mod(n\\,3)\\,1))'", 0},
};

void MakeTimelineClip(const TimelineCase& c, const fs::path& file) {
  // Sums of between(t + start, from, to) over the events, t being the stream's own time.
  const auto during = [](double start, double length) {
    std::string sum = "0";
    for (const double event : kEventTimes) {
      sum += "+between(t+" + Seconds(start) + "," + Seconds(event) + "," + Seconds(event + length) + ")";
    }
    return sum;
  };
  const std::string pictures = "color=c=black:size=160x120:rate=" + std::to_string(c.frameRate) +
                               ":duration=" + Seconds(kFilmSeconds - c.videoStart) +
                               ",drawbox=c=white:t=fill:enable='" + during(c.videoStart, 0.49) + "'" + c.pictureTiming;
  const std::string sound = "aevalsrc='0.5*sin(2*PI*1000*t)*(" + during(c.soundStart, 0.2) + ")':s=48000:d=" +
                            Seconds(kFilmSeconds - c.soundStart);
  // -itsoffset places each stream on the timeline and the muxer keeps the times as they come; no
  // B-frames, so that a cut's edit list starts the pictures where it says.
  const fs::path whole = c.cutAt > 0 ? file.parent_path() / "whole.mp4" : file;
  RunCommand(Ffmpeg() + "-itsoffset " + Seconds(c.videoStart) + " -f lavfi -i \"" + pictures + "\" -itsoffset " +
             Seconds(c.soundStart) + " -f lavfi -i \"" + sound +
             "\" -fps_mode passthrough -c:v libx264 -bf 0 -g 8 -c:a aac '" + whole.string() + "'");
  if (c.cutAt > 0) {
    RunCommand(Ffmpeg() + "-ss " + Seconds(c.cutAt) + " -i '" + whole.string() + "' -c copy '" + file.string() + "'");
  }
}

class Timeline : public testing::TestWithParam<TimelineCase> {};

TEST_P(Timeline, EverySoundPlaysWithItsPictureWithinAFrame) {
  const TimelineCase& c = GetParam();
  TempDir dir;
  const fs::path source = dir / "clip.mp4";
  MakeTimelineClip(c, source);
  const Converted converted = Convert(dir, source);
  ASSERT_EQ(converted.run.outcome, JobOutcome::kComplete);
  EXPECT_EQ(converted.run.messageBoxes, std::vector<std::string>{});

  // The film runs from the earlier stream's start to the end, the later one's start held or silent.
  const double filmSeconds = kFilmSeconds - std::min(c.videoStart, c.soundStart) - c.cutAt;
  EXPECT_NEAR(converted.file.frameCount, filmSeconds * kFramesPerSecond, 1);
  const std::vector<double> flashes = FlashStarts(converted.file.pictures);
  const std::vector<double> beeps = BeepOnsets(DecodedSound(dir, converted.file));
  ASSERT_EQ(flashes.size(), std::size(kEventTimes));
  ASSERT_EQ(beeps.size(), std::size(kEventTimes));
  for (std::size_t event = 0; event < flashes.size(); ++event) {
    // Its own time on the film as well as in step: a film that lost its first second would pass the
    // second test alone.
    EXPECT_NEAR(flashes[event], kEventTimes[event] - std::min(c.videoStart, c.soundStart) - c.cutAt, kFrameSeconds)
        << "flash " << event + 1;
    EXPECT_NEAR(beeps[event], flashes[event], kFrameSeconds) << "beep " << event + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, Timeline, testing::ValuesIn(kTimelines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SoundAfterThePictures, IsKeptAndTold) {
  TempDir dir;
  const fs::path source = dir / "clip.mp4";
  RunCommand(Ffmpeg() + "-f lavfi -i color=c=gray:size=160x120:rate=25:duration=2 -f lavfi -i sine=f=440:d=3.5 "
                        "-c:v libx264 -c:a aac '" + source.string() + "'");
  const Converted converted = Convert(dir, source);
  ASSERT_EQ(converted.run.outcome, JobOutcome::kComplete);
  EXPECT_EQ(converted.file.frameCount, 16u);
  EXPECT_GT(converted.file.sound.seconds, 3.5);
  char soundSeconds[16];
  std::snprintf(soundSeconds, sizeof soundSeconds, "%.1f", converted.file.sound.seconds);
  EXPECT_EQ(converted.run.messageBoxes,
            std::vector<std::string>{std::string("警告: 声音比画面长很多: 声音有 ") + soundSeconds +
                                     " 秒, 画面只有 2.0 秒, 画面放完后只有声音\n"});
}

// ---- the sound track that plays ------------------------------------------------------------------

// Two sound tracks of 3 s, the first beeping at 1 s and the second at 2 s, in a film of 3 s.
struct TrackCase {
  const char* name;
  const char* type;         // the container, by the source's type
  const char* trackFacts;   // ffmpeg's options for the tracks' dispositions and metadata
  double takenBeep;         // when the track that must play beeps
  const char* note;
  friend void PrintTo(const TrackCase& c, std::ostream* out) { *out << c.name; }
};

const TrackCase kTracks[] = {
    {"DefaultOnTheSecond", "mp4",
     "-disposition:a:0 0 -disposition:a:1 default -metadata:s:a:0 language=eng -metadata:s:a:1 language=fra", 2,
     "提示: 源文件有 2 条声音轨道, 转换用的是第 2 条(语言: fra)\n"},
    {"DefaultOnTheFirst", "mp4", "-metadata:s:a:0 language=eng -metadata:s:a:1 language=fra", 1,
     "提示: 源文件有 2 条声音轨道, 转换用的是第 1 条(语言: eng)\n"},
    // AVI marks no track default, and names them.
    {"NoneMarked", "avi", "-metadata:s:a:0 title='Director commentary'", 1,
     "提示: 源文件有 2 条声音轨道, 转换用的是第 1 条(标题: Director commentary)\n"},
};

class SoundTracks : public testing::TestWithParam<TrackCase> {};

TEST_P(SoundTracks, TheDefaultPlaysAndTheNoteNamesIt) {
  const TrackCase& c = GetParam();
  TempDir dir;
  const fs::path source = dir / (std::string("clip.") + c.type);
  const auto beepAt = [](double at) {
    return " -f lavfi -i \"aevalsrc='0.5*sin(2*PI*1000*t)*between(t," + Seconds(at) + "," + Seconds(at + 0.2) +
           ")':s=48000:d=3\"";
  };
  RunCommand(Ffmpeg() + "-f lavfi -i color=c=gray:size=160x120:rate=25:duration=3" + beepAt(1) + beepAt(2) +
             " -map 0 -map 1 -map 2 -c:v mpeg4 -c:a " + (std::string(c.type) == "avi" ? "pcm_s16le " : "aac ") +
             c.trackFacts + " '" + source.string() + "'");
  const Converted converted = Convert(dir, source);
  ASSERT_EQ(converted.run.outcome, JobOutcome::kComplete);
  const std::vector<double> beeps = BeepOnsets(DecodedSound(dir, converted.file));
  ASSERT_EQ(beeps.size(), 1u);
  EXPECT_NEAR(beeps[0], c.takenBeep, kFrameSeconds);
  EXPECT_EQ(converted.run.messageBoxes, std::vector<std::string>{c.note});
}

INSTANTIATE_TEST_SUITE_P(Sources, SoundTracks, testing::ValuesIn(kTracks),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- black borders baked into the pictures -------------------------------------------------------

// A grey picture of its own shape inside borders of near black, as recordings' bars are (below
// ffmpeg's threshold of black, above the player's): `picture` draws the whole frame over 2 s.
struct BorderCase {
  const char* name;
  const char* picture;
  double aspect;  // the picture inside, width over height
  const char* cropped;  // the console line's account
  friend void PrintTo(const BorderCase& c, std::ostream* out) { *out << c.name; }
};

#define GREY "color=c=0x606060:rate=25:duration=2"
#define BARS "0x060606"

const BorderCase kBorders[] = {
    {"Pillarboxed", GREY ":size=240x180,pad=320:180:40:0:" BARS, 4.0 / 3, "320x180 to 240x180 at 40,0"},
    {"Letterboxed", GREY ":size=320x134,pad=320:180:0:23:" BARS, 320.0 / 134, "320x180 to 320x134 at 0,22"},
    {"Windowboxed", GREY ":size=256x192,pad=320:240:32:24:" BARS, 4.0 / 3, "320x240 to 256x192 at 32,24"},
    // Black for its first tenth, then fading in over the next third.
    {"PillarboxedStartingDark", GREY ":size=240x180,fade=in:st=0.2:d=0.6,pad=320:180:40:0:" BARS, 4.0 / 3,
     "320x180 to 240x180 at 40,0"},
    // Letterboxed throughout; the sides are bars only in the first half, then picture.
    {"SideBarsOnlyAtTheStart",
     GREY ":size=320x134,drawbox=w=40:c=" BARS ":t=fill:enable='lt(t,1)',drawbox=x=280:w=40:c=" BARS
          ":t=fill:enable='lt(t,1)',pad=320:180:0:23:" BARS,
     320.0 / 134, "320x180 to 320x134 at 0,22"},
    // Pictures large enough to be judged in several runs of ffmpeg at once, the sides bars only until
    // the last quarter: the last run's pictures keep the sides.
    {"LargeSideBarsUntilTheLastQuarter",
     GREY ":size=1440x604,drawbox=w=180:c=" BARS ":t=fill:enable='lt(t,1.5)',drawbox=x=1260:w=180:c=" BARS
          ":t=fill:enable='lt(t,1.5)',pad=1440:1080:0:238:" BARS,
     1440.0 / 604, "1440x1080 to 1440x604 at 0,238"},
};

// Whether every pixel of `picture` outside `box` is pure black.
bool BlackAround(const Picture& picture, const job_testing::PixelBox& box) {
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool inside = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
      if (!inside && picture[y * kWidth + x] != 0) return false;
    }
  }
  return true;
}

class BlackBorders : public testing::TestWithParam<BorderCase> {};

TEST_P(BlackBorders, AreCroppedSoThatThePictureFillsTheFrameInItsOwnShape) {
  const BorderCase& c = GetParam();
  TempDir dir;
  const fs::path source = dir / "clip.mp4";
  RunCommand(Ffmpeg() + "-f lavfi -i \"" + c.picture + "\" -c:v libx264 -g 5 '" + source.string() + "'");
  const Converted converted = Convert(dir, source);
  ASSERT_EQ(converted.run.outcome, JobOutcome::kComplete);
  EXPECT_NE(std::find(converted.run.consoleLines.begin(), converted.run.consoleLines.end(),
                      std::string("Cropped the black borders: ") + c.cropped),
            converted.run.consoleLines.end());

  // The last picture shows the whole grey picture, the player's black around it.
  const Picture& last = converted.file.pictures.back();
  const job_testing::PixelBox grey =
      job_testing::BoxOf(last, kWidth, [](std::uint16_t pixel) { return Green(pixel) >= 8; });
  EXPECT_NEAR(grey.Width(), std::min<double>(kWidth, kHeight * c.aspect), 1.0);
  EXPECT_NEAR(grey.Height(), std::min<double>(kHeight, kWidth / c.aspect), 1.0);
  EXPECT_TRUE(BlackAround(last, grey)) << "the source's own bars are left around the picture";
}

INSTANTIATE_TEST_SUITE_P(Sources, BlackBorders, testing::ValuesIn(kBorders),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
