// How loud the sound comes out of the sound stage. The converter asks for vol=9: quiet sound must be
// raised, up to nine times, and no sound may clip when a player decodes it to 16 bits; surround sound
// comes out at one level whatever its coding. The stage is
// run by its exact command line with the real tool; ffmpeg measures the source and the decoded MP3
// stream (EBU R 128 loudness and true peak).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <sstream>
#include <string>

#include "container/mpeg_audio.h"
#include "job/tool_commands.h"
#include "platform/process.h"
#include "support/test_support.h"
#include "texts/reader_text.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

constexpr double kSeconds = 8;

void RunCommand(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

struct Loudness {
  double integratedLufs = NAN;
  double truePeakDbfs = NAN;
};

// ffmpeg's reading of the first sound stream of `file`, from the summary its meter prints last.
Loudness Measure(const fs::path& file) {
  const fs::path log = file.string() + ".loudness";
  const std::string command = "ffmpeg -nostdin -hide_banner -nostats -i '" + file.string() +
                              "' -map 0:a:0 -af ebur128=peak=true -f null - 2> '" + log.string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error(command);
  std::istringstream text(testing_support::ReadFileText(log));
  Loudness loudness;
  bool inSummary = false;
  for (std::string word; text >> word;) {
    inSummary = inSummary || word == "Summary:";
    if (inSummary && word == "I:") text >> loudness.integratedLufs;
    if (inSummary && word == "Peak:") text >> loudness.truePeakDbfs;
  }
  return loudness;
}

double Mp3Seconds(const fs::path& file) {
  const auto bytes = testing_support::ReadFileBytes(file);
  const MpegAudioSummary summary = SummariseMpegAudio(
      [&](std::uint64_t offset, std::span<std::uint8_t> into) {
        if (offset + into.size() > bytes.size()) return false;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
        return true;
      },
      0, bytes.size());
  if (summary.problem.code != MpegAudioProblem::kNone) throw std::runtime_error(FindingText(summary.problem, EnglishCatalogue()));
  return summary.seconds;
}

struct SoundCase {
  const char* name;
  const char* sound;     // an aevalsrc expression of t
  double leastGainDb;    // how much louder the decoded stream must be than the source, at least
  friend void PrintTo(const SoundCase& c, std::ostream* out) { *out << c.name; }
};

// A 220 Hz tone with a 1.3 kHz overtone at three levels, and drum beats: a decaying 70 Hz thump with
// a burst of noise, four times a second, whose peaks stand 17 dB above its loudness.
const SoundCase kSounds[] = {
    {"Quiet", "0.0133*(sin(2*PI*220*t)+0.5*sin(2*PI*1300*t))", 15},  // -40 LUFS
    {"Normal", "0.2*(sin(2*PI*220*t)+0.5*sin(2*PI*1300*t))", 0},     // -16.5 LUFS
    {"Loud", "0.64*(sin(2*PI*220*t)+0.5*sin(2*PI*1300*t))", -INFINITY},  // -6.4 LUFS, -0.4 dBFS
    {"LoudDrums",
     "0.6*exp(-12*mod(t,0.25))*sin(2*PI*70*mod(t,0.25))+0.34*exp(-60*mod(t,0.25))*(2*random(0)-1)",
     -INFINITY},  // -17.6 LUFS, -0.2 dBFS
};

class SoundLevel : public testing::TestWithParam<SoundCase> {};

TEST_P(SoundLevel, RisesAtMostNineTimesAndNeverClips) {
  TempDir dir;
  const fs::path source = dir / "film.avi";
  // Commas inside the expression are escaped for the filter graph.
  std::string sound;
  for (const char c : std::string(GetParam().sound)) sound += c == ',' ? std::string("\\,") : std::string(1, c);
  RunCommand("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i color=c=gray:size=160x120:rate=8:duration=" +
             std::to_string(kSeconds) + " -f lavfi -i 'aevalsrc=" + sound + ":s=44100:d=" + std::to_string(kSeconds) +
             "' -c:v mjpeg -c:a pcm_s16le '" + source.string() + "'");

  const ToolCommand command = ExtractSoundCommand(FRAMELOOM_TOOLS_DIR, source.string());
  ProcessInformation tool;
  ASSERT_TRUE(tool.Start(command.program, command.arguments));
  ASSERT_EQ(tool.Wait(), 0);

  const fs::path mp3 = SoundPath(source.string());
  const Loudness before = Measure(source);
  const Loudness after = Measure(mp3);
  const double gainDb = after.integratedLufs - before.integratedLufs;
  EXPECT_LE(after.truePeakDbfs, -1.0) << "a player decoding to 16 bits would come close to clipping";
  EXPECT_GE(gainDb, GetParam().leastGainDb);
  EXPECT_LE(gainDb, 20 * std::log10(9.0) + 0.5) << "raised more than vol=9 asks";
  EXPECT_LE(after.integratedLufs, -13.0) << "raised past the loud level of -14 LUFS, into the limiter";
  EXPECT_NEAR(Mp3Seconds(mp3), kSeconds, 1.0 / 8) << "the sound must keep step with the pictures";
}

INSTANTIATE_TEST_SUITE_P(Sources, SoundLevel, testing::ValuesIn(kSounds),
                         [](const auto& info) { return std::string(info.param.name); });

// Surround sound mixed down to the player's one channel: the same sound in each of the codings that
// carry it comes out at the same level. Each channel holds a tone of its own.
struct SurroundCase {
  const char* name;
  const char* layout;
  int channels;
  friend void PrintTo(const SurroundCase& c, std::ostream* out) { *out << c.name; }
};

const SurroundCase kSurrounds[] = {{"FivePointOne", "5.1", 6}, {"SevenPointOne", "7.1", 8}};
constexpr double kSurroundSeconds = 2;

struct Coding {
  const char* name;
  const char* codec;
  const char* type;
  bool statesLayout;  // editing software's PCM in a MOV states none
  int mostChannels;
};

const Coding kCodings[] = {
    {"AAC", "aac", "mp4", true, 8},  // the level the others must come out at
    {"PCM", "pcm_s16le", "mov", true, 8},
    {"PCMWithoutLayout", "pcm_s16le", "mov", false, 8},
    {"AC3", "ac3", "mp4", true, 6},
};

class SurroundLevel : public testing::TestWithParam<SurroundCase> {};

TEST_P(SurroundLevel, IsTheSameFromEveryCoding) {
  const SurroundCase& c = GetParam();
  TempDir dir;
  std::string tones = "0.1*sin(2*PI*300*t)";
  for (int channel = 1; channel < c.channels; ++channel) {
    tones += "|0.1*sin(2*PI*" + std::to_string(300 + 200 * channel) + "*t)";
  }
  const std::string sound = " -f lavfi -i 'aevalsrc=" + tones + ":s=48000:d=" + std::to_string(kSurroundSeconds) + "'";
  const std::string quiet = "ffmpeg -nostdin -hide_banner -loglevel error -y";
  double aacLufs = NAN;
  for (const Coding& coding : kCodings) {
    if (c.channels > coding.mostChannels) continue;
    SCOPED_TRACE(coding.name);
    const fs::path source = dir / (std::string(coding.name) + "." + coding.type);
    if (coding.statesLayout) {
      RunCommand(quiet + sound + " -af aformat=channel_layouts=" + c.layout + " -c:a " + coding.codec + " '" +
                 source.string() + "'");
    } else {
      // Raw samples, read without a layout guessed for them, keep the stream without one.
      const fs::path raw = dir / "tones.raw";
      RunCommand(quiet + sound + " -f s16le '" + raw.string() + "'");
      RunCommand(quiet + " -f s16le -ar 48000 -ac " + std::to_string(c.channels) + " -guess_layout_max 0 -i '" +
                 raw.string() + "' -c:a " + coding.codec + " '" + source.string() + "'");
    }
    const ToolCommand command = ExtractSoundCommand(FRAMELOOM_TOOLS_DIR, source.string());
    ProcessInformation tool;
    ASSERT_TRUE(tool.Start(command.program, command.arguments));
    ASSERT_EQ(tool.Wait(), 0);
    const double lufs = Measure(SoundPath(source.string())).integratedLufs;
    if (std::isnan(aacLufs)) aacLufs = lufs;
    EXPECT_NEAR(lufs, aacLufs, 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, SurroundLevel, testing::ValuesIn(kSurrounds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
