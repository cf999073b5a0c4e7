// A close request during a conversion, handled as a front end handles it: the running tools are
// killed, the job stops at its next cancel point and removes everything it made, while the user's
// files stay.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "job/job_runner.h"
#include "support/fake_tools.h"
#include "support/job_harness.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

enum class Moment { kStage, kProgress };

struct CloseCase {
  const char* name;
  std::string stallingRun;  // the tool run that waits to be killed ("" for none)
  Moment when;              // a close request comes at this announcement...
  Stage stage;              // ...of this stage (kStage), once the stalled tool has started
  std::uint64_t framesDone; // ...or when the frame stage reports this many frames done (kProgress), while no tool runs
  friend void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }
};

// Waits (boundedly, on a thread of its own, as the stage's tool starts only after the announcement)
// for the stalled tool to have started, notes its process id and stops the runner, as a signal's
// thread does.
std::thread CloseOnceTheToolStalls(const fs::path& folder, std::atomic<pid_t>& stalled, JobRunner& runner) {
  return std::thread([folder, &stalled, &runner] {
    const fs::path pidFile = job_testing::StalledToolPidFile(folder);
    for (int i = 0; i < 1000; ++i) {
      std::error_code error;
      if (fs::exists(pidFile, error)) {
        const std::string text = testing_support::ReadFileText(pidFile);
        if (!text.empty() && text.back() == '\n') {
          stalled = std::stoi(text);
          break;
        }
      }
      usleep(10000);
    }
    runner.Stop();
  });
}

class CloseTest : public testing::TestWithParam<CloseCase> {};

