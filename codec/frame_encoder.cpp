/*
 * Turns the indexed bitmap of the current frame into one frame chunk and appends it to the output
 * file. EncodeFrame reads the frame and copies its palette into the chunk. CodeRuns then walks the
 * pixels once, choosing at each position between a skip against the previous plane, a fill of one
 * colour, or a literal pixel. RunWriter lays those codes down after the palette and holds literal
 * pixels back until a skip, a fill or the end forces them out. The prefix is written last, once
 * the length and standalone flag are known, and on failure the current plane is dropped so the
 * next frame codes no skips against it.
 */
#include "codec/frame_encoder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "codec/bitmap_input.h"
#include "protocol/frame_chunk.h"
#include "codec/output_file.h"
#include "platform/console.h"
#include "platform/little_endian.h"

namespace {

// Shorter stretches cost less as literal pixels than as a skip or fill code.
constexpr std::size_t kShortestRun = 7;

constexpr char kAllocateMessage[] = "Allocate memory error!";
constexpr char kPixelCountMessage[] = "Error: the handle pixel is wrong!";
constexpr char kWriteMessage[] = "Write output file error!\n";

// Appends the run codes of one frame to its coding buffer.
class RunWriter {
 public:
  RunWriter(std::uint8_t* buffer, const std::uint8_t* indices) : buffer_(buffer), indices_(indices) {}

  // The literal pixels not yet written always end just before `position`.
  void FlushLiteral(std::size_t position) {
    if (pending_ == 0) return;
    PutCode(RunType::kLiteral, pending_);
    std::memcpy(buffer_ + length_, indices_ + position - pending_, pending_);
    length_ += pending_;
    covered_ += pending_;
    pending_ = 0;
  }
  void AddLiteral(std::size_t position) {
    // A literal code holds at most kLongestRun pixels, so a full batch is written out before this
    // pixel starts a new one.
    if (pending_ == kLongestRun) FlushLiteral(position);
    ++pending_;
  }
  void Skip(std::size_t position, std::size_t count) {
    FlushLiteral(position);
    PutCode(RunType::kSkip, count);
    // A single skip code makes the chunk depend on the previous frame.
    standalone_ = false;
    covered_ += count;
  }
  void Fill(std::size_t position, std::size_t count) {
    FlushLiteral(position);
    PutCode(RunType::kFill, count);
    // The fill stores the first pixel's index, although later pixels of the run may use other
    // indices with the same colour.
    buffer_[length_++] = indices_[position];
    covered_ += count;
  }

  std::size_t length() const { return length_; }
  std::size_t covered() const { return covered_; }
  bool standalone() const { return standalone_; }

 private:
  void PutCode(RunType type, std::size_t count) {
    WriteRunCode(buffer_ + length_, type, count);
    length_ += kRunCodeBytes;
  }

