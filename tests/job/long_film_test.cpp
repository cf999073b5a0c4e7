// A film longer than 16 bits of frames can count (65 536 frames, 2 h 16 min at 8 frames per second):
// its frame stage's progress goes on to the end instead of wrapping, and the file holds every frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "container/mox_reader.h"
#include "job/job_request.h"
#include "support/bitmap_builder.h"
#include "support/job_harness.h"
#include "support/test_support.h"
#include "texts/reader_text.h"

namespace {

namespace fs = std::filesystem;
using job_testing::JobEvent;

constexpr std::uint64_t kFrames = 65540;

TEST(LongFilmTest, ProgressReachesItsTotalBeyondSixteenBits) {
  testing_support::TempDir dir;
  const fs::path tools = dir / "Tools";
  fs::create_directories(tools);
  for (const char* name : {"mencoder.exe", "mplayer.exe", "djpeg.exe"}) fs::create_symlink(FRAMELOOM_QUICK_TOOL, tools / name);
  codec_testing::Frame frame{160, 120, {0x0000, 0xFFFF}, {}, {}};
  for (int p = 0; p < 160 * 120; ++p) frame.indices.push_back(static_cast<std::uint8_t>(p / 160 % 2));
  testing_support::WriteFileBytes(tools / "quick-palette.bmp", codec_testing::IndexedBitmap(frame));
  testing_support::WriteFileBytes(tools / "quick-truecolor.bmp", codec_testing::TrueColorBitmap(frame));
  testing_support::WriteFileText(tools / "quick-frames", std::to_string(kFrames));
  testing_support::WriteFileText(dir / "film.avi", "a long film");

  const auto run = job_testing::RunJob(dir.path(), (dir / "film.mox").string(), (dir / "film.avi").string());
  ASSERT_EQ(run.outcome, JobOutcome::kComplete) << (run.messageBoxes.empty() ? "" : run.messageBoxes[0]);

  // The frame stage: every frame, the sound and the header, each one step of one total, in order.
  const auto stage = std::find(run.events.begin(), run.events.end(), JobEvent::StageOf(Stage::kCodeFrames));
  ASSERT_NE(stage, run.events.end());
  const std::vector<JobEvent> steps(stage + 1, run.events.end() - 1);
  ASSERT_EQ(steps.size(), kFrames + 3);
  for (std::uint64_t done = 0; done < steps.size(); ++done) {
    ASSERT_EQ(steps[done], JobEvent::Progress(done, kFrames + 2)) << done;
  }
  EXPECT_EQ(run.events.back(), JobEvent::StageOf(Stage::kComplete));

  const MoxInspection file = InspectMoxFile((dir / "film.mox").string());
  EXPECT_TRUE(file.Complete()) << FindingText(file.problem, EnglishCatalogue());
  EXPECT_EQ(file.frameCount, kFrames);
}

}  // namespace