TEST_P(CloseTest, LeavesNothingOfTheJobAndKeepsTheUsersFiles) {
  const CloseCase& c = GetParam();
  TempDir dir;
  const fs::path films = dir / "films";
  const fs::path player = dir / "player";
  fs::create_directories(films);
  fs::create_directories(player);
  job_testing::WriteFakeTools(dir.path(), job_testing::FakeTools(8).Stall(c.stallingRun));
  testing_support::WriteFileText(films / "clip.avi", "video");
  testing_support::WriteFileText(films / "notes.txt", "the user's");
  // The user's old film under the target's name survives the cancel.
  testing_support::WriteFileText(player / "clip.mox", "the user's old film");
  const auto filmsBefore = testing_support::FolderContents(films);
  const auto playerBefore = testing_support::FolderContents(player);

  std::atomic<pid_t> stalled{0};
  std::thread watcher;
  bool inFrameStage = false;
  const auto run = job_testing::RunJob(
      dir.path(), (player / "clip.mox").string(), (films / "clip.avi").string(),
      [&](Stage stage, JobRunner& runner) {
        inFrameStage = stage == Stage::kCodeFrames;
        if (c.when == Moment::kStage && stage == c.stage) watcher = CloseOnceTheToolStalls(dir.path(), stalled, runner);
      },
      [&](const job_testing::JobEvent& progress, JobRunner& runner) {
        if (c.when == Moment::kProgress && inFrameStage && progress.done == c.framesDone) runner.Stop();
      });

  if (watcher.joinable()) watcher.join();
  if (c.when == Moment::kStage) {
    EXPECT_NE(stalled.load(), 0) << "the stalled tool did not start";
  }

  // Source and target in different folders: the intermediates beside the source, "temp" and the
  // unfinished film beside the target; all of it gone, everything else as it was.
  EXPECT_EQ(testing_support::FolderContents(films), filmsBefore);
  EXPECT_EQ(testing_support::FolderContents(player), playerBefore);
  EXPECT_EQ(run.outcome, JobOutcome::kCancelled);
  EXPECT_TRUE(run.messageBoxes.empty());
  EXPECT_TRUE(testing_support::ChildProcesses().empty());
  if (stalled != 0) {
    // Reaped, not left as a zombie or an orphan.
    EXPECT_EQ(kill(stalled.load(), 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }
  // No stage is announced after the cancel, and nothing claims completion.
  for (const auto& event : run.events) EXPECT_NE(event, job_testing::JobEvent::StageOf(Stage::kComplete));
  if (c.when == Moment::kStage) {
    const auto lastStage =
        std::find_if(run.events.rbegin(), run.events.rend(), [](const auto& event) { return event.isStage; });
    ASSERT_NE(lastStage, run.events.rend());
    EXPECT_EQ(lastStage->stage, c.stage);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, CloseTest,
    testing::Values(CloseCase{"ShrinkingTheVideo", "0", Moment::kStage, Stage::kReduceVideo, 0},
                    CloseCase{"ExtractingTheSound", "1", Moment::kStage, Stage::kExtractSound, 0},
                    CloseCase{"DumpingTheFrames", "2", Moment::kStage, Stage::kDumpFrames, 0},
                    CloseCase{"InsideADjpegRun", "djpeg", Moment::kStage, Stage::kCodeFrames, 0},
                    CloseCase{"BetweenTwoFrames", "", Moment::kProgress, Stage::kCodeFrames, 3},
                    // After the last frame no tool runs again: the sound copy and the header follow.
                    CloseCase{"DuringTheSoundCopy", "", Moment::kProgress, Stage::kCodeFrames, 8}),
    [](const auto& info) { return info.param.name; });

// A cancel while several frames' bitmap runs are under way ends every one of them and removes every
// frame file, those of frames not yet coded included.
TEST(CloseTest, CancelWithSeveralFramesInFlightLeavesNoRunAndNoFrame) {
  TempDir dir;
  job_testing::WriteFakeTools(dir.path(), job_testing::FakeTools(8).Stall("djpeg"));
  testing_support::WriteFileText(dir / "clip.avi", "video");
  std::thread watcher;
  const auto run = job_testing::RunJob(
      dir.path(), (dir / "clip.mox").string(), (dir / "clip.avi").string(),
      [&](Stage stage, JobRunner& runner) {
        if (stage != Stage::kCodeFrames) return;
        watcher = std::thread([&dir, &runner] {
          // The three tool stages' runs, then the first run of two frames at least: a frame's second
          // run waits for its first, which stalls.
          for (int i = 0; i < 1000 && job_testing::ReadToolLog(dir.path()).size() < 3 + 2; ++i) usleep(10000);
          runner.Stop();
        });
      });
  watcher.join();
  EXPECT_GE(job_testing::ReadToolLog(dir.path()).size(), 3u + 2);
  EXPECT_EQ(run.outcome, JobOutcome::kCancelled);
  EXPECT_TRUE(testing_support::ChildProcesses().empty());
  EXPECT_FALSE(fs::exists(dir / "temp"));
  EXPECT_FALSE(fs::exists(dir / "clip.mox"));
}

TEST(CloseTest, TempThatExistedBeforeTheJobKeepsTheUsersFiles) {
  TempDir dir;
  job_testing::WriteFakeTools(dir.path(), job_testing::FakeTools(8).Stall("djpeg"));
  testing_support::WriteFileText(dir / "clip.avi", "video");
  fs::create_directory(dir / "temp");
  testing_support::WriteFileText(dir / "temp" / "holiday.jpg", "the user's");
  std::atomic<pid_t> stalled{0};
  std::thread watcher;
  job_testing::RunJob(dir.path(), (dir / "clip.mox").string(), (dir / "clip.avi").string(),
                      [&](Stage stage, JobRunner& runner) {
                        if (stage == Stage::kCodeFrames) watcher = CloseOnceTheToolStalls(dir.path(), stalled, runner);
                      });
  watcher.join();
  EXPECT_NE(stalled.load(), 0);
  EXPECT_EQ(testing_support::FolderContents(dir / "temp"),
            (std::map<std::string, std::string>{{"holiday.jpg", "the user's"}}));
  EXPECT_FALSE(fs::exists(dir / "clip.mox"));
  EXPECT_FALSE(fs::exists(dir / "clip.avixrftemp.avi"));
}

}  // namespace
