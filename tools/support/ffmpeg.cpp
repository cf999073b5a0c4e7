#include "support/ffmpeg.h"

#include "platform/process.h"
#include "support/child_process.h"
#include "support/numbers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <unistd.h>

namespace tools {

std::optional<FfmpegPrograms> FindFfmpeg(const char* toolName) {
  std::optional<std::string> ffmpeg = FindOnPath("ffmpeg");
  std::optional<std::string> ffprobe = FindOnPath("ffprobe");
  if (!ffmpeg || !ffprobe) {
    std::fprintf(stderr, "%s: ffmpeg not found (ffmpeg and ffprobe must be on PATH)\n", toolName);
    return std::nullopt;
  }
  return FfmpegPrograms{*ffmpeg, *ffprobe};
}

std::string MediaPath(const std::string& path) {
  // A slash before any colon rules out a protocol prefix, and a leading "." or "/" an option.
  return path.starts_with('/') ? path : "./" + path;
}

namespace {

// Feeds whole lines, however the pipe cuts them, to `onLine`; a line cut off by the end of the
// output is left out.
class TextLines {
 public:
  explicit TextLines(std::function<void(std::string_view line)> onLine) : onLine_(std::move(onLine)) {}

  void Feed(std::string_view chunk) {
    pending_.append(chunk);
    std::string::size_type start = 0;
    for (std::string::size_type end; (end = pending_.find('\n', start)) != std::string::npos;
         start = end + 1) {
      std::string_view line(pending_.data() + start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      onLine_(line);
    }
    pending_.erase(0, start);
  }
  // A reader of a child's output that feeds it all here.
  OutputReader Reader() {
    return [this](std::string_view chunk) {
      Feed(chunk);
      return true;
    };
  }

 private:
  std::function<void(std::string_view)> onLine_;
  std::string pending_;
};

// Feeds "key=value" lines to `onLine`; a line without "=" is all key.
class LineSplitter : public TextLines {
 public:
  explicit LineSplitter(std::function<void(std::string_view key, std::string_view value)> onLine)
      : TextLines([onLine = std::move(onLine)](std::string_view line) {
          const std::string_view::size_type equals = line.find('=');
          if (equals != std::string_view::npos) onLine(line.substr(0, equals), line.substr(equals + 1));
          else onLine(line, {});
        }) {}
};

std::optional<double> ParseSeconds(std::string_view text) {
  const std::optional<double> seconds = ParseDecimal(text);
  return seconds && *seconds >= 0 ? seconds : std::nullopt;
}

// A rate such as "30000/1001"; "0/0" is no rate.
std::optional<double> ParseRate(std::string_view text) {
  const std::string_view::size_type slash = text.find('/');
  if (slash == std::string_view::npos) return ParseSeconds(text);
  const std::optional<std::int64_t> numerator = ParseInteger<std::int64_t>(text.substr(0, slash));
  const std::optional<std::int64_t> denominator = ParseInteger<std::int64_t>(text.substr(slash + 1));
  if (!numerator || !denominator || *numerator <= 0 || *denominator <= 0) return std::nullopt;
  return static_cast<double>(*numerator) / static_cast<double>(*denominator);
}

}  // namespace

std::int64_t MediaInfo::VideoFrameCount() const {
  if (videoFrames) return *videoFrames;
  const std::optional<double> seconds = VideoSeconds();
  return seconds && videoFrameRate ? static_cast<std::int64_t>(std::ceil(*seconds * *videoFrameRate)) : 0;
}

std::size_t MediaInfo::TakenSoundTrack() const {
  const auto marked =
      std::find_if(soundTracks.begin(), soundTracks.end(), [](const SoundTrack& track) { return track.isDefault; });
  return marked == soundTracks.end() ? 0 : static_cast<std::size_t>(marked - soundTracks.begin());
}

std::optional<double> MediaInfo::AudioSeconds() const {
  if (HasSound() && soundTracks[TakenSoundTrack()].duration) return soundTracks[TakenSoundTrack()].duration;
  return duration;
}

namespace {

// The earlier of the pictures' and the sound's start; none when the film lacks either or does not
// state when it starts.
std::optional<double> FilmStart(const MediaInfo& info) {
  if (!info.hasVideo || !info.videoStart || !info.HasSound()) return std::nullopt;
  const std::optional<double>& soundStart = info.soundTracks[info.TakenSoundTrack()].start;
  if (!soundStart) return std::nullopt;
  return std::min(*info.videoStart, *soundStart);
}

}  // namespace

double MediaInfo::PicturesDelay() const {
  const std::optional<double> film = FilmStart(*this);
  return film ? *videoStart - *film : 0;
}

double MediaInfo::SoundDelay() const {
  const std::optional<double> film = FilmStart(*this);
  return film ? *soundTracks[TakenSoundTrack()].start - *film : 0;
}

double MediaInfo::FilmStartInRuns() const {
  // ffmpeg takes the file's start off every timestamp it reads.
  return FilmStart(*this).value_or(0) - start.value_or(0);
}

bool MediaInfo::IsStillPicture() const {
  // The image demuxers (image2, and png_pipe, jpeg_pipe and their kin, which ffmpeg picks by the
  // content of a picture whatever its name) read pictures without a time of their own.
  const bool imageDemuxer = formatName == "image2" || formatName.ends_with("_pipe");
  return hasVideo && (imageDemuxer || videoIsAttachedPicture || videoFrames == 1);
}

namespace {

// The side data sections of a stream or a picture that tell its colours.
class SideDataReader {
 public:
  explicit SideDataReader(VideoColours& colours) : colours_(colours) {}

