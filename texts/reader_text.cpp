/*
 * Turns the findings about frame chunks, MPEG audio and Mox files into sentences for the reader,
 * each through a Catalogue so that it can be translated. Each FindingText overload switches on the
 * finding's code and fills an English template, marked with N_ for xgettext, with the finding's
 * numbers. kNone, and any code the switch doesn't list, give an empty string. Mox findings nest
 * the other two, writing a malformed chunk or broken sound as that finding's own text after a
 * record phrase or "sound:". Record findings share a "frame N at offset M" phrase and a phrase for
 * where the records end, built by the helpers at the top.
 */
#include "texts/reader_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

#include "protocol/frame_chunk.h"

namespace {

// "58 52 46 00".
std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    char hex[4];
    // Each byte becomes two upper-case hex digits, with a space before all but the first; hex[4]
    // holds the space, both digits and the NUL.
    std::snprintf(hex, sizeof hex, "%s%02X", text.empty() ? "" : " ", byte);
    text += hex;
  }
  // An empty span gives an empty string.
  return text;
}

// Where the frame records end, as the findings about them name it.
std::string RecordsEndText(const RecordsEnd& end, const Catalogue& c) {
  // The same offset field is the audioOffset where the records stop at the sound, and otherwise
  // the file's size, as in "the end of the file (1024 bytes)".
  return end.atAudioOffset ? Fill(c, N_("audioOffset {offset}"), {{"offset", std::to_string(end.offset)}})
                           : Fill(c, N_("the end of the file ({size} bytes)"), {{"size", std::to_string(end.offset)}});
}

}  // namespace

// Fill replaces the placeholders in one pass over the translated template, so a value such as a
// path holding braces is kept as it is.
std::string FindingText(const ChunkFinding& f, const Catalogue& c) {
  // Formatted once for the several run-code cases that name the byte.
  const std::string at = std::to_string(f.at);
  switch (f.code) {
    case ChunkProblem::kNone: return {};
    case ChunkProblem::kTooShort:
      return Fill(c, N_("only {bytes} bytes, too few for the 3-byte prefix"), {{"bytes", std::to_string(f.bytes)}});
    case ChunkProblem::kLengthBelowMinimum:
      // The least length comes from kChunkRunsStart rather than the template's text, so the
      // sentence follows that constant.
      return Fill(c, N_("chunk length {length} is below the {least} bytes of prefix and palette"),
                  {{"length", std::to_string(f.length)}, {"least", std::to_string(kChunkRunsStart)}});
    case ChunkProblem::kLengthPastEnd:
      return Fill(c, N_("chunk length {length} runs past the {bytes} bytes there are"),
                  {{"length", std::to_string(f.length)}, {"bytes", std::to_string(f.bytes)}});
    case ChunkProblem::kStandaloneValue:
      return Fill(c, N_("standalone value {value}, not 0 or 1"), {{"value", std::to_string(f.standalone)}});
    case ChunkProblem::kCodeCutOff: return Fill(c, N_("run code cut off at byte {at} of the chunk"), {{"at", at}});
    case ChunkProblem::kUnknownCodeType:
      return Fill(c, N_("unknown run code type {type} at byte {at} of the chunk"),
                  {{"type", std::to_string(f.runType)}, {"at", at}});
    case ChunkProblem::kZeroCount: return Fill(c, N_("run of 0 pixels at byte {at} of the chunk"), {{"at", at}});
    case ChunkProblem::kFillIndexCutOff: return Fill(c, N_("fill index cut off at byte {at} of the chunk"), {{"at", at}});
    case ChunkProblem::kLiteralIndicesCutOff:
      return Fill(c, N_("literal indices cut off at byte {at} of the chunk"), {{"at", at}});
    case ChunkProblem::kSkipWithoutPrevious: return Fill(c, N_("skip code without a picture before it to keep"));
    case ChunkProblem::kPixelCountMismatch:
      return Fill(c, N_("run counts add up to {pixels} pixels, not the frame's {framePixels}"),
                  {{"pixels", std::to_string(f.pixels)}, {"framePixels", std::to_string(f.framePixels)}});
    case ChunkProblem::kStandaloneMismatch:
      // The standalone value picks the direction of the mismatch: 1 with skip codes present, or 0
      // with none.
      return f.standalone == 1 ? Fill(c, N_("standalone 1, yet the chunk holds skip codes"))
                               : Fill(c, N_("standalone 0, yet the chunk holds no skip code"));
  }
  // Reached only for a code the switch doesn't list, which gives an empty text like kNone.
  return {};
}

