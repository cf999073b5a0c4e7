#pragma once

// A whole output file as the job tests check it: the inspection of its header and records, every
// decoded picture, and the raw header and sound bytes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "container/mox_reader.h"

namespace job_testing {

struct MoxFile : MoxInspection {
  // The first record that did not decode; empty when all did. The sound is not judged here, since the
  // fake tools' sound is no MP3.
  std::string error;
  std::vector<Picture> pictures;  // one per record that decoded, in order
  std::vector<std::uint8_t> header;
  std::vector<std::uint8_t> soundBytes;  // the bytes from audioOffset on; empty for an unfinished file
};

MoxFile ReadMoxFile(const std::filesystem::path& path);

// A part of a decoded picture of `width` pixels a row; right and bottom exclusive.
struct PixelBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const PixelBox&) const = default;
  friend void PrintTo(const PixelBox& b, std::ostream* out) {
    *out << b.Width() << "x" << b.Height() << " at " << b.left << "," << b.top;
  }
};

// The smallest box that holds every pixel of `picture` for which `counts` holds; an empty box at the
// top left for none.
PixelBox BoxOf(const Picture& picture, int width, const std::function<bool(std::uint16_t pixel)>& counts);

}  // namespace job_testing