  // True when the line belonged to a side data section.
  bool Take(std::string_view key, std::string_view value) {
    if (key == "[SIDE_DATA]") {
      inside_ = true;
      type_.clear();
      values_ = {};
      return true;
    }
    if (!inside_) return false;
    if (key == "[/SIDE_DATA]") {
      inside_ = false;
      Finish();
    } else if (key == "side_data_type") {
      type_ = value;
    } else if (key == "dv_profile") {
      values_.profile = ParseInteger<int>(value);
    } else if (key == "dv_bl_signal_compatibility_id") {
      values_.compatibility = ParseInteger<int>(value);
    } else if (key == "bl_present_flag") {
      values_.baseLayer = ParseInteger<int>(value);
    } else if (key == "max_luminance") {
      values_.maxLuminance = ParseRate(value);
    } else if (key == "max_content") {
      values_.maxContent = ParseInteger<int>(value);
    }
    return true;
  }

 private:
  void Finish() {
    if (type_ == "DOVI configuration record" && values_.profile && !colours_.dolbyVision) {
      colours_.dolbyVision =
          DolbyVision{*values_.profile, values_.compatibility.value_or(0), values_.baseLayer.value_or(1) != 0};
    } else if (type_ == "Mastering display metadata" && values_.maxLuminance && !colours_.masteringPeakNits) {
      colours_.masteringPeakNits = values_.maxLuminance;
    } else if (type_ == "Content light level metadata" && values_.maxContent.value_or(0) > 0 &&
               !colours_.contentPeakNits) {
      colours_.contentPeakNits = *values_.maxContent;
    }
  }

