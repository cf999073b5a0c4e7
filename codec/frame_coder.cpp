#include "codec/frame_coder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/little_endian.h"

namespace {

// Shorter stretches cost less as literal pixels than as a skip or fill code.
constexpr std::size_t kShortestRun = 7;

// Appends the run codes of one frame to its chunk.
class RunWriter {
 public:
  RunWriter(std::uint8_t* chunk, const std::uint8_t* indices) : chunk_(chunk), indices_(indices) {}

  // The literal pixels not yet written always end just before `position`.
  void FlushLiteral(std::size_t position) {
    if (pending_ == 0) return;
    PutCode(RunType::kLiteral, pending_);
    std::memcpy(chunk_ + length_, indices_ + position - pending_, pending_);
    length_ += pending_;
    pending_ = 0;
  }
  void AddLiteral(std::size_t position) {
    if (pending_ == kLongestRun) FlushLiteral(position);
    ++pending_;
  }
  void Skip(std::size_t position, std::size_t count) {
    FlushLiteral(position);
    PutCode(RunType::kSkip, count);
    standalone_ = false;
  }
  void Fill(std::size_t position, std::size_t count) {
    FlushLiteral(position);
    PutCode(RunType::kFill, count);
    chunk_[length_++] = indices_[position];
  }

  std::size_t length() const { return length_; }
  bool standalone() const { return standalone_; }

 private:
  void PutCode(RunType type, std::size_t count) {
    WriteRunCode(chunk_ + length_, type, count);
    length_ += kRunCodeBytes;
  }

  std::uint8_t* chunk_;
  const std::uint8_t* indices_;
  std::size_t length_ = kChunkRunsStart;
  std::size_t pending_ = 0;
  bool standalone_ = true;
};

std::size_t UnchangedRun(const std::uint16_t* previous, const std::uint16_t* current, std::size_t limit) {
  std::size_t count = 0;
  while (count < limit && previous[count] == current[count]) ++count;
  return count;
}

// Neighbours whose indices differ but whose entries hold the same colour join the run.
std::size_t SameColourRun(const std::uint16_t* palette, const std::uint8_t* indices, std::size_t limit) {
  const std::uint16_t colour = palette[indices[0]];
  std::size_t count = 1;
  while (count < limit && (indices[count] == indices[0] || palette[indices[count]] == colour)) ++count;
  return count;
}

void CodeRuns(RunWriter& writer, const std::uint16_t* palette, const std::uint8_t* indices, std::size_t pixels,
              const std::uint16_t* previous, const std::uint16_t* current) {
  const bool compare = previous != nullptr && current != nullptr;
  std::size_t p = 0;
  while (p < pixels) {
    const std::size_t limit = std::min(kLongestRun, pixels - p);
    std::size_t skip = compare ? UnchangedRun(previous + p, current + p, limit) : 0;
    if (skip < kShortestRun) skip = 0;
    // A skip of the longest run can't be beaten by a fill.
    if (skip == kLongestRun) {
      writer.Skip(p, skip);
      p += skip;
      continue;
    }
    const std::size_t fill = SameColourRun(palette, indices + p, limit);
    if (fill >= kShortestRun && fill > skip) {
      writer.Fill(p, fill);
      p += fill;
    } else if (skip > 0) {
      writer.Skip(p, skip);
      p += skip;
    } else {
      writer.AddLiteral(p);
      ++p;
    }
  }
  writer.FlushLiteral(p);
}

}  // namespace

bool FrameCoder::Code(const IndexedFrame& frame, std::optional<std::vector<std::uint16_t>> trueColours,
                      std::vector<std::uint8_t>& chunk) {
  // A plane of another size can't be compared position by position.
  const bool sameSize = frame.width == width_ && frame.height == height_;
  width_ = frame.width;
  height_ = frame.height;
  previous_ = std::move(current_);
  if (!sameSize) previous_.clear();
  current_ = trueColours ? std::move(*trueColours) : std::vector<std::uint16_t>();

  const std::size_t pixels = frame.indices.size();
  try {
    chunk.resize(LongestChunkBytes(pixels));
  } catch (const std::bad_alloc&) {
    // This frame gets no chunk, so the next one must not skip against its plane.
    current_.clear();
    return false;
  }
  std::uint16_t palette[kPaletteEntries];
  for (std::size_t i = 0; i < kPaletteEntries; ++i) palette[i] = ReadLittleEndian16(&frame.palette[2 * i]);
  std::memcpy(chunk.data() + kChunkPrefixBytes, frame.palette.data(), kPaletteBytes);

  RunWriter writer(chunk.data(), frame.indices.data());
  CodeRuns(writer, palette, frame.indices.data(), pixels, previous_.empty() ? nullptr : previous_.data(),
           current_.empty() ? nullptr : current_.data());
  chunk.resize(writer.length());
  WriteChunkPrefix(chunk.data(), writer.length(), writer.standalone());
  return true;
}
