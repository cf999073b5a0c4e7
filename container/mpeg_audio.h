#pragma once

// The sound part of an output file is a bare MP3 stream. These read its MPEG audio frame headers to
// tell what the player will be given: bit rate, channel mode, sample rate and length.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

enum class MpegVersion { kMpeg1, kMpeg2, kMpeg25 };
enum class ChannelMode { kStereo, kJointStereo, kDualChannel, kMono };

struct MpegAudioFrameHeader {
  MpegVersion version;
  int layer;            // 1, 2 or 3
  unsigned bitRate;     // bit/s
  unsigned sampleRate;  // Hz
  ChannelMode mode;
  std::size_t frameBytes;  // header included, and the padding byte when there is one
  unsigned samples;        // per channel
  bool padded;             // one byte longer than its bit rate gives, to keep the average

  bool operator==(const MpegAudioFrameHeader&) const = default;
};

// The header of the frame starting with these four bytes; none for a lost sync, a reserved version,
// layer or sample rate, or a free-format or invalid bit rate.
[[nodiscard]] std::optional<MpegAudioFrameHeader> ParseMpegAudioFrameHeader(std::span<const std::uint8_t, 4> bytes);

const char* MpegVersionName(MpegVersion version);  // "MPEG-1", "MPEG-2", "MPEG-2.5"
const char* ChannelModeName(ChannelMode mode);     // "stereo", "joint stereo", "dual channel", "mono"

enum class MpegAudioProblem {
  kNone,
  kStrayBytes,         // at, bytes: too few for a frame header
  kNoFrameHeader,      // at
  kUnlikeFrame,        // at, frame: a frame of another version, layer, sample rate or mode than those before
  kLastFrameCutShort,  // at, bytes, frame: fewer bytes than its frameBytes
  kTagPastEnd,         // the ID3v2 tag runs past the end of the stream
};

// Where and how a stream stops being frames (texts/reader_text.h words it).
struct MpegAudioFinding {
  MpegAudioProblem code = MpegAudioProblem::kNone;
  std::uint64_t at = 0;             // the file offset where it stops being frames
  std::uint64_t soundByte = 0;      // the same place, from the stream's first byte
  std::uint64_t bytes = 0;          // the bytes from there to the stream's end
  MpegAudioFrameHeader frame = {};  // the frame header found there, for the codes that name one

  bool operator==(const MpegAudioFinding&) const = default;
};

struct MpegAudioSummary {
  std::uint64_t frames = 0;
  // Of the first frame; every later frame must agree on all but the bit rate.
  std::optional<MpegAudioFrameHeader> first;
  unsigned lowestBitRate = 0;
  unsigned highestBitRate = 0;
  std::uint64_t paddedFrames = 0;
  double seconds = 0;
  // Code kNone when the whole stream is frames, with at most an ID3v2 tag before them and an ID3v1
  // tag behind them; otherwise where and how it stops being one.
  MpegAudioFinding problem;
};

// Reads `size` bytes at `offset` of the file into `into`; false when they are not all there.
using ReadBytesAt = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> into)>;

// Walks the frames of the `length` bytes at `offset`. An empty stream is no sound, not a problem.
[[nodiscard]] MpegAudioSummary SummariseMpegAudio(const ReadBytesAt& read, std::uint64_t offset, std::uint64_t length);