  struct Values {
    std::optional<int> profile;
    std::optional<int> compatibility;
    std::optional<int> baseLayer;
    std::optional<double> maxLuminance;
    std::optional<int> maxContent;
  };
  VideoColours& colours_;
  bool inside_ = false;
  std::string type_;
  Values values_;
};

}  // namespace

MediaInfo ProbeMedia(const FfmpegPrograms& programs, const std::string& source) {
  MediaInfo info;
  enum class Section { kNone, kVideo, kAudio, kOtherStream, kFormat };
  Section section = Section::kNone;
  bool inStream = false;
  // Values of the stream being read; its codec_type may come after them, so they are sorted at its end.
  std::string codecName;
  std::optional<std::int64_t> frames;
  std::optional<double> streamDuration;
  std::optional<double> frameRate;
  std::optional<double> streamStart;
  int width = 0;
  int height = 0;
  bool quarterTurned = false;
  bool attachedPicture = false;
  SoundTrack sound;
  VideoColours colours;
  SideDataReader sideData(colours);
  bool videoSeen = false;

  LineSplitter splitter([&](std::string_view key, std::string_view value) {
    if (key == "[STREAM]") {
      inStream = true;
      section = Section::kNone;
      codecName.clear();
      frames.reset();
      streamDuration.reset();
      frameRate.reset();
      streamStart.reset();
      width = height = 0;
      quarterTurned = false;
      attachedPicture = false;
      sound = {};
      colours = {};
    } else if (key == "[/STREAM]") {
      if (section == Section::kVideo && !videoSeen) {
        videoSeen = true;
        info.hasVideo = true;
        info.videoCodec = codecName;
        info.videoFrames = frames;
        info.videoDuration = streamDuration;
        info.videoFrameRate = frameRate;
        info.videoIsAttachedPicture = attachedPicture;
        info.videoColours = colours;
        info.videoStart = streamStart;
        info.videoWidth = quarterTurned ? height : width;
        info.videoHeight = quarterTurned ? width : height;
      } else if (section == Section::kAudio) {
        sound.duration = streamDuration;
        sound.start = streamStart;
        if (sound.language.empty()) sound.language = "und";
        info.soundTracks.push_back(std::move(sound));
      }
      inStream = false;
    } else if (key == "[FORMAT]") {
      section = Section::kFormat;
    } else if (key == "[/FORMAT]") {
      section = Section::kNone;
    } else if (section == Section::kFormat && key == "duration") {
      info.duration = ParseSeconds(value);
    } else if (section == Section::kFormat && key == "format_name") {
      info.formatName = value;
    } else if (section == Section::kFormat && key == "start_time") {
      info.start = ParseDecimal(value);
    } else if (inStream && key == "rotation") {
      // The display matrix's turn, in degrees.
      const std::optional<double> degrees = ParseDecimal(value);
      quarterTurned = degrees && std::lround(*degrees / 90) % 2 != 0;
    } else if (inStream && !sideData.Take(key, value)) {
      if (key == "codec_type") {
        section = value == "video" ? Section::kVideo : value == "audio" ? Section::kAudio
                                                                         : Section::kOtherStream;
      } else if (key == "codec_name") {
        codecName = value;
      } else if (key == "nb_frames") {
        frames = ParseInteger<std::int64_t>(value);
      } else if (key == "duration") {
        streamDuration = ParseSeconds(value);
      } else if (key == "avg_frame_rate") {
        frameRate = ParseRate(value);
      } else if (key == "width") {
        width = ParseInteger<int>(value).value_or(0);
      } else if (key == "height") {
        height = ParseInteger<int>(value).value_or(0);
      } else if (key == "start_time") {
        streamStart = ParseDecimal(value);
      } else if (key == "DISPOSITION:attached_pic") {
        attachedPicture = value == "1";
      } else if (key == "DISPOSITION:default") {
        sound.isDefault = value == "1";
      } else if (key == "channels") {
        sound.channels = ParseInteger<int>(value).value_or(0);
      } else if (key == "TAG:language") {
        sound.language = value;
      } else if (key == "TAG:title") {
        sound.title = value;
      } else if (key == "pix_fmt") {
        colours.pixelFormat = value;
      } else if (key == "color_transfer") {
        colours.transfer = value;
      } else if (key == "color_primaries") {
        colours.primaries = value;
      } else if (key == "color_space") {
        colours.matrix = value;
      } else if (key == "color_range") {
        colours.range = value;
      }
    }
  });
  const int status = RunChild(
      programs.ffprobe,
      {"-v", "quiet", "-show_entries",
       "stream=codec_type,codec_name,width,height,nb_frames,duration,start_time,avg_frame_rate,channels,pix_fmt,"
       "color_range,color_space,color_transfer,color_primaries:stream_disposition=attached_pic,default:"
       "stream_tags=language,title:stream_side_data=side_data_type,rotation,"
       "dv_profile,dv_bl_signal_compatibility_id,bl_present_flag,max_luminance,max_content:"
       "format=duration,start_time,format_name",
       "-of", "default", "-i", MediaPath(source)},
      1, splitter.Reader());
  info.readable = status == 0;
  return info;
}

void ProbeFirstPictureLight(const FfmpegPrograms& programs, const std::string& source, VideoColours& colours) {
  SideDataReader sideData(colours);
  LineSplitter splitter([&](std::string_view key, std::string_view value) { sideData.Take(key, value); });
  // Only the first packet is read and decoded; the light levels hold for the whole stream. A film
  // cut without re-encoding (as phones trim clips) starts at a picture that its edit list hides,
  // whose decoded picture ffprobe would drop: the edit list is ignored, so it is shown.
  RunChild(programs.ffprobe,
           {"-v", "quiet", "-ignore_editlist", "1", "-select_streams", "v:0", "-read_intervals", "%+#1",
            "-show_entries", "frame_side_data=side_data_type,max_luminance,max_content", "-of", "default", "-i",
            MediaPath(source)},
           1, splitter.Reader());
}

namespace {

// The options every run shares: no keyboard, and only ffmpeg's errors on standard error.
std::vector<std::string> QuietRun() { return {"-nostdin", "-hide_banner", "-loglevel", "error"}; }

// Reads the pictures of a stream of binary PPM files ("P6", the width, the height and the largest
// value 255 in decimal, each after white space, then one white space and the samples), however the
// pipe cuts them.
class PictureStream {
 public:
  PictureStream(const std::function<bool(const RgbPicture&)>& onPicture, std::string& error)
      : onPicture_(onPicture), error_(error) {}

  bool Feed(std::string_view chunk) {
    pending_.insert(pending_.end(), chunk.begin(), chunk.end());
    std::size_t start = 0;
    bool wanted = true;
    for (std::size_t header; wanted && (header = HeaderSize(start)) != 0;) {
      const std::size_t samples = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3;
      if (pending_.size() - start - header < samples) break;
      wanted = onPicture_({width_, height_, std::span(pending_).subspan(start + header, samples)});
      start += header + samples;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start));
    return wanted && error_.empty();
  }

