// mencoder.exe: shrinks a video to the converter's frame size and rate, or extracts its sound as a
// raw MP3 stream, in MEncoder's command-line syntax, with ffmpeg doing the media work.

#include "platform/path.h"
#include "platform/unique_fd.h"
#include "support/arguments.h"
#include "support/borders.h"
#include "support/ffmpeg.h"
#include "support/loudness.h"
#include "support/progress_reporter.h"
#include "support/run_outcome.h"
#include "support/tool_start.h"
#include "support/unnamed_file.h"

#include <fcntl.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kToolName = "mencoder.exe";

// LAME's own sample rates at which a layer III frame at any bit rate is a whole number of bytes
// (72 or 144 × bit rate / sample rate), so no frame ever needs a padding byte: padding=0 holds
// exactly and every frame has the same size. 24 kHz (MPEG-2) is what LAME itself favours for
// 32 kbit/s mono and keeps a useful bandwidth; MPEG-2 stops at 160 kbit/s, above that 48 kHz.
int SampleRateFor(int bitrateKbps) { return bitrateKbps <= 160 ? 24000 : 48000; }

// The shortest text that reads back as `value` ("9", "0.5", "29.97").
std::string FormatNumber(double value) {
  char text[32];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

// The sound as the encoder will take it: at its rate and channels, and within the band that LAME
// keeps at the converter's 32 kbit/s mono (it cuts at about 8.3 kHz), through two second-order
// low-pass sections. Sound above that band made LAME's frames overshoot their input by up to 15 dB
// after decoding (white noise of -6 dBFS peak came back at +8.5 dBFS); without it they stay within 2 dB.
// `sampleFormat`, when given, is the one the sections work in; otherwise ffmpeg picks the one nearest
// the source's.
constexpr int kSoundBandHz = 8000;
std::string SoundPreparation(const tools::LameSettings& lame, const std::string& sampleFormat = {}) {
  const std::string lowpass = "lowpass=f=" + std::to_string(kSoundBandHz);
  return "aformat=" + (sampleFormat.empty() ? "" : "sample_fmts=" + sampleFormat + ":") +
         "sample_rates=" + std::to_string(SampleRateFor(lame.bitrateKbps)) + ":channel_layouts=mono," + lowpass +
         "," + lowpass;
}

// A loud level at which the limiter has only the peaks to take in (EBU R 128 integrated loudness;
// the level at which streaming services play to phones).
constexpr double kLoudLufs = -14;
// The limiter's ceiling. The decoded MP3 stream's true peak stays below -1 dBFS, so that a player
// that decodes to 16 bits never clips: LAME at 32 kbit/s overshoots the ceiling by up to 1.5 dB on
// dense sound (drums, noise, clicks).
constexpr double kCeilingDbfs = -3;

// vol=9 asks for loud sound for a small speaker. MEncoder hands vol to LAME's input scale, which
// multiplies every sample by it: right for very quiet films, and a clipped buzz for every other one.
// Here vol is the most the sound is raised: the gain takes the sound to kLoudLufs, but never past
// vol times its own level, so a quiet film still gets up to +19 dB for vol=9 and a loud one is
// taken down to the same level. A sound too short to measure gets vol, as in MEncoder.
double SoundGain(double vol, std::optional<double> integratedLufs) {
  if (!integratedLufs) return vol;
  return std::min(vol, std::pow(10.0, (kLoudLufs - *integratedLufs) / 20));
}

// The kept sound: the prepared samples as raw 32-bit floats, the form the gain works in, mono at the
// encoder's rate.
constexpr const char* kKeptSampleFormat = "fltp";
constexpr const char* kKeptSoundCodec = "pcm_f32le";
constexpr const char* kKeptSoundFormat = "f32le";

// The run that decodes the sound track that plays (MediaInfo::TakenSoundTrack), preceded by silence
// when it starts after the pictures: it measures the sound and keeps it, prepared, in `kept`. The kept
// branch prepares the sound in floats, as the encoding run's gain always asked of its input. The
// meter's branch prepares a single channel in the sample format ffmpeg picks for the source, as the
// measuring run before it did, so that such a source's MP3 stream stays the same bytes; a mix of
// several channels it makes in floats too. ffmpeg mixes channels down with the standard weights, a
// stream without a stated layout taking the default one for its channel count, but in integers it
// scales the weights down to stay below full scale: measured so, a 5.1 mix read 10 dB quieter than
// the one kept, whose gain then drove it into the limiter.
std::vector<std::string> MeasureAndKeepArguments(const tools::MencoderArguments& arguments,
                                                 const tools::MediaInfo& info, const std::string& kept) {
  const tools::LameSettings& lame = arguments.lame;
  const std::size_t track = info.TakenSoundTrack();
  std::string graph = "[0:a:" + std::to_string(track) + "]";
  if (info.SoundDelay() > 0) graph += "adelay=delays=" + FormatNumber(info.SoundDelay() * 1000) + ":all=1,";
  const bool mixed = info.HasSound() && info.soundTracks[track].channels > 1;
  graph += "asplit=2[measured][kept];[measured]" + SoundPreparation(lame, mixed ? kKeptSampleFormat : "") + "," +
           tools::LoudnessMeter() + ";[kept]" + SoundPreparation(lame, kKeptSampleFormat) + "[prepared]";
  return {"-i", tools::MediaPath(arguments.input), "-filter_complex", graph,
      "-map", "[prepared]", "-c:a", kKeptSoundCodec, "-f", kKeptSoundFormat, "-y", kept};
}

// The run that encodes the kept sound with `gain`.
std::vector<std::string> EncodeArguments(const tools::MencoderArguments& arguments, const std::string& kept,
                                         double gain) {
  const tools::LameSettings& lame = arguments.lame;
  // The limiter comes last, so that nothing changes the peaks after it; level=0 keeps it from
  // raising its output to full scale again.
  std::vector<std::string> result = {
      "-f", kKeptSoundFormat, "-ar", std::to_string(SampleRateFor(lame.bitrateKbps)), "-ch_layout", "mono",
      "-i", kept, "-af",
      "volume=" + FormatNumber(gain) + ",alimiter=level=0:limit=" + FormatNumber(std::pow(10.0, kCeilingDbfs / 20)),
      "-c:a", "libmp3lame", "-b:a", std::to_string(lame.bitrateKbps) + "k"};
  // A bare stream of frames: no ID3 tag and no Xing/Info frame in front of the sound.
  result.insert(result.end(), {"-f", "mp3", "-id3v2_version", "0", "-write_xing", "0", "-y",
                               tools::MediaPath(arguments.output)});
  return result;
}

// The sound decoded once: the first run measures it and keeps it, prepared, in a file of the tool's
// own beside the output (the converter counts it in the space the job needs there); the second
// encodes the kept sound with the gain that follows. Each run fills half of the stage's progress,
// which counts the sound's milliseconds.
int ExtractSound(const tools::FfmpegPrograms& programs, const tools::MencoderArguments& arguments,
                 const tools::MediaInfo& info, const std::function<void(std::int64_t done)>& report) {
  const std::optional<tools::UnnamedFile> kept = tools::MakeUnnamedFile(FolderOf(arguments.output));
  if (!kept) {
    const int error = errno;
    std::fprintf(stderr, "%s: cannot make a file beside %s: %s\n", kToolName, arguments.output.c_str(),
                 std::strerror(error));
    return error == ENOSPC || error == EDQUOT ? kToolDiskFull : kToolFailed;
  }
  tools::FfmpegErrors errors;
  const auto takeError = [&](std::string_view line) { errors.Take(line); };
  std::int64_t measuredMs = 0;
  tools::LoudnessReading loudness;
  int status = tools::RunFfmpeg(
      programs, MeasureAndKeepArguments(arguments, info, kept->path),
      [&](const tools::FfmpegProgress& progress) {
        measuredMs = progress.outTimeUs / 1000;
        report(measuredMs / 2);
      },
      [&](std::string_view key, std::string_view value) { loudness.Take(key, value); }, takeError);
  if (status == 0 && !errors.DiskFull()) {
    const double gain = SoundGain(arguments.lame.mostGain, loudness.integratedLufs());
    status = tools::RunFfmpeg(
        programs, EncodeArguments(arguments, kept->path, gain),
        [&](const tools::FfmpegProgress& progress) { report((measuredMs + progress.outTimeUs / 1000) / 2); }, {},
        takeError);
  }
  if (errors.DiskFull()) return kToolDiskFull;
  // ffmpeg ends with 0 after an output it could not finish; its own line says why.
  return status == 0 && errors.OutputFailed() ? kToolFailed : status;
}

// The details of kSoundTrackTaken (protocol/tool_results.h).
std::string SoundTrackDetails(const tools::MediaInfo& info) {
  const std::size_t taken = info.TakenSoundTrack();
  const tools::SoundTrack& track = info.soundTracks[taken];
  std::string title = track.title;
  // A notice is one line.
  std::replace_if(title.begin(), title.end(), [](unsigned char c) { return c < ' '; }, ' ');
  return std::to_string(taken + 1) + " " + std::to_string(info.soundTracks.size()) + " " + track.language +
         (title.empty() ? "" : " " + title);
}

// MEncoder's scale=W:H stretches every picture to W x H. The player's pixels are square, so that
// distorted every source that is not 4:3: a 16:9 film came out too tall, a phone's portrait clip
// squashed to less than half its width. The picture is fitted into W x H at its display shape
// instead and centred on black bars. The display shape counts the sample aspect ratio (dar in
// ffmpeg's scale expressions) and the rotation tag, which ffmpeg has applied by the time the frames
// reach the filters. A 4:3 source still fills the frame, with the very frames a plain scale gives.
// The scaled size is rounded to even numbers, so that the two bars are equal.
std::string ScaleToFitFilter(const tools::FrameSize& frame) {
  const std::string width = std::to_string(frame.width);
  const std::string height = std::to_string(frame.height);
  return "scale=w='min(" + width + ",2*round(" + height + "*dar/2))':h='min(" + height + ",2*round(" +
         width + "/dar/2))',setsar=1";
}

// The bars are the same in every frame, so they cost the coded frames nothing but skips.
std::string CentreOnBarsFilter(const tools::FrameSize& frame) {
  return "pad=" + std::to_string(frame.width) + ":" + std::to_string(frame.height) +
         ":(ow-iw)/2:(oh-ih)/2:black";
}

// `inside`: the picture inside black borders baked into the source (support/borders.h), cropped before
// the scale so that it fills the frame in its own shape; none for a source without such borders.
// `colourConversion`: the filters that bring an HDR or wide-gamut source to the player's colours
// (support/colour.h), empty for an SDR one. An SDR source without borders keeps its filters exactly
// as they were.
std::vector<std::string> VideoArguments(const tools::MencoderArguments& arguments, const tools::MediaInfo& info,
                                        const std::optional<tools::PictureBox>& inside,
                                        const std::string& colourConversion) {
  std::vector<std::string> filters;
  // The rate first: frames that the rate drops are never scaled. Pictures that start after the sound
  // have their first one held from the film's start, as the rate's filter does for a start time.
  if (arguments.frameRate) {
    filters.push_back("fps=" + FormatNumber(*arguments.frameRate) +
                      (info.PicturesDelay() > 0 ? ":start_time=" + FormatNumber(info.FilmStartInRuns()) : ""));
  }
  if (inside) {
    filters.push_back("crop=" + std::to_string(inside->width) + ":" + std::to_string(inside->height) + ":" +
                      std::to_string(inside->left) + ":" + std::to_string(inside->top));
  }
  if (arguments.scale) filters.push_back(ScaleToFitFilter(*arguments.scale));
  // The colours are converted on the reduced picture, so that a 4K HDR film costs hardly more than
  // an SDR one: the conversion's float arithmetic runs on 160 x 120 pixels, not on 8 million.
  if (!colourConversion.empty()) filters.push_back(colourConversion);
  // Scaled straight to full colour, then kept at full colour resolution (4:4:4): halving the colour
  // of a 160 x 120 picture once more would smear every coloured edge of it.
  filters.push_back("format=rgb24");
  // Padded in RGB, so that the bars are exactly black.
  if (arguments.scale) filters.push_back(CentreOnBarsFilter(*arguments.scale));
  std::string chain;
  for (const std::string& filter : filters) chain += (chain.empty() ? "" : ",") + filter;
  // The frames kept without loss, so that the frame dump's JPEGs are the only loss before the
  // quantiser: x264's lossless RGB coding at its quickest, which costs less time than MJPEG did and
  // takes about a tenth more space than the slower ones (FFV1 a fifth less, at twice the time each
  // way). The frame tool never plays the sound, so none is kept.
  return {"-i", tools::MediaPath(arguments.input), "-map", "0:v:0", "-vf", chain,
          "-c:v", "libx264rgb", "-qp", "0", "-preset", "ultrafast", "-f", "avi", "-y",
          tools::MediaPath(arguments.output)};
}

// Frames for the video, milliseconds for the sound, from the film's start; 0 when the source does not
// tell.
std::int64_t ExpectedTotal(const tools::MencoderArguments& arguments, const tools::MediaInfo& info) {
  if (arguments.rawAudio) {
    const std::optional<double> seconds = info.AudioSeconds();
    return seconds ? std::llround((*seconds + info.SoundDelay()) * 1000) : 0;
  }
  if (!arguments.frameRate) return info.VideoFrameCount();
  const std::optional<double> seconds = info.VideoSeconds();
  return seconds ? static_cast<std::int64_t>(std::ceil((*seconds + info.PicturesDelay()) * *arguments.frameRate)) : 0;
}

// A stream of pictures that ffprobe found but could not name has no decoder in ffmpeg.
bool VideoUndecodable(const tools::MediaInfo& info) {
  return info.videoCodec.empty() || info.videoCodec == "unknown" || info.videoCodec == "none";
}

// Stage 0. Its failures are told by their cause in the exit status (protocol/tool_results.h), and
// a run that ends well tells in notices what the user should still know of it.
int ReduceVideo(const tools::FfmpegPrograms& programs, const tools::MencoderArguments& arguments) {
  const char* input = arguments.input.c_str();
  // A file from an earlier run under the output's name would pass for this run's result with the
  // converter, and so would a half-written one: a run that fails leaves no output at all.
  const auto fail = [&](int status) {
    unlink(arguments.output.c_str());
    return status;
  };
  tools::ProgressReporter reporter;
  // The filters follow the source's colours, so here the probe runs before ffmpeg.
  tools::MediaInfo info = tools::ProbeMedia(programs, arguments.input);
  if (info.IsStillPicture()) {
    std::fprintf(stderr, "%s: %s is a still picture, not a film; no video file written\n", kToolName, input);
    return fail(kToolNotVideo);
  }
  // The content's peak comes first, and a container that states the mastering display may leave it
  // to the pictures.
  if (info.videoColours.IsPq() && !info.videoColours.contentPeakNits) {
    tools::ProbeFirstPictureLight(programs, arguments.input, info.videoColours);
  }
  const tools::ColourPlan colours = tools::PlanColours(info.videoColours);
  const std::optional<tools::PictureBox> inside =
      arguments.scale ? tools::FindPictureInsideBorders(programs, arguments.input, info) : std::nullopt;

  const std::int64_t expected = ExpectedTotal(arguments, info);
  std::int64_t frames = 0;
  std::int64_t reported = 0;  // a second run's reports go on from the first's, never back
  tools::FfmpegErrors errors;
  const auto run = [&](const std::string& colourConversion) {
    errors = {};
    frames = 0;
    return tools::RunFfmpeg(
        programs, VideoArguments(arguments, info, inside, colourConversion),
        [&](const tools::FfmpegProgress& progress) {
          frames = progress.frames;
          reported = std::max(reported, frames);
          reporter.Report(reported, expected);
        },
        {}, [&](std::string_view line) { errors.Take(line); });
  };
  int status = run(colours.conversion);
  std::string unconverted = colours.unconverted;
  if (status != 0 && !colours.conversion.empty() && errors.FilterFailed() && !errors.DiskFull()) {
    // The conversion's filters refused the source's colours (zimg takes some combinations not):
    // the film still converts with today's filters, and is told.
    status = run("");
    unconverted = colours.refused;
  }
  if (errors.DiskFull()) return fail(kToolDiskFull);
  // ffmpeg's own lines, on standard error already, say what went wrong, and the last of them stays
  // the last line.
  if (status != 0 || errors.OutputFailed()) {
    if (!errors.ReasonBehindRepeats().empty()) std::fprintf(stderr, "%s\n", errors.ReasonBehindRepeats().c_str());
    if (status == 127) std::fprintf(stderr, "%s: cannot start %s\n", kToolName, programs.ffmpeg.c_str());
    // A signal that ended ffmpeg ended the run: told as such, for it says nothing of the source.
    if (status > 128) {
      std::fprintf(stderr, "%s: ffmpeg was ended by signal %d\n", kToolName, status - 128);
      return fail(status);
    }
    if (status == 0 || status == 127) return fail(kToolFailed);
    // A source that no demuxer takes, or without a stream of pictures ffmpeg can decode, holds no
    // film; one that can't be opened at all is the failure ffmpeg names.
    if (!info.readable) return fail(access(input, R_OK) == 0 ? kToolNotVideo : kToolFailed);
    if (!info.hasVideo) {
      std::fprintf(stderr, "%s: %s has no video stream; no video file written\n", kToolName, input);
      return fail(kToolNotVideo);
    }
    return fail(VideoUndecodable(info) ? kToolNotVideo : kToolFailed);
  }
  if (frames == 0) {
    std::fprintf(stderr, "%s: no picture of %s could be decoded; no video file written\n", kToolName, input);
    return fail(kToolNotVideo);
  }
  reporter.Finish(std::max(expected, reported));

  // What decoded is counted in output frames at the asked rate: the rate's filter spans the time
  // from the first picture decoded to the last, after the first one held.
  const std::optional<double> claimed = info.VideoSeconds();
  if (claimed && arguments.frameRate) {
    const double decoded = static_cast<double>(frames) / *arguments.frameRate - info.PicturesDelay();
    if (tools::MuchShorterThanClaimed(*claimed, decoded)) {
      const std::string details = tools::ShorterDetails(*claimed, decoded);
      std::fprintf(stderr, "%s\n", tools::NoticeLine(kShorterThanClaimed, details).c_str());
    }
  }
  if (!unconverted.empty()) std::fprintf(stderr, "%s\n", tools::NoticeLine(kColoursUnconverted, unconverted).c_str());
  if (inside) {
    const std::string details = std::to_string(inside->width) + " " + std::to_string(inside->height) + " " +
                                std::to_string(inside->left) + " " + std::to_string(inside->top) + " " +
                                std::to_string(info.videoWidth) + " " + std::to_string(info.videoHeight);
    std::fprintf(stderr, "%s\n", tools::NoticeLine(kBordersCropped, details).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<tools::MencoderArguments> arguments = tools::StartTool(kToolName, argc, argv, tools::ParseMencoderArguments);
  if (!arguments) return kToolUsage;
  const std::optional<tools::FfmpegPrograms> programs = tools::FindFfmpeg(kToolName);
  if (!programs) return 1;
  if (!arguments->rawAudio) return ReduceVideo(*programs, *arguments);

  // A file from an earlier run under the output's name would pass for this run's result with the
  // converter, and so would a half-written one: a run that fails leaves no output at all.
  const auto fail = [&](int status) {
    unlink(arguments->output.c_str());
    return status;
  };
  // The probe picks the sound track and tells when it starts.
  const tools::MediaInfo info = tools::ProbeMedia(*programs, arguments->input);
  tools::ProgressReporter reporter;
  std::int64_t done = 0;
  const auto report = [&](std::int64_t doneSoFar) {
    done = doneSoFar;
    reporter.Report(done, ExpectedTotal(*arguments, info));
  };
  const int status = ExtractSound(*programs, *arguments, info, report);
  if (status != 0) {
    // An unreadable source gets only ffmpeg's own error lines, which say what is wrong with it.
    // A film without sound is no failure: its sound file is left empty, which tells the converter
    // apart from a run that failed.
    if (info.readable && !info.HasSound()) {
      const UniqueFd empty(open(arguments->output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
      if (!empty.Valid()) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", kToolName, arguments->output.c_str(), std::strerror(errno));
        return 1;
      }
      std::fprintf(stderr, "%s: %s has no audio stream; the sound file is left empty\n", kToolName,
                   arguments->input.c_str());
      return 0;
    }
    return fail(status);
  }
  reporter.Finish(std::max(ExpectedTotal(*arguments, info), done));
  if (info.soundTracks.size() > 1) {
    std::fprintf(stderr, "%s\n", tools::NoticeLine(kSoundTrackTaken, SoundTrackDetails(info)).c_str());
  }
  return 0;
}