std::string FindingText(const MpegAudioFinding& f, const Catalogue& c) {
  // The sound byte and file offset are formatted once, since most MPEG cases name both.
  const std::string soundByte = std::to_string(f.soundByte);
  const std::string at = std::to_string(f.at);
  switch (f.code) {
    case MpegAudioProblem::kNone: return {};
    case MpegAudioProblem::kStrayBytes:
      return Fill(c, N_("{bytes} stray bytes at sound byte {soundByte} (file offset {at}), too few for a frame header"),
                  {{"bytes", std::to_string(f.bytes)}, {"soundByte", soundByte}, {"at", at}});
    case MpegAudioProblem::kNoFrameHeader:
      return Fill(c, N_("no MPEG audio frame header at sound byte {soundByte} (file offset {at})"),
                  {{"soundByte", soundByte}, {"at", at}});
    case MpegAudioProblem::kUnlikeFrame:
      // The version and channel mode are named by MpegVersionName and ChannelModeName; layer and
      // sample rate go in as plain numbers.
      return Fill(c,
                  N_("a frame at sound byte {soundByte} (file offset {at}) is {version} layer {layer}, {sampleRate} Hz, "
                     "{mode}, unlike the frames before it"),
                  {{"soundByte", soundByte},
                   {"at", at},
                   {"version", MpegVersionName(f.frame.version)},
                   {"layer", std::to_string(f.frame.layer)},
                   {"sampleRate", std::to_string(f.frame.sampleRate)},
                   {"mode", ChannelModeName(f.frame.mode)}});
    case MpegAudioProblem::kLastFrameCutShort:
      return Fill(c,
                  N_("the last frame is cut short at sound byte {soundByte} (file offset {at}): {bytes} of its {frameBytes} "
                     "bytes are there"),
                  {{"soundByte", soundByte},
                   {"at", at},
                   {"bytes", std::to_string(f.bytes)},
                   {"frameBytes", std::to_string(f.frame.frameBytes)}});
    case MpegAudioProblem::kTagPastEnd: return Fill(c, N_("the ID3v2 tag runs past the end of the sound"));
  }
  return {};
}

