// The picture's shape on the player. Every source is a white square on a dark grey ground, in each of
// the shapes that video comes in; after a whole conversion with the real tools, the decoded pictures
// must show the source fitted into 160 × 120 and centred on black bars, and the square still square.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "container/mox_reader.h"
#include "job/job_request.h"
#include "support/job_harness.h"
#include "support/mox_file.h"
#include "support/test_support.h"
#include "texts/reader_text.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

constexpr int kWidth = 160;
constexpr int kHeight = 120;

struct ShapeCase {
  const char* name;
  int width;  // as stored
  int height;
  int sampleAspectNum;
  int sampleAspectDen;
  bool storedSideways;  // turned a quarter round, with a rotation tag that turns it back

  double SampleAspect() const { return static_cast<double>(sampleAspectNum) / sampleAspectDen; }
  // Width over height as the source is meant to be seen.
  double DisplayAspect() const {
    const double stored = width * SampleAspect() / height;
    return storedSideways ? 1 / stored : stored;
  }
  friend void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }
};

const ShapeCase kShapes[] = {
    {"Wide16x9", 320, 180, 1, 1, false},
    {"Standard4x3", 320, 240, 1, 1, false},
    {"Portrait9x16", 180, 320, 1, 1, false},
    {"Portrait9x16StoredSideways", 320, 180, 1, 1, true},
    {"PalWide720x576", 720, 576, 64, 45, false},  // 16:9 in anamorphic PAL
    {"Film239", 478, 200, 1, 1, false},
};

void RunCommand(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// A 2 s clip: a white square, half as high as the shorter side of the picture as it is meant to be
// seen, in the middle of a dark grey ground.
void MakeClip(const ShapeCase& c, const fs::path& file) {
  const double sar = c.SampleAspect();
  const double side = std::min(c.width * sar, static_cast<double>(c.height)) / 2;  // in rows
  const int squareWidth = static_cast<int>(side / sar + 0.5);
  const int squareHeight = static_cast<int>(side + 0.5);
  const std::string picture =
      "color=c=0x202020:size=" + std::to_string(c.width) + "x" + std::to_string(c.height) +
      ":rate=8:duration=2,drawbox=x=" + std::to_string((c.width - squareWidth) / 2) +
      ":y=" + std::to_string((c.height - squareHeight) / 2) + ":w=" + std::to_string(squareWidth) +
      ":h=" + std::to_string(squareHeight) + ":color=white:t=fill,setsar=" + std::to_string(c.sampleAspectNum) +
      "/" + std::to_string(c.sampleAspectDen);
  const fs::path encoded = c.storedSideways ? file.parent_path() / "sideways.mp4" : file;
  RunCommand("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i '" + picture +
             "' -c:v mpeg4 -q:v 2 '" + encoded.string() + "'");
  // The rotation tag is written when the stream is copied; it asks for a quarter turn.
  if (c.storedSideways) {
    RunCommand("ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + encoded.string() +
               "' -c copy -metadata:s:v:0 rotate=90 '" + file.string() + "'");
  }
}

// The smallest box that holds every pixel that is not pure black.
job_testing::PixelBox PictureBox(const Picture& picture) {
  return job_testing::BoxOf(picture, kWidth, [](std::uint16_t pixel) { return pixel != 0; });
}

// How far a pixel is from the ground to white, 0 to 1, by its green (RGB565's finest channel).
double Whiteness(std::uint16_t pixel) {
  constexpr double kGround = 0x20;
  const double green = ((pixel >> 5) & 63) * 255.0 / 63;
  return std::clamp((green - kGround) / (255 - kGround), 0.0, 1.0);
}

struct Extent {
  double width = 0;
  double height = 0;
};

// The square's width and height to a fraction of a pixel: the most whiteness in one row and in one
// column, so that the partly covered pixels of its edges count for their share.
Extent SquareExtent(const Picture& picture) {
  Extent extent;
  for (int y = 0; y < kHeight; ++y) {
    double row = 0;
    for (int x = 0; x < kWidth; ++x) row += Whiteness(picture[y * kWidth + x]);
    extent.width = std::max(extent.width, row);
  }
  for (int x = 0; x < kWidth; ++x) {
    double column = 0;
    for (int y = 0; y < kHeight; ++y) column += Whiteness(picture[y * kWidth + x]);
    extent.height = std::max(extent.height, column);
  }
  return extent;
}

class PictureShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(PictureShape, IsKeptInsideTheFrameCentredOnBlackBars) {
  const ShapeCase& c = GetParam();
  TempDir dir;
  const fs::path source = dir / "clip.mp4";
  MakeClip(c, source);
  const fs::path target = dir / "clip.mox";
  const auto run = job_testing::RunJob(FRAMELOOM_TOOLS_PARENT, target.string(), source.string());
  ASSERT_EQ(run.outcome, JobOutcome::kComplete) << (run.messageBoxes.empty() ? "" : run.messageBoxes[0]);

  std::vector<Picture> pictures;
  const MoxInspection file =
      InspectMoxFile(target.string(), [&](std::size_t, const Picture& picture) { pictures.push_back(picture); });
  ASSERT_TRUE(file.Complete()) << FindingText(file.problem, EnglishCatalogue());
  ASSERT_EQ(file.width, kWidth);
  ASSERT_EQ(file.height, kHeight);
  ASSERT_GE(pictures.size(), 8u);

  // The largest box of the source's shape that fits, centred.
  const double aspect = c.DisplayAspect();
  const double expectedWidth = std::min<double>(kWidth, kHeight * aspect);
  const double expectedHeight = std::min<double>(kHeight, kWidth / aspect);
  const job_testing::PixelBox box = PictureBox(pictures.front());
  EXPECT_NEAR(box.Width(), expectedWidth, 1.0);
  EXPECT_NEAR(box.Height(), expectedHeight, 1.0);
  EXPECT_LE(std::abs(box.left - (kWidth - box.right)), 1) << "not centred across";
  EXPECT_LE(std::abs(box.top - (kHeight - box.bottom)), 1) << "not centred down";

  // Everything outside the box is pure black, and the box is the same, in every frame.
  for (std::size_t number = 1; number < pictures.size(); ++number) {
    ASSERT_EQ(PictureBox(pictures[number]), box) << "frame " << number + 1;
  }
  // The last picture, made of every frame's changes.
  const Extent square = SquareExtent(pictures.back());
  EXPECT_NEAR(square.width, square.height, 1.0);
  EXPECT_NEAR(square.height, std::min(box.Width(), box.Height()) / 2.0, 1.5);
}

INSTANTIATE_TEST_SUITE_P(Sources, PictureShape, testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
