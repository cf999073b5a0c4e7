#pragma once

// Reading an output file back as the player will: the header, the frame records walked from offset 54
// to the audio offset and decoded one after the other, and the MP3 stream behind them. Every way in
// which the file is not complete and consistent is named.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "codec/frame_decoder.h"
#include "container/container_header.h"
#include "container/mpeg_audio.h"

// What can be wrong with a file, in the order the reader finds it.
enum class MoxProblem {
  kNone,
  // The file as a whole.
  kUnreadable,           // path, error: EISDIR for a folder, EINVAL for no regular file
  kEmpty,
  kShorterThanHeader,    // fileSize
  kHeaderUnreadable,     // error
  // The header.
  kUnfinished,           // no magic: the header is still the zero placeholder
  kNoMagic,              // begins
  kBadChecksum,          // checksum, headerSum
  kReservedByteSet,      // byte, value
  kNoFrameRate,
  kFramesTooLarge,       // width, height: more pixels than a frame record is sure to hold
  kAudioOffsetInHeader,  // audioOffset
  kAudioOffsetPastEnd,   // audioOffset, fileSize
  // A frame record: frame, offset, and
  kPrefixCutOff,         // bytes, recordsEnd: too few bytes left for a record's prefix
  kLengthBelowMinimum,   // length: below the prefix and palette
  kRecordOverruns,       // length, recordsEnd
  kRecordUnreadable,     // error
  kSkipInFirstFrame,
  kSkipAfterUndecoded,   // a skip code right after a frame that left no picture
  kChunkMalformed,       // chunk: what the frame decoder found
  // The records together, and the sound.
  kFrameCountDisagrees,  // frameCount, records, recordsEnd
  kSoundBroken,          // sound
};

// Where the frame records end: at the header's audioOffset, or at the end of a file whose header
// gives none.
struct RecordsEnd {
  std::uint64_t offset = 0;
  bool atAudioOffset = false;

  bool operator==(const RecordsEnd&) const = default;
};

// What is wrong with a file and the numbers that tell it (texts/reader_text.h words it); what its
// code does not name stays empty.
struct MoxFinding {
  MoxProblem code = MoxProblem::kNone;
  std::string path = {};                     // the file that can't be read
  int error = 0;                             // errno
  std::uint64_t fileSize = 0;
  std::array<std::uint8_t, ContainerHeader::kMagic.size()> begins = {};  // the file's first bytes, where the magic should be
  std::uint8_t checksum = 0;
  std::uint8_t headerSum = 0;
  std::size_t byte = 0;                      // a header byte's offset
  std::uint8_t value = 0;                    // and what it holds
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint32_t audioOffset = 0;
  std::uint32_t frameCount = 0;              // the header's
  std::size_t records = 0;                   // the records found
  std::size_t frame = 0;                     // a record's number, from 1
  std::uint64_t offset = 0;                  // and its offset
  std::size_t length = 0;                    // its chunkLength
  std::uint64_t bytes = 0;                   // the bytes left for it before the records' end
  RecordsEnd recordsEnd = {};
  ChunkFinding chunk = {};
  MpegAudioFinding sound = {};

  bool operator==(const MoxFinding&) const = default;
};

struct FrameRecordInfo {
  std::uint64_t offset = 0;
  std::size_t length = 0;  // the record's chunkLength
  int standalone = 0;
  std::size_t codes = 0;
  std::size_t skipPixels = 0;
  std::size_t fillPixels = 0;
  std::size_t literalPixels = 0;
  MoxFinding problem;  // code kNone when the record decoded against the frame before
};

struct MoxInspection {
  std::uint64_t fileSize = 0;
  bool hasHeader = false;  // 54 bytes were there to read
  bool hasMagic = false;
  std::uint32_t frameCount = 0;
  std::uint8_t framesPerSecond = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint32_t audioOffset = 0;
  std::uint8_t checksum = 0;
  std::uint8_t headerSum = 0;  // bytes 0 to 16 modulo 256, what the checksum should be
  std::vector<FrameRecordInfo> records;
  std::uint64_t soundOffset = 0;
  std::uint64_t soundLength = 0;
  MpegAudioSummary sound;
  // Code kNone for a complete and consistent file; otherwise the first thing found wrong, in file order.
  MoxFinding problem;

  bool Complete() const { return problem.code == MoxProblem::kNone; }
  // The pictures last frames / frames per second; 0 when the rate is 0.
  double PicturesSeconds() const;
};

// Called with each record's number (from 1) and its picture, for every record that decodes.
using PictureVisitor = std::function<void(std::size_t number, const Picture& picture)>;

// Inspects a file of `size` bytes read through `read`. Bytes that can't be read are a problem.
MoxInspection InspectMox(std::uint64_t size, const ReadBytesAt& read, const PictureVisitor& visitPicture = {});
// Inspects a file held in memory.
MoxInspection InspectMox(std::span<const std::uint8_t> bytes, const PictureVisitor& visitPicture = {});
// Inspects the file at `path`. A file that can't be opened or read gets that as its problem.
MoxInspection InspectMoxFile(const std::string& path, const PictureVisitor& visitPicture = {});
