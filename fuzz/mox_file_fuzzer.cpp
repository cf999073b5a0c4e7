// The whole-file reader behind inspect and decode. Input: the file.

#include "protocol/frame_chunk.h"
#include "container/container_header.h"
#include "container/mox_reader.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzzing::InputFilePath({data, size});
  std::vector<std::size_t> pictureSizes;  // by record number, from 1
  MoxInspection file;
  {
    const fuzzing::AllocationWatch watch;
    file = InspectMoxFile(path, [&](std::size_t number, const Picture& picture) {
      FUZZ_CHECK(number > pictureSizes.size());
      pictureSizes.resize(number);
      pictureSizes[number - 1] = picture.size();
    });
    // A record is read only when the file holds it, and a picture is made only for pixels its codes
    // cover, at most kLongestRun for 2 bytes: nothing grows with what a header claims.
    FUZZ_CHECK(watch.Largest() <= kLongestRun * size + fuzzing::kSmallAllocation);
  }
  FUZZ_CHECK(file.fileSize == size);
  FUZZ_CHECK(file.hasHeader == (size >= ContainerHeader::kSize));
  const std::size_t framePixels = std::size_t{file.width} * file.height;
  for (const std::size_t pixels : pictureSizes) FUZZ_CHECK(pixels == 0 || pixels == framePixels);
  // The records lie end to end from the header on.
  std::uint64_t next = ContainerHeader::kSize;
  for (const FrameRecordInfo& record : file.records) {
    FUZZ_CHECK(record.offset == next);
    next += record.length;
    // A record's finding names that record.
    FUZZ_CHECK(record.problem.code == MoxProblem::kNone ||
               (record.problem.frame == static_cast<std::size_t>(&record - file.records.data()) + 1 &&
                record.problem.offset == record.offset));
  }
  if (!file.Complete()) return 0;

  // What inspect passes, decode decodes whole: a picture for every record, of the frame size.
  FUZZ_CHECK(file.hasMagic && file.checksum == file.headerSum && file.framesPerSecond != 0);
  FUZZ_CHECK(file.records.size() == file.frameCount && pictureSizes.size() == file.frameCount);
  for (const FrameRecordInfo& record : file.records) FUZZ_CHECK(record.problem.code == MoxProblem::kNone);
  for (const std::size_t pixels : pictureSizes) FUZZ_CHECK(pixels == framePixels);
  FUZZ_CHECK(next == file.audioOffset && file.soundOffset + file.soundLength == size);
  FUZZ_CHECK(file.sound.problem.code == MpegAudioProblem::kNone);
  return 0;
}