  std::uint8_t* buffer_;
  const std::uint8_t* indices_;
  std::size_t length_ = kChunkRunsStart;
  std::size_t pending_ = 0;
  std::size_t covered_ = 0;
  bool standalone_ = true;
};

// The run measures below compare with plain 16-bit equality, which is what PixelsMatch answers; the
// direct comparison keeps the coder's one pass over the pixels cheap.
std::size_t UnchangedRun(const std::uint16_t* previous, const std::uint16_t* current, std::size_t limit) {
  std::size_t count = 0;
  while (count < limit && previous[count] == current[count]) ++count;
  return count;
}

std::size_t SameColourRun(const std::uint16_t* palette, const std::uint8_t* indices, std::size_t limit) {
  const std::uint16_t colour = palette[indices[0]];
  std::size_t count = 1;
  while (count < limit && (indices[count] == indices[0] || palette[indices[count]] == colour)) ++count;
  return count;
}

void CodeRuns(RunWriter& writer, const std::uint16_t* palette, const std::uint8_t* indices, std::size_t pixels) {
  const std::uint16_t* previous = g_previousPlane.get();
  const std::uint16_t* current = g_currentPlane.get();
  // Without both planes there is nothing to compare against, so no skips are coded and the chunk
  // stays standalone.
  const bool compare = previous != nullptr && current != nullptr;
  std::size_t p = 0;
  while (p < pixels) {
    const std::size_t limit = std::min(kLongestRun, pixels - p);
    std::size_t skip = compare ? UnchangedRun(previous + p, current + p, limit) : 0;
    // Example: 5 unchanged pixels count as no skip at all, while 7 or more qualify.
    if (skip < kShortestRun) skip = 0;
    // A skip already at the longest a code allows can't be beaten by a fill, so it is taken
    // without measuring one.
    if (skip == kLongestRun) {
      writer.Skip(p, skip);
      p += skip;
      continue;
    }
    const std::size_t fill = SameColourRun(palette, indices + p, limit);
    // A fill wins only when it is at least kShortestRun long and strictly longer than the skip.
    // With a 10-pixel skip and a 12-pixel fill the fill is coded; with equal lengths the skip is.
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

bool EncodeFrame() {
  if (!ReadIndexedFrame()) return false;
  const std::size_t pixels = static_cast<std::size_t>(g_frameWidth) * static_cast<std::size_t>(g_frameHeight);
  std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow) std::uint8_t[LongestChunkBytes(pixels)]);
  if (!chunk) {
    std::fputs(kAllocateMessage, stdout);
    WaitForKeyPress();
    // This frame gets no record, so the next one must not skip against its plane.
    g_currentPlane.reset();
    return false;
  }

  const std::uint8_t* paletteBytes = g_indexedFrame.get();
  const std::uint8_t* indices = paletteBytes + kPaletteBytes;
  std::uint16_t palette[kPaletteEntries];
  for (std::size_t i = 0; i < kPaletteEntries; ++i) {
    palette[i] = ReadLittleEndian16(paletteBytes + 2 * i);
  }
  std::memcpy(chunk.get() + kChunkPrefixBytes, paletteBytes, kPaletteBytes);

  RunWriter writer(chunk.get(), indices);
  CodeRuns(writer, palette, indices, pixels);
  // The message is printed, yet the chunk is still written and the call still returns true.
  if (writer.covered() != pixels) std::fputs(kPixelCountMessage, stdout);

  const std::size_t length = writer.length();
  // The prefix goes last because the length and standalone flag are known only after every run is
  // coded.
  WriteChunkPrefix(chunk.get(), length, writer.standalone());

  std::FILE* output = g_outputFile.load();
  if (output == nullptr || std::fwrite(chunk.get(), 1, length, output) != length) {
    std::fputs(kWriteMessage, stdout);
    // No record was written, so the next frame must compare against nothing and code no skips.
    g_currentPlane.reset();
    return false;
  }
  return true;
}

int PixelsMatch(const std::uint16_t& a, const std::uint16_t& b) {
  struct Channel {
    int shift;
    int bits;
  };
  constexpr Channel kChannels[] = {{11, 5}, {5, 6}, {0, 5}};  // red, green, blue
  // The tolerance of the comparison: channels this far apart or more do not match.
  constexpr int kLeastMismatch = 1;
  const auto field = [](std::uint16_t value, Channel channel) {
    const int raw = value >> channel.shift & ((1 << channel.bits) - 1);
    const int sign = 1 << (channel.bits - 1);
    // Sign-extends the field. For 5-bit red, raw 20 gives (20 ^ 16) - 16 = -12, and raw 3 gives 3.
    return (raw ^ sign) - sign;
  };
  for (const Channel channel : kChannels) {
    if ((field(a, channel) < 0) != (field(b, channel) < 0)) return 0;
  }
  for (const Channel channel : kChannels) {
    if (std::abs(field(a, channel) - field(b, channel)) >= kLeastMismatch) return 0;
  }
  return 1;
}

void ReleaseFrameBuffers() {
  g_previousPlane.reset();
  g_indexedFrame.reset();
  g_currentPlane.reset();
}
