// The stages' work overlaps while what the user sees keeps the written order: the sound is made
// beside the reduced video, its progress shown once the video's stage has ended; the frames are made
// and coded while the dump still writes them. Stand-in tools that report on the progress port say
// when, and wait for each other, so that the overlap is sure to happen.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "job/job_runner.h"
#include "support/fake_tools.h"
#include "support/job_harness.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using job_testing::FakeTools;
using job_testing::JobEvent;
using testing_support::FolderContents;
using testing_support::TempDir;
using testing_support::WriteFileText;

// A source and its target in one folder, the stand-in tools beside them.
struct Folder {
  TempDir dir;
  explicit Folder(const job_testing::FakeToolsOptions& tools) {
    job_testing::WriteFakeTools(dir.path(), tools);
    WriteFileText(dir / "clip.avi", "video");
  }
  job_testing::JobRun Run(const job_testing::StageHook& onStage = {}) {
    return job_testing::RunJob(dir.path(), (dir / "clip.mox").string(), (dir / "clip.avi").string(), onStage);
  }
  // What the job left besides what was there and the tools' own files.
  std::map<std::string, std::string> Left() {
    auto left = FolderContents(dir.path());
    for (auto it = left.begin(); it != left.end();) {
      it = it->first.starts_with("Tools") || it->first == "tool-log" || it->first == "fake-sound.mp3" ||
                   it->first == "clip.avi" || it->first.starts_with("gate")
               ? left.erase(it)
               : std::next(it);
    }
    return left;
  }
};

// The sound reports all of its progress, and ends, while the video's tool still runs: the bar shows
// the video's progress in its stage and the sound's whole once its stage is told, in the written
// order.
TEST(OverlapTest, ProgressOfToolsAtOnceIsShownInTheStagesOrder) {
  TempDir gate;
  Folder folder(FakeTools(8)
                    .Steps("0", {"cur:1 Total:4", "wait:" + (gate / "sound-done").string(), "cur:4 Total:4"})
                    .Steps("1", {"cur:5 Total:10", "cur:10 Total:10", "touch:" + (gate / "sound-done").string()}));
  const auto run = folder.Run();
  ASSERT_EQ(run.outcome, JobOutcome::kComplete) << (run.messageBoxes.empty() ? "" : run.messageBoxes[0]);
  const std::vector<JobEvent> start(run.events.begin(), run.events.begin() + 6);
  EXPECT_EQ(start, (std::vector<JobEvent>{JobEvent::StageOf(Stage::kReduceVideo), JobEvent::Progress(1, 4),
                                          JobEvent::Progress(4, 4), JobEvent::StageOf(Stage::kExtractSound),
                                          JobEvent::Progress(10, 10), JobEvent::StageOf(Stage::kDumpFrames)}));
}

// A failure of one of the two tools that run at once ends the job, named by its cause, with the
// other tool ended and nothing of the job left: the video's at once (the sound's tool would wait for
// ever), the sound's once the video's stage has ended well.
TEST(OverlapTest, FailureOfEitherToolEndsTheJobNamedByItsCause) {
  struct Case {
    const char* name;
    job_testing::FakeToolsOptions tools;
    const char* message;
  };
  TempDir gate;
  const Case cases[] = {
      {"video", FakeTools(8).Fail("0", "not a film").Hold("1", gate / "never"), "这个文件无法作为视频读取: not a film\n"},
      {"sound", FakeTools(8).Fail("1", "no sound decoder"), "无法提取声音: no sound decoder\n"},
  };
  for (const Case& c : cases) {
    Folder folder(c.tools);
    const auto run = folder.Run();
    EXPECT_EQ(run.outcome, JobOutcome::kFailed) << c.name;
    EXPECT_EQ(run.messageBoxes, std::vector<std::string>{c.message}) << c.name;
    EXPECT_TRUE(folder.Left().empty()) << c.name;
    EXPECT_TRUE(testing_support::ChildProcesses().empty()) << c.name;
  }
}

// A close request while both tools run ends both, and the job leaves nothing.
TEST(OverlapTest, CancelWhileBothToolsRunLeavesNothing) {
  TempDir gate;
  Folder folder(FakeTools(8).Steps("0", {"wait:" + (gate / "never").string()}).Hold("1", gate / "never"));
  std::thread closer;
  const auto run = folder.Run([&](Stage stage, JobRunner& runner) {
    if (stage != Stage::kReduceVideo) return;
    closer = std::thread([&] {
      for (int i = 0; i < 1000 && job_testing::ReadToolLog(folder.dir.path()).size() < 2; ++i) usleep(10000);
      runner.Stop();
    });
  });
  closer.join();
  EXPECT_EQ(run.outcome, JobOutcome::kCancelled);
  EXPECT_EQ(job_testing::ReadToolLog(folder.dir.path()).size(), 2u);
  EXPECT_TRUE(folder.Left().empty());
  EXPECT_TRUE(testing_support::ChildProcesses().empty());
}

// The dump waits, after its fourth image, until the first frame has been coded and its files
// removed: the frames are coded while the dump still writes. The file is the same, byte for byte, as
// when every frame is coded after the dump.
TEST(OverlapTest, FramesCodedWhileTheDumpWritesMakeTheSameFile) {
  Folder overlapping(FakeTools(8));
  job_testing::WriteFakeTools(overlapping.dir.path(),
                              FakeTools(8).Steps("2", job_testing::ProgressiveDump(8, 5, "gone:temp/00000001.jpg")));
  const auto run = overlapping.Run();
  ASSERT_EQ(run.outcome, JobOutcome::kComplete) << (run.messageBoxes.empty() ? "" : run.messageBoxes[0]);
  Folder oneAfterTheOther(FakeTools(8));
  ASSERT_EQ(oneAfterTheOther.Run().outcome, JobOutcome::kComplete);
  EXPECT_EQ(testing_support::ReadFileBytes(overlapping.dir / "clip.mox"),
            testing_support::ReadFileBytes(oneAfterTheOther.dir / "clip.mox"));
}

}  // namespace
