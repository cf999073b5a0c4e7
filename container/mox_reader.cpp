/*
 * Walks a container file the way a player would and records everything found wrong. A single
 * InspectMox core reads through a ReadBytesAt callback, and the file and in-memory entry points
 * supply that callback. It checks the header, walks the frame records from byte 54 decoding each
 * chunk against the last picture that decoded, and then summarises the MP3 stream after the audio
 * offset. Every finding goes through Note, so the inspection keeps the first problem in file order
 * while the record list and counts still fill in.
 */
#include "container/mox_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "protocol/frame_chunk.h"
#include "container/container_header.h"
#include "platform/little_endian.h"
#include "platform/read_only_file.h"

namespace {

// A later finding never replaces an earlier one.
void Note(MoxFinding& problem, const MoxFinding& found) {
  if (problem.code == MoxProblem::kNone) problem = found;
}

MoxFinding HeaderProblem(const MoxInspection& file, const std::uint8_t* header) {
  if (!file.hasMagic) {
    // An all-zero header is the placeholder written before the frames, so it marks an unfinished
    // file rather than a foreign one.
    const bool placeholder =
        std::all_of(header, header + ContainerHeader::kSize, [](std::uint8_t b) { return b == 0; });
    if (placeholder) return {.code = MoxProblem::kUnfinished};
    MoxFinding noMagic{.code = MoxProblem::kNoMagic};
    std::copy_n(header, noMagic.begins.size(), noMagic.begins.begin());
    return noMagic;
  }
  if (file.checksum != file.headerSum) {
    return {.code = MoxProblem::kBadChecksum, .checksum = file.checksum, .headerSum = file.headerSum};
  }
  // Bytes 17 to 53 are reserved and must be zero, except the checksum byte at 21.
  for (std::size_t i = ContainerHeader::kChecksummedBytes; i < ContainerHeader::kSize; ++i) {
    if (i != ContainerHeader::kChecksumOffset && header[i] != 0) {
      return {.code = MoxProblem::kReservedByteSet, .byte = i, .value = header[i]};
    }
  }
  if (file.framesPerSecond == 0) return {.code = MoxProblem::kNoFrameRate};
  // The product is widened to size_t first, because the 16-bit fields would otherwise promote to
  // int and 65535 × 65535 does not fit in one.
  if (std::size_t{file.width} * file.height > kLargestFramePixels) {
    return {.code = MoxProblem::kFramesTooLarge, .width = file.width, .height = file.height};
  }
  if (file.audioOffset < ContainerHeader::kSize) {
    return {.code = MoxProblem::kAudioOffsetInHeader, .audioOffset = file.audioOffset};
  }
  if (file.audioOffset > file.fileSize) {
    return {.code = MoxProblem::kAudioOffsetPastEnd, .fileSize = file.fileSize, .audioOffset = file.audioOffset};
  }
  return {};
}

}  // namespace

double MoxInspection::PicturesSeconds() const {
  return framesPerSecond == 0 ? 0 : static_cast<double>(frameCount) / framesPerSecond;
}

MoxInspection InspectMoxFile(const std::string& path, const PictureVisitor& visitPicture) {
  const ReadOnlyFile bytes(path);
  const std::optional<std::uint64_t> size = bytes.Size();
  if (!size) {
    MoxInspection file;
    file.problem = {.code = MoxProblem::kUnreadable, .path = path, .error = errno};
    return file;
  }
  return InspectMox(
      *size, [&bytes](std::uint64_t at, std::span<std::uint8_t> into) { return bytes.ReadAt(at, into); }, visitPicture);
}

MoxInspection InspectMox(std::span<const std::uint8_t> bytes, const PictureVisitor& visitPicture) {
  return InspectMox(
      bytes.size(),
      [bytes](std::uint64_t at, std::span<std::uint8_t> into) {
        // Written so that neither comparison can overflow: `at` is checked against the size before
        // the subtraction.
        if (at > bytes.size() || into.size() > bytes.size() - at) return false;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), into.size(), into.begin());
        return true;
      },
      visitPicture);
}

