#pragma once

// What the tools ask of ffmpeg and ffprobe: finding them, probing a source, and one conversion run
// with its progress.

#include "support/colour.h"
#include "support/picture.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

struct FfmpegPrograms {
  std::string ffmpeg;
  std::string ffprobe;
};

// Both programs from PATH; nothing when either is missing, which has then been told on standard error
// in the tool's name.
std::optional<FfmpegPrograms> FindFfmpeg(const char* toolName);

// A sound stream of a source, in ffprobe's terms.
struct SoundTrack {
  bool isDefault = false;  // marked as the one to play
  std::string language;    // as stated, such as "eng"; "und" when the file states none
  std::string title;       // "" when the file states none
  int channels = 0;        // 0 when not stated
  std::optional<double> start;     // seconds on the file's timeline
  std::optional<double> duration;  // seconds
};

// The facts of a source that the tools need. Empty optionals are facts the container did not state.
struct MediaInfo {
  bool readable = false;  // ffprobe could open and parse it
  std::string formatName;  // the demuxer's, such as "mov,mp4,m4a,3gp,3g2,mj2" or "png_pipe"
  std::optional<double> duration;  // seconds, of the whole file
  std::optional<double> start;     // seconds: the file's timeline starts here, ffmpeg's runs at 0
  bool hasVideo = false;
  std::string videoCodec;
  bool videoIsAttachedPicture = false;  // a cover picture beside sound, not a film
  VideoColours videoColours;
  std::optional<std::int64_t> videoFrames;
  std::optional<double> videoDuration;
  std::optional<double> videoFrameRate;
  std::optional<double> videoStart;
  // The pictures' size as ffmpeg's filters get them, turned as the rotation tag asks; 0 when not stated.
  int videoWidth = 0;
  int videoHeight = 0;
  std::vector<SoundTrack> soundTracks;  // in the file's order

  bool HasSound() const { return !soundTracks.empty(); }
  // The sound stream that plays, by its place in soundTracks: the first one marked default, else
  // the first one; 0 when there is none.
  std::size_t TakenSoundTrack() const;
  std::optional<double> VideoSeconds() const { return videoDuration ? videoDuration : duration; }
  std::optional<double> AudioSeconds() const;
  // How much later than the film its pictures and its sound start, in seconds. The film starts with
  // the earlier of the two: the pictures are held and the sound is preceded by silence until they
  // start, so that they stay in step. 0 for a film that lacks either or does not state when it starts.
  double PicturesDelay() const;
  double SoundDelay() const;
  // Where the film starts on the timeline of ffmpeg's runs, in seconds.
  double FilmStartInRuns() const;
  // The stated frame count, else one from the duration and the frame rate, else 0.
  std::int64_t VideoFrameCount() const;
  // One picture rather than a film: what an image demuxer reads, a cover picture, or a video stream
  // that states a single frame.
  bool IsStillPicture() const;
};

// ffprobe's view of the first video stream and of every sound stream of `source`. ffprobe stays silent:
// when a source can't be read, the ffmpeg run that follows says why.
MediaInfo ProbeMedia(const FfmpegPrograms& programs, const std::string& source);

// The light levels that an HEVC or AV1 stream carries in its pictures (mastering display and content
// light level SEI) rather than in its container, from the first picture of the first video stream;
// fills only what `colours` does not state yet.
void ProbeFirstPictureLight(const FfmpegPrograms& programs, const std::string& source, VideoColours& colours);

// A path in a form that ffmpeg never takes for a protocol or an option ("a:b.avi", "-x.avi").
std::string MediaPath(const std::string& path);

struct FfmpegProgress {
  std::int64_t frames = 0;      // output frames so far
  std::int64_t outTimeUs = 0;   // output time so far, microseconds
};

// The descriptor on which ffmpeg's progress reports reach RunFfmpeg. A run's filters may print their
// own "key=value" lines there too (ametadata's file "pipe:N").
inline constexpr int kReportDescriptor = 3;

// Runs ffmpeg quietly with `arguments` (inputs, filters, outputs) behind the options every run
// shares, and calls `onProgress` with each of ffmpeg's progress reports and `onLine`, when given,
// with every line on the report descriptor. `onErrorLine`, when given, gets every line of ffmpeg's
// standard error too, which still reaches the tool's own as it comes. Returns ffmpeg's exit status.
int RunFfmpeg(const FfmpegPrograms& programs, const std::vector<std::string>& arguments,
              const std::function<void(const FfmpegProgress&)>& onProgress,
              const std::function<void(std::string_view key, std::string_view value)>& onLine = {},
              const std::function<void(std::string_view line)>& onErrorLine = {});

// Runs ffmpeg quietly with `input` (the input and stream options) and hands it every decoded picture
// of the mapped stream in order, as ffmpeg makes them; `onPicture` returns false to take no more,
// which ends ffmpeg. Returns ffmpeg's exit status; `error` names what was wrong with a picture that
// came in a form this does not read (which ends ffmpeg too).
int DecodePictures(const FfmpegPrograms& programs, const std::vector<std::string>& input,
                   const std::function<bool(const RgbPicture&)>& onPicture, std::string& error);

}  // namespace tools
