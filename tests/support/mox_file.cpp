/*
 * Turns an output file into what the job tests check. ReadMoxFile runs the reader's inspection,
 * collecting every decoded picture through its callback, keeps the English words of the first bad
 * record, and copies the raw header and the sound bytes. BoxOf finds where the pixels a test picks
 * lie in a decoded picture.
 */
#include "support/mox_file.h"

#include <algorithm>

#include "support/test_support.h"
#include "texts/reader_text.h"

namespace job_testing {

MoxFile ReadMoxFile(const std::filesystem::path& path) {
  MoxFile file;
  static_cast<MoxInspection&>(file) =
      InspectMoxFile(path.string(), [&file](std::size_t, const Picture& picture) { file.pictures.push_back(picture); });
  for (const FrameRecordInfo& record : file.records) {
    if (record.problem.code != MoxProblem::kNone && file.error.empty())
      file.error = FindingText(record.problem, EnglishCatalogue());
  }
  const auto bytes = testing_support::ReadFileBytes(path);
  // At most 54 bytes: a shorter file gives all the bytes it has, never a read past its end.
  file.header.assign(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 54));
  if (file.hasMagic && file.audioOffset <= bytes.size())
    file.soundBytes.assign(bytes.begin() + file.audioOffset, bytes.end());
  return file;
}

PixelBox BoxOf(const Picture& picture, int width, const std::function<bool(std::uint16_t pixel)>& counts) {
  const int height = static_cast<int>(picture.size()) / width;
  PixelBox box{width, height, 0, 0};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!counts(picture[y * width + x])) continue;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
    }
  }
  // right stays 0 only when no pixel counted, since each counted pixel sets it to at least x + 1;
  // this keeps the starting width and height out of the answer.
  return box.right == 0 ? PixelBox{} : box;
}

}  // namespace job_testing