 private:
  // The size of the header at `start` once all of it is there, with width_ and height_ set; 0 while
  // it is not whole, or when it is no header of the form above (error_ then says so).
  std::size_t HeaderSize(std::size_t start) {
    std::size_t at = start;
    const auto number = [&]() -> std::optional<int> {
      while (at < pending_.size() && std::isspace(pending_[at])) ++at;
      const std::size_t digits = at;
      while (at < pending_.size() && std::isdigit(pending_[at])) ++at;
      // A number is whole only once a white space follows it.
      if (at == pending_.size() || at == digits || !std::isspace(pending_[at])) return std::nullopt;
      return ParseInteger<int>(std::string_view(reinterpret_cast<const char*>(pending_.data()) + digits, at - digits));
    };
    if (pending_.size() - start < 2) return 0;
    if (pending_[start] != 'P' || pending_[start + 1] != '6') {
      error_ = "ffmpeg's pictures are not binary PPM";
      return 0;
    }
    at = start + 2;
    const std::optional<int> width = number();
    const std::optional<int> height = width ? number() : std::nullopt;
    const std::optional<int> largest = height ? number() : std::nullopt;
    if (!largest) {
      // Nothing but digits and white space so far: the header is still coming.
      if (pending_.size() - start < kLongestHeader) return 0;
      error_ = "ffmpeg's picture header is not understood";
      return 0;
    }
    if (*width <= 0 || *height <= 0 || *largest != 255) {
      error_ = "ffmpeg's picture is " + std::to_string(*width) + " x " + std::to_string(*height) +
               " with samples up to " + std::to_string(*largest) + ", not RGB24";
      return 0;
    }
    width_ = *width;
    height_ = *height;
    return at + 1 - start;
  }

  static constexpr std::size_t kLongestHeader = 64;
  const std::function<bool(const RgbPicture&)>& onPicture_;
  std::string& error_;
  std::vector<std::uint8_t> pending_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace

int DecodePictures(const FfmpegPrograms& programs, const std::vector<std::string>& input,
                   const std::function<bool(const RgbPicture&)>& onPicture, std::string& error) {
  std::vector<std::string> arguments = QuietRun();
  arguments.insert(arguments.end(), input.begin(), input.end());
  arguments.insert(arguments.end(), {"-c:v", "ppm", "-pix_fmt", "rgb24", "-f", "image2pipe", "pipe:1"});
  PictureStream pictures(onPicture, error);
  return RunChild(programs.ffmpeg, arguments, STDOUT_FILENO,
                  [&](std::string_view chunk) { return pictures.Feed(chunk); });
}

int RunFfmpeg(const FfmpegPrograms& programs, const std::vector<std::string>& arguments,
              const std::function<void(const FfmpegProgress&)>& onProgress,
              const std::function<void(std::string_view key, std::string_view value)>& onLine,
              const std::function<void(std::string_view line)>& onErrorLine) {
  // The progress reports come on a descriptor of their own, so ffmpeg's standard streams stay the
  // tool's.
  std::vector<std::string> fullArguments = QuietRun();
  fullArguments.insert(fullArguments.end(),
                       {"-progress", "pipe:" + std::to_string(kReportDescriptor), "-stats_period", "0.2"});
  fullArguments.insert(fullArguments.end(), arguments.begin(), arguments.end());

  FfmpegProgress progress;
  LineSplitter splitter([&](std::string_view key, std::string_view value) {
    if (onLine) onLine(key, value);
    if (key == "frame") {
      if (std::optional<std::int64_t> frames = ParseInteger<std::int64_t>(value)) progress.frames = *frames;
    } else if (key == "out_time_us") {
      // Before the first output ffmpeg may write "N/A" or a negative time.
      std::optional<std::int64_t> us = ParseInteger<std::int64_t>(value);
      if (us && *us >= 0) progress.outTimeUs = *us;
    } else if (key == "progress") {
      onProgress(progress);
    }
  });
  if (!onErrorLine) return RunChild(programs.ffmpeg, fullArguments, kReportDescriptor, splitter.Reader());
  TextLines errorLines(onErrorLine);
  return RunChild(programs.ffmpeg, fullArguments,
                  {{STDERR_FILENO,
                    [&](std::string_view chunk) {
                      std::fwrite(chunk.data(), 1, chunk.size(), stderr);
                      errorLines.Feed(chunk);
                      return true;
                    }},
                   {kReportDescriptor, splitter.Reader()}});
}

}  // namespace tools
