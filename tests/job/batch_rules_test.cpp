// A batch's rules, the window's and the command line's: the targets' names, the sources that would
// share one, and the time left from the work done; and a frame stage's pace.

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "job/batch_rules.h"

namespace {

// Each case pairs a source path with its expected target. The folder is dropped and only the type
// after the last dot becomes .mox, so "clip.part1.avi" keeps ".part1". Case and non-ASCII letters
// stay as they are, and a name that is only a type ("/v/.mp4") still gives ".mox".
TEST(BatchRulesTest, TargetNameDropsOnlyTheType) {
  const std::pair<const char*, const char*> cases[] = {
      {"/my.films/clip.part1.avi", "clip.part1.mox"}, {"/v/CLIP.AVI", "CLIP.mox"},
      {"/v/夏天的片子.3gp", "夏天的片子.mox"},        {"clip.wmv", "clip.mox"},
      {"/v/.mp4", ".mox"}};
  // Streaming the source labels whichever case fails.
  for (const auto& [source, target] : cases) EXPECT_EQ(BatchTargetName(source), target) << source;
}

TEST(BatchRulesTest, EachLaterSourceOfATargetIsPairedWithTheFirst) {
  using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;
  // Indices 0, 1 and 3 all name clip.mox, so each later one is paired with index 0, giving {0,1}
  // and {0,3} but never {1,3}. Index 2 has a target of its own and is in no pair.
  EXPECT_EQ(SameTargetSources({"/a/clip.avi", "/b/clip.mov", "/a/other.mp4", "/c/clip.3gp"}), (Pairs{{0, 1}, {0, 3}}));
  // Names that differ before the type, or in case, stay apart.
  EXPECT_EQ(SameTargetSources({"/a/clip.part1.avi", "/a/clip.part2.avi", "/a/Clip.part1.mov"}), Pairs{});
  // An empty list of sources gives no pairs.
  EXPECT_EQ(SameTargetSources({}), Pairs{});
}

// The frame stage begins and `done` of its `total` steps are done.
void Frames(BatchTimeLeft& batch, std::uint64_t done, std::uint64_t total) {
  // The stage is announced before the progress, so the counts are read as the frame stage's.
  batch.OnStage(Stage::kCodeFrames);
  batch.OnProgress(done, total);
}

// One scenario: the byte sizes of the batch's sources, the calls made on a fresh BatchTimeLeft,
// the seconds elapsed, and the expected estimate, where no value means no estimate can be given.
struct TimeLeftCase {
  const char* name;
  std::vector<std::uintmax_t> sourceBytes;
  std::function<void(BatchTimeLeft&)> events;
  double elapsedSeconds;
  std::optional<double> secondsLeft;
};

// Every expected value fits elapsed × (1 − f) / f, where f is the share of the batch's bytes done.
// For example, 21/42 frames of a 100-byte file out of 200 bytes gives f = 0.25, so 10 s elapsed
// leaves 30. Progress reported before the frame stage counts as nothing done.
TEST(BatchRulesTest, TimeLeftFromTheWorkDone) {
  const std::optional<double> none;
  const TimeLeftCase cases[] = {
      {"nothing before the frames", {100, 100},
       [](BatchTimeLeft& b) {
         b.BeginFile(0);
         b.OnStage(Stage::kDumpFrames);
         b.OnProgress(90, 100);
       },
       10, none},
      {"nothing at the frame stage's start", {100, 100},
       [](BatchTimeLeft& b) {
         b.BeginFile(0);
         Frames(b, 0, 42);
       },
       10, none},
      {"half the first file's frames", {100, 100},
       [](BatchTimeLeft& b) {
         b.BeginFile(0);
         Frames(b, 21, 42);
       },
       10, 30.0},
      {"a converted file whole, the next one's tool stages nothing", {100, 100},
       [](BatchTimeLeft& b) {
         b.BeginFile(0);
         Frames(b, 42, 42);
         b.EndFile(true);
         b.BeginFile(1);
         b.OnStage(Stage::kReduceVideo);
         b.OnProgress(50, 100);
       },
       20, 20.0},
      {"the complete stage counts the file whole", {100, 300},
       [](BatchTimeLeft& b) {
         b.BeginFile(0);
         b.OnStage(Stage::kComplete);
       },
       10, 30.0},
      {"files weigh their bytes", {100, 300},
       [](BatchTimeLeft& b) {
         // Files weigh their bytes: 100 done plus a third of 300 is 200 of 400, so 20 s elapsed
         // leaves 20.
         b.BeginFile(0);
         b.EndFile(true);
         b.BeginFile(1);
         Frames(b, 1, 3);
       },
       20, 20.0},
      {"a file that fails leaves the batch", {100, 100, 100},
       [](BatchTimeLeft& b) {
         // The failed file's bytes leave the total: 21/42 of file 1 is 50 of the remaining 200, so
         // f = 0.25 and 30 s gives 90.
         b.BeginFile(0);
         Frames(b, 30, 42);
         b.EndFile(false);
         b.BeginFile(1);
         Frames(b, 21, 42);
       },
       30, 90.0},
      {"a file that fails before its frames tells nothing", {100, 100},
       [](BatchTimeLeft& b) {
         b.BeginFile(0);
         b.EndFile(false);
         b.BeginFile(1);
       },
       5, none},
      {"an empty source weighs a byte", {0, 0},
       [](BatchTimeLeft& b) {
         // Zero-byte sources each count as one byte, so one file of two done is f = 0.5, and 4 s
         // elapsed leaves 4.
         b.BeginFile(0);
         b.EndFile(true);
       },
       4, 4.0},
      {"frames beyond the total are held to it", {100},
       [](BatchTimeLeft& b) {
         b.BeginFile(0);
         // 50 of 42 frames is held to the whole file, so f = 1 and nothing is left.
         Frames(b, 50, 42);
       },
       9, 0.0},
  };
  for (const TimeLeftCase& c : cases) {
    // A fresh estimator per case keeps state from leaking between scenarios.
    BatchTimeLeft batch(c.sourceBytes);
    c.events(batch);
    EXPECT_EQ(batch.SecondsLeft(c.elapsedSeconds), c.secondsLeft) << c.name;
  }
}

// The frame stage of 40 frames and the two steps after them.
TEST(BatchRulesTest, FrameStagePaceCountsOnlyTheFrames) {
  struct Case {
    std::uint64_t done;
    std::uint64_t total;
    double elapsedSeconds;
    std::optional<double> framesPerSecond;
    double secondsLeft;
  };
  // The pace is frames done over elapsed seconds, and the time left is the rest of the 40 frames
  // at that pace. For example, 10 frames in 2 s is 5 per second, so 30 frames take 6 s. At 41 the
  // pace still uses 41 over 8 s, which is 5.125, with nothing left.
  const Case cases[] = {
      {10, 42, 2, 5.0, 6},
      {40, 42, 8, 5.0, 0},  // the sound and the header still to do take no frame time
      {41, 42, 8, 5.125, 0},
      {0, 42, 2, std::nullopt, 0},
      {10, 42, 0, std::nullopt, 0},
      {1, 1, 1, std::nullopt, 0},  // no frame stage's total
  };
  for (const Case& c : cases) {
    const std::optional<FramePace> pace = FrameStagePace(c.done, c.total, c.elapsedSeconds);
    // Presence is asserted first, so the dereferences below run only when both sides hold a pace.
    ASSERT_EQ(pace.has_value(), c.framesPerSecond.has_value()) << c.done << "/" << c.total;
    if (!pace) continue;
    EXPECT_DOUBLE_EQ(pace->framesPerSecond, *c.framesPerSecond) << c.done;
    EXPECT_DOUBLE_EQ(pace->secondsLeft, c.secondsLeft) << c.done;
  }
}

}  // namespace
