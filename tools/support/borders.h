#pragma once

// Black borders baked into a source's pictures (a 4:3 film uploaded as 16:9 with side bars, a wide
// film letterboxed into 4:3): found on a few pictures spread over the whole film, so that the video
// run can crop them before it scales and the picture inside fills the player's frame in its own shape.

#include "support/ffmpeg.h"

#include <optional>
#include <ostream>
#include <vector>

namespace tools {

// A part of the picture, in pixels of the pictures as ffmpeg's filters get them.
struct PictureBox {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;

  bool operator==(const PictureBox&) const = default;
  friend void PrintTo(const PictureBox& box, std::ostream* out) {
    *out << box.width << "x" << box.height << " at " << box.left << "," << box.top;
  }
};

// The first and last columns and rows of one picture that are not black, as ffmpeg's cropdetect
// finds them; first > last for a picture that is black all over.
struct LitArea {
  int x1 = 0;
  int x2 = -1;
  int y1 = 0;
  int y2 = -1;

  bool Dark() const { return x1 > x2 || y1 > y2; }
};

// The picture inside the borders that are black in every one of `pictures`, of a film whose pictures
// are `width` x `height`; none when there are no such borders worth cropping, or too few pictures
// that show anything to tell borders from a dark scene.
std::optional<PictureBox> PictureInsideBorders(const std::vector<LitArea>& pictures, int width, int height);

// The pictures of `source` sampled over its whole length and judged as above. Each sample is the key
// picture before its time, the only one decoded there, so that the cost is that of a few pictures
// whatever the film's length.
std::optional<PictureBox> FindPictureInsideBorders(const FfmpegPrograms& programs, const std::string& source,
                                                   const MediaInfo& info);

}  // namespace tools
