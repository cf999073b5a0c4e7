// The MPEG audio frame walker behind inspect's judgement of the sound. Input: the sound, as if it
// lay behind the frame records of a file.

#include <array>
#include <cstring>

#include "container/mpeg_audio.h"
#include "support/fuzz_support.h"

namespace {

constexpr std::uint64_t kSoundOffset = 1000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= 4) {
    const auto header = ParseMpegAudioFrameHeader(std::span<const std::uint8_t, 4>(data, 4));
    if (header) {
      FUZZ_CHECK(header->layer >= 1 && header->layer <= 3 && header->bitRate > 0 && header->sampleRate > 0);
      // A frame holds at least its own header, so that the walk always moves on.
      FUZZ_CHECK(header->frameBytes >= 4);
    }
  }

  const auto read = [&](std::uint64_t offset, std::span<std::uint8_t> into) {
    // The walker asks only for bytes of the sound.
    FUZZ_CHECK(offset >= kSoundOffset && offset - kSoundOffset <= size && into.size() <= size - (offset - kSoundOffset));
    std::memcpy(into.data(), data + (offset - kSoundOffset), into.size());
    return true;
  };
  const MpegAudioSummary summary = SummariseMpegAudio(read, kSoundOffset, size);
  FUZZ_CHECK(summary.frames * 4 <= size);
  FUZZ_CHECK(summary.first.has_value() == (summary.frames > 0));
  if (summary.first) {
    FUZZ_CHECK(summary.lowestBitRate <= summary.first->bitRate && summary.first->bitRate <= summary.highestBitRate);
    FUZZ_CHECK(summary.seconds > 0);
  }
  const MpegAudioFinding& problem = summary.problem;
  if (problem.code != MpegAudioProblem::kNone && problem.code != MpegAudioProblem::kTagPastEnd) {
    // Where the stream stops being frames lies in it, named both ways, with the bytes left there.
    FUZZ_CHECK(problem.at >= kSoundOffset && problem.soundByte == problem.at - kSoundOffset);
    FUZZ_CHECK(problem.soundByte < size && problem.bytes == size - problem.soundByte);
  }
  if (problem.code == MpegAudioProblem::kNone && size > 0) {
    // A sound judged whole is frames, apart from ID3 tags at its ends.
    const bool tagged = size >= 10 && std::memcmp(data, "ID3", 3) == 0;
    FUZZ_CHECK(summary.frames > 0 || tagged || (size == 128 && std::memcmp(data, "TAG", 3) == 0));
  }
  return 0;
}
