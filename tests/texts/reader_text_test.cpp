// What the file readers find, a code and its numbers, told in the words inspect and decode have
// always printed: every finding of the frame chunk decoder, the MPEG audio walker and the .mox reader.

#include <gtest/gtest.h>

#include <cerrno>
#include <initializer_list>
#include <string>

#include "texts/reader_text.h"

namespace {

// One finding and the English words that FindingText must give for it.
template <typename Finding>
struct WordsCase {
  // A ChunkFinding, MpegAudioFinding or MoxFinding, built with designated initializers so unset
  // fields keep their defaults.
  Finding finding;
  // Exact text. For kNone it is empty.
  std::string words;
};

// Checks every case against the English catalogue and goes on after a failing case, so one run
// shows every wrong text.
template <typename Finding>
void ExpectWords(std::initializer_list<WordsCase<Finding>> cases) {
  for (const WordsCase<Finding>& c : cases) {
    // Tags a failure with the finding's code as a number. Where two cases share a code, as
    // kStandaloneMismatch and kUnreadable do, the expected words tell them apart.
    SCOPED_TRACE(static_cast<int>(c.finding.code));
    EXPECT_EQ(FindingText(c.finding, EnglishCatalogue()), c.words);
  }
}

// Each chunk problem with only the fields its words use. kStandaloneMismatch reads one way for
// standalone 1 and the opposite way for 0.
TEST(ReaderTextTest, ChunkFindings) {
  using P = ChunkProblem;
  // The numbers sit just past each limit the words name: length 514 against the 515-byte minimum,
  // and 7 pixels against the frame's 8.
  ExpectWords<ChunkFinding>({
      {{.code = P::kNone}, ""},
      {{.code = P::kTooShort, .bytes = 2}, "only 2 bytes, too few for the 3-byte prefix"},
      {{.code = P::kLengthBelowMinimum, .length = 514}, "chunk length 514 is below the 515 bytes of prefix and palette"},
      {{.code = P::kLengthPastEnd, .bytes = 600, .length = 700}, "chunk length 700 runs past the 600 bytes there are"},
      {{.code = P::kStandaloneValue, .standalone = 2}, "standalone value 2, not 0 or 1"},
      {{.code = P::kCodeCutOff, .at = 520}, "run code cut off at byte 520 of the chunk"},
      {{.code = P::kUnknownCodeType, .runType = 4, .at = 515}, "unknown run code type 4 at byte 515 of the chunk"},
      {{.code = P::kZeroCount, .at = 517}, "run of 0 pixels at byte 517 of the chunk"},
      {{.code = P::kFillIndexCutOff, .at = 519}, "fill index cut off at byte 519 of the chunk"},
      {{.code = P::kLiteralIndicesCutOff, .at = 521}, "literal indices cut off at byte 521 of the chunk"},
      {{.code = P::kSkipWithoutPrevious}, "skip code without a picture before it to keep"},
      {{.code = P::kPixelCountMismatch, .pixels = 7, .framePixels = 8}, "run counts add up to 7 pixels, not the frame's 8"},
      {{.code = P::kStandaloneMismatch, .standalone = 1}, "standalone 1, yet the chunk holds skip codes"},
      {{.code = P::kStandaloneMismatch, .standalone = 0}, "standalone 0, yet the chunk holds no skip code"},
  });
}

// The audio findings carry a parsed frame header, so two headers come from the parser itself
// rather than from fields set by hand.
TEST(ReaderTextTest, MpegAudioFindings) {
  using P = MpegAudioProblem;
  // MPEG-2 layer III, 32 kbit/s, mono: at 22050 Hz, and at 24000 Hz, 96 bytes a frame.
  const std::uint8_t at22050Bytes[] = {0xFF, 0xF3, 0x40, 0xC0};
  // Differs from the header above only in its third byte. The comment above gives what each one
  // is.
  const std::uint8_t at24000Bytes[] = {0xFF, 0xF3, 0x44, 0xC0};
  // value() throws when the parse gives nothing, so a header the parser refuses stops the test at
  // once.
  const MpegAudioFrameHeader at22050 = ParseMpegAudioFrameHeader(at22050Bytes).value();
  // Named for the 96-byte frame length that the kLastFrameCutShort words quote as "of its 96
  // bytes".
  const MpegAudioFrameHeader of96Bytes = ParseMpegAudioFrameHeader(at24000Bytes).value();
  // The offsets keep file offset minus sound byte fixed: 1710 − 96 = 1614 and 1806 − 192 = 1614,
  // the start used by kNoFrameHeader. 1003 − 3 = 1000 for the stray bytes. kNoFrameHeader prints
  // sound byte 0 from its defaults.
  ExpectWords<MpegAudioFinding>({
      {{.code = P::kNone}, ""},
      {{.code = P::kStrayBytes, .at = 1003, .soundByte = 3, .bytes = 2},
       "2 stray bytes at sound byte 3 (file offset 1003), too few for a frame header"},
      {{.code = P::kNoFrameHeader, .at = 1614}, "no MPEG audio frame header at sound byte 0 (file offset 1614)"},
      {{.code = P::kUnlikeFrame, .at = 1710, .soundByte = 96, .frame = at22050},
       "a frame at sound byte 96 (file offset 1710) is MPEG-2 layer 3, 22050 Hz, mono, unlike the frames before it"},
      {{.code = P::kLastFrameCutShort, .at = 1806, .soundByte = 192, .bytes = 86, .frame = of96Bytes},
       "the last frame is cut short at sound byte 192 (file offset 1806): 86 of its 96 bytes are there"},
      {{.code = P::kTagPastEnd}, "the ID3v2 tag runs past the end of the sound"},
  });
}

// Every .mox reader problem. kUnreadable is told three ways by its errno: the system's words for
// ENOENT, but words of its own for EISDIR and EINVAL.
TEST(ReaderTextTest, MoxFindings) {
  using P = MoxProblem;
  // Records that stop at audioOffset name it: kPrefixCutOff's 2 bytes are 1091 − 1089.
  const RecordsEnd atAudioOffset{.offset = 1091, .atAudioOffset = true};
  // atAudioOffset stays false, so the words name the end of the file and give its size instead.
  const RecordsEnd atTheEnd{.offset = 1608};
  // kSkipAfterUndecoded names frame 1, the record before frame 2. kChunkMalformed puts the chunk
  // decoder's own words after the frame and offset. kSoundBroken puts the audio walker's words
  // after "sound: ". kFramesTooLarge quotes 1047548 pixels as its ceiling.
  ExpectWords<MoxFinding>({
      {{.code = P::kNone}, ""},
      {{.code = P::kUnreadable, .path = "/p/a.mox", .error = ENOENT}, "can't read /p/a.mox: No such file or directory"},
      {{.code = P::kUnreadable, .path = "/p/a.mox", .error = EISDIR}, "can't read /p/a.mox: it is a folder"},
      {{.code = P::kUnreadable, .path = "/p/a.mox", .error = EINVAL}, "can't read /p/a.mox: it is not a regular file"},
      {{.code = P::kEmpty}, "the file is empty: the conversion stopped before its frame stage"},
      {{.code = P::kShorterThanHeader, .fileSize = 20}, "the file is 20 bytes, shorter than the 54-byte header"},
      {{.code = P::kHeaderUnreadable, .error = EIO}, "can't read the header: Input/output error"},
      {{.code = P::kUnfinished}, "no magic: the header is still the zero placeholder, so the conversion never finished"},
      {{.code = P::kNoMagic, .begins = {'R', 'I', 'F', 'F'}},
       "no magic: the file begins 52 49 46 46, not 58 52 46 00 (\"XRF\" and a zero byte)"},
      {{.code = P::kBadChecksum, .checksum = 0, .headerSum = 137},
       "bad checksum: byte 21 holds 0, but bytes 0 to 16 add up to 137 (modulo 256)"},
      {{.code = P::kReservedByteSet, .byte = 30, .value = 7}, "reserved header byte 30 is 7, not 0"},
      {{.code = P::kNoFrameRate}, "the frame rate is 0 frames per second"},
      {{.code = P::kFramesTooLarge, .width = 65535, .height = 65535},
       "frames of 65535 x 65535 pixels are more than a frame record is sure to hold (1047548 pixels)"},
      {{.code = P::kAudioOffsetInHeader, .audioOffset = 40}, "audioOffset 40 lies inside the 54-byte header"},
      {{.code = P::kAudioOffsetPastEnd, .fileSize = 1608, .audioOffset = 5000},
       "audioOffset 5000 lies past the end of the file (1608 bytes)"},
      {{.code = P::kPrefixCutOff, .frame = 3, .offset = 1089, .bytes = 2, .recordsEnd = atAudioOffset},
       "frame 3 at offset 1089: only 2 bytes before audioOffset 1091, too few for a record's prefix"},
      {{.code = P::kLengthBelowMinimum, .frame = 1, .offset = 54, .length = 514},
       "frame 1 at offset 54 gives a length of 514, below the 515 bytes of prefix and palette"},
      {{.code = P::kRecordOverruns, .frame = 3, .offset = 1089, .length = 525, .recordsEnd = atTheEnd},
       "frame 3 at offset 1089 is 525 bytes long and overruns the end of the file (1608 bytes)"},
      {{.code = P::kRecordUnreadable, .error = EIO, .frame = 2, .offset = 572},
       "frame 2 at offset 572: can't read it: Input/output error"},
      {{.code = P::kSkipInFirstFrame, .frame = 1, .offset = 54},
       "frame 1 at offset 54 has a skip code, but the first frame has no frame before it to keep"},
      {{.code = P::kSkipAfterUndecoded, .frame = 2, .offset = 571},
       "frame 2 at offset 571 has a skip code right after frame 1, which left no picture to compare with"},
      {{.code = P::kChunkMalformed, .frame = 1, .offset = 54, .chunk = {.code = ChunkProblem::kZeroCount, .at = 515}},
       "frame 1 at offset 54: run of 0 pixels at byte 515 of the chunk"},
      {{.code = P::kFrameCountDisagrees, .frameCount = 4, .records = 3, .recordsEnd = atAudioOffset},
       "the header counts 4 frames, but 3 records lie between offset 54 and audioOffset 1091"},
      {{.code = P::kSoundBroken, .sound = {.code = MpegAudioProblem::kTagPastEnd}},
       "sound: the ID3v2 tag runs past the end of the sound"},
  });
}

}  // namespace