MoxInspection InspectMox(std::uint64_t size, const ReadBytesAt& bytes, const PictureVisitor& visitPicture) {
  MoxInspection file;
  file.fileSize = size;
  std::array<std::uint8_t, ContainerHeader::kSize> header{};
  // Only an empty file gets kEmpty; a file of 1 to 53 bytes is too short instead.
  if (file.fileSize < header.size()) {
    file.problem = file.fileSize == 0 ? MoxFinding{.code = MoxProblem::kEmpty}
                                      : MoxFinding{.code = MoxProblem::kShorterThanHeader, .fileSize = file.fileSize};
    return file;
  }
  if (!bytes(0, header)) {
    file.problem = {.code = MoxProblem::kHeaderUnreadable, .error = errno};
    return file;
  }
  file.hasHeader = true;
  file.hasMagic = std::equal(ContainerHeader::kMagic.begin(), ContainerHeader::kMagic.end(), header.begin());
  file.frameCount = ReadLittleEndian32(&header[ContainerHeader::kFrameCountOffset]);
  file.framesPerSecond = header[ContainerHeader::kFramesPerSecondOffset];
  file.width = ReadLittleEndian16(&header[ContainerHeader::kWidthOffset]);
  file.height = ReadLittleEndian16(&header[ContainerHeader::kHeightOffset]);
  file.audioOffset = ReadLittleEndian32(&header[ContainerHeader::kAudioOffsetOffset]);
  file.checksum = header[ContainerHeader::kChecksumOffset];
  for (std::size_t i = 0; i < ContainerHeader::kChecksummedBytes; ++i)
    file.headerSum = static_cast<std::uint8_t>(file.headerSum + header[i]);
  // The header finding is noted before any record, so it takes precedence over record problems.
  file.problem = HeaderProblem(file, header.data());

  // An unfinished file has no audio offset and no frame size: its records run to the end of the file
  // and are read for their codes only.
  const bool bounded = file.hasMagic && file.audioOffset >= header.size() && file.audioOffset <= file.fileSize;
  const RecordsEnd end{.offset = bounded ? file.audioOffset : file.fileSize, .atAudioOffset = bounded};
  const std::size_t framePixels = std::size_t{file.width} * file.height;
  // Without magic, or with frames too large, the frame size is not trusted, so the decoder only
  // counts codes and makes no pictures.
  const std::size_t pixelCount = file.hasMagic && framePixels <= kLargestFramePixels ? framePixels : kUnknownPixelCount;

  Picture previous;
  bool previousDecoded = false;
  bool walkedToEnd = true;
  std::vector<std::uint8_t> chunk;
  for (std::uint64_t offset = header.size(); offset < end.offset;) {
    const std::size_t number = file.records.size() + 1;
    // This record's finding with the code and numbers given.
    const auto record = [number, offset](MoxFinding finding) {
      finding.frame = number;
      finding.offset = offset;
      return finding;
    };
    FrameRecordInfo info;
    info.offset = offset;
    std::array<std::uint8_t, kChunkPrefixBytes> prefix{};
    // The walk stops if fewer bytes than a prefix remain before the records' end, or if the read
    // fails.
    if (end.offset - offset < prefix.size() || !bytes(offset, prefix)) {
      Note(file.problem, record({.code = MoxProblem::kPrefixCutOff, .bytes = end.offset - offset, .recordsEnd = end}));
      walkedToEnd = false;
      break;
    }
    const ChunkPrefix fields = ReadChunkPrefix(prefix.data());
    info.length = fields.length;
    info.standalone = fields.standalone;
    // A length that can't be followed stops the walk, but the record is still listed with its
    // prefix fields.
    if (info.length < kChunkRunsStart || info.length > end.offset - offset) {
      info.problem = info.length < kChunkRunsStart
                         ? record({.code = MoxProblem::kLengthBelowMinimum, .length = info.length})
                         : record({.code = MoxProblem::kRecordOverruns, .length = info.length, .recordsEnd = end});
      Note(file.problem, info.problem);
      file.records.push_back(std::move(info));
      walkedToEnd = false;
      break;
    }
    chunk.resize(info.length);
    if (!bytes(offset, chunk)) {
      Note(file.problem, record({.code = MoxProblem::kRecordUnreadable, .error = errno}));
      walkedToEnd = false;
      break;
    }
    // Skips refer to the previous record's picture only if that record decoded; otherwise the
    // decoder is given no picture.
    DecodedFrame frame = DecodeFrameChunk(chunk, pixelCount, previousDecoded ? &previous : nullptr);
    info.codes = frame.runs.size();
    info.skipPixels = frame.skipPixels;
    info.fillPixels = frame.fillPixels;
    info.literalPixels = frame.literalPixels;
    // A missing previous picture is reported in two ways: record 1 can never have one, while in a
    // later record it means the record before it failed.
    if (frame.problem.code == ChunkProblem::kSkipWithoutPrevious) {
      info.problem = record({.code = number == 1 ? MoxProblem::kSkipInFirstFrame : MoxProblem::kSkipAfterUndecoded});
    } else if (frame.problem.code != ChunkProblem::kNone) {
      info.problem = record({.code = MoxProblem::kChunkMalformed, .chunk = frame.problem});
    }
    Note(file.problem, info.problem);
    // Only a clean record with a known frame size becomes the reference for the next record's
    // skips.
    previousDecoded = info.problem.code == MoxProblem::kNone && pixelCount != kUnknownPixelCount;
    if (previousDecoded) {
      previous = std::move(frame.picture);
      if (visitPicture) visitPicture(number, previous);
    }
    // The walk advances by each record's own length, so one wrong length misplaces every record
    // after it.
    offset += info.length;
    file.records.push_back(std::move(info));
  }

  // Without magic the frame count and audio offset aren't trusted, so those checks are skipped.
  if (!file.hasMagic) return file;
  // The count is compared only when the walk reached the records' end, because a walk that stopped
  // early has already noted why.
  if (walkedToEnd && file.records.size() != file.frameCount) {
    Note(file.problem, {.code = MoxProblem::kFrameCountDisagrees,
                        .frameCount = file.frameCount,
                        .records = file.records.size(),
                        .recordsEnd = end});
  }
  if (bounded) {
    file.soundOffset = file.audioOffset;
    // The sound runs from the audio offset to the end of the file.
    file.soundLength = file.fileSize - file.audioOffset;
    file.sound =
        SummariseMpegAudio(bytes, file.soundOffset, file.soundLength);
    if (file.sound.problem.code != MpegAudioProblem::kNone) {
      Note(file.problem, {.code = MoxProblem::kSoundBroken, .sound = file.sound.problem});
    }
  }
  return file;
}