std::string FindingText(const MoxFinding& f, const Catalogue& c) {
  // Built and translated before the switch, then spliced into each record finding as {record}.
  const std::string record = Fill(c, N_("frame {frame} at offset {offset}"),
                                  {{"frame", std::to_string(f.frame)}, {"offset", std::to_string(f.offset)}});
  switch (f.code) {
    case MoxProblem::kNone: return {};
    case MoxProblem::kUnreadable:
      return Fill(c, N_("can't read {path}: {reason}"),
                  {{"path", f.path},
                   {"reason", f.error == EISDIR   ? Fill(c, N_("it is a folder"))
                              : f.error == EINVAL ? Fill(c, N_("it is not a regular file"))
                                                  : std::strerror(f.error)}});
    case MoxProblem::kEmpty: return Fill(c, N_("the file is empty: the conversion stopped before its frame stage"));
    case MoxProblem::kShorterThanHeader:
      return Fill(c, N_("the file is {size} bytes, shorter than the 54-byte header"), {{"size", std::to_string(f.fileSize)}});
    case MoxProblem::kHeaderUnreadable:
      return Fill(c, N_("can't read the header: {reason}"), {{"reason", std::strerror(f.error)}});
    case MoxProblem::kUnfinished:
      return Fill(c, N_("no magic: the header is still the zero placeholder, so the conversion never finished"));
    case MoxProblem::kNoMagic:
      // Both the file's first bytes and the expected magic are shown as spaced hex by HexBytes.
      return Fill(c, N_("no magic: the file begins {begins}, not {magic} (\"XRF\" and a zero byte)"),
                  {{"begins", HexBytes(f.begins)}, {"magic", HexBytes(ContainerHeader::kMagic)}});
    case MoxProblem::kBadChecksum:
      return Fill(c, N_("bad checksum: byte 21 holds {checksum}, but bytes 0 to 16 add up to {sum} (modulo 256)"),
                  {{"checksum", std::to_string(f.checksum)}, {"sum", std::to_string(f.headerSum)}});
    case MoxProblem::kReservedByteSet:
      return Fill(c, N_("reserved header byte {byte} is {value}, not 0"),
                  {{"byte", std::to_string(f.byte)}, {"value", std::to_string(f.value)}});
    case MoxProblem::kNoFrameRate: return Fill(c, N_("the frame rate is 0 frames per second"));
    case MoxProblem::kFramesTooLarge:
      return Fill(c, N_("frames of {width} x {height} pixels are more than a frame record is sure to hold ({limit} pixels)"),
                  {{"width", std::to_string(f.width)},
                   {"height", std::to_string(f.height)},
                   {"limit", std::to_string(kLargestFramePixels)}});
    case MoxProblem::kAudioOffsetInHeader:
      return Fill(c, N_("audioOffset {audioOffset} lies inside the 54-byte header"),
                  {{"audioOffset", std::to_string(f.audioOffset)}});
    case MoxProblem::kAudioOffsetPastEnd:
      return Fill(c, N_("audioOffset {audioOffset} lies past the end of the file ({size} bytes)"),
                  {{"audioOffset", std::to_string(f.audioOffset)}, {"size", std::to_string(f.fileSize)}});
    case MoxProblem::kPrefixCutOff:
      return Fill(c, N_("{record}: only {bytes} bytes before {end}, too few for a record's prefix"),
                  {{"record", record}, {"bytes", std::to_string(f.bytes)}, {"end", RecordsEndText(f.recordsEnd, c)}});
    case MoxProblem::kLengthBelowMinimum:
      return Fill(c, N_("{record} gives a length of {length}, below the {least} bytes of prefix and palette"),
                  {{"record", record}, {"length", std::to_string(f.length)}, {"least", std::to_string(kChunkRunsStart)}});
    case MoxProblem::kRecordOverruns:
      return Fill(c, N_("{record} is {length} bytes long and overruns {end}"),
                  {{"record", record}, {"length", std::to_string(f.length)}, {"end", RecordsEndText(f.recordsEnd, c)}});
    case MoxProblem::kRecordUnreadable:
      return Fill(c, N_("{record}: can't read it: {reason}"), {{"record", record}, {"reason", std::strerror(f.error)}});
    case MoxProblem::kSkipInFirstFrame:
      return Fill(c, N_("{record} has a skip code, but the first frame has no frame before it to keep"), {{"record", record}});
    case MoxProblem::kSkipAfterUndecoded:
      // The frame named is f.frame - 1, the one whose record left no picture to compare with.
      return Fill(c, N_("{record} has a skip code right after frame {before}, which left no picture to compare with"),
                  {{"record", record}, {"before", std::to_string(f.frame - 1)}});
    case MoxProblem::kChunkMalformed:
      // The nested chunk finding is written by the chunk overload through the same catalogue,
      // after the record phrase.
      return Fill(c, N_("{record}: {chunk}"), {{"record", record}, {"chunk", FindingText(f.chunk, c)}});
    case MoxProblem::kFrameCountDisagrees:
      // The count is set against the records found between the header's end and wherever the
      // records stop.
      return Fill(c, N_("the header counts {frameCount} frames, but {records} records lie between offset 54 and {end}"),
                  {{"frameCount", std::to_string(f.frameCount)},
                   {"records", std::to_string(f.records)},
                   {"end", RecordsEndText(f.recordsEnd, c)}});
    // The sound's problem is written by the MPEG audio overload and put after "sound:".
    case MoxProblem::kSoundBroken: return Fill(c, N_("sound: {sound}"), {{"sound", FindingText(f.sound, c)}});
  }
  // Reached only for a code the switch doesn't list, giving an empty text.
  return {};
}
