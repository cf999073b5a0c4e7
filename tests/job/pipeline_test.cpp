// Whole jobs with stand-in tools: what the output file holds for each way a job can end, the
// messages the front end receives, the command lines the tools receive, and what is left on disk.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "job/job_request.h"
#include "job/job_runner.h"
#include "protocol/progress_protocol.h"
#include "support/fake_tools.h"
#include "support/job_harness.h"
#include "support/mox_file.h"
#include "support/test_support.h"
#include "texts/reader_text.h"

namespace {

using job_testing::FakeToolsOptions;
using job_testing::JobEvent;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

namespace fs = std::filesystem;

// A folder with the stand-in tools, a source video and the target beside it.
struct JobFolder {
  TempDir dir;
  fs::path source = dir / "clip.avi";
  fs::path target = dir / "clip.mox";

  explicit JobFolder(const FakeToolsOptions& options) {
    job_testing::WriteFakeTools(dir.path(), options);
    testing_support::WriteFileText(source, "not really a video");
  }
  job_testing::JobRun Run(const job_testing::StageHook& onStage = {}, const job_testing::ProgressHook& onProgress = {}) {
    return job_testing::RunJob(dir.path(), target.string(), source.string(), onStage, onProgress);
  }
  // Everything in the folder apart from the tools and their log, with what it holds.
  std::map<std::string, std::string> Contents() const {
    std::map<std::string, std::string> contents = testing_support::FolderContents(dir.path());
    std::erase_if(contents, [](const auto& entry) {
      return entry.first.starts_with("Tools") || entry.first == "tool-log" || entry.first == "fake-sound.mp3";
    });
    return contents;
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& [name, contents] : Contents()) names.push_back(name);
    return names;
  }
};

struct CompleteCase {
  const char* name;
  FakeToolsOptions tools;
  std::size_t records;
  bool sound;  // the fake MP3 behind the records
  std::vector<std::size_t> standaloneRecords;  // records coded without the previous frame
  std::vector<std::string> messages = {};       // what the user is told of a complete file
  friend void PrintTo(const CompleteCase& c, std::ostream* out) { *out << c.name; }
};

class CompleteTest : public testing::TestWithParam<CompleteCase> {};

TEST_P(CompleteTest, FileHoldsWhatTheJobCoded) {
  const CompleteCase& c = GetParam();
  JobFolder folder(c.tools);
  const auto run = folder.Run();
  EXPECT_EQ(run.outcome, JobOutcome::kComplete);
  EXPECT_EQ(run.messageBoxes, c.messages);

  const auto bytes = ReadFileBytes(folder.target);
  const auto file = job_testing::ReadMoxFile(folder.target);
  ASSERT_EQ(file.error, "");
  EXPECT_TRUE(file.Complete()) << FindingText(file.problem, EnglishCatalogue());
  EXPECT_EQ(file.records.size(), c.records);
  EXPECT_EQ(file.frameCount, c.records);  // the records written, not the images counted
  EXPECT_EQ(file.framesPerSecond, 8);
  EXPECT_EQ(file.width, 160);
  EXPECT_EQ(file.height, 120);
  unsigned sum = 0;
  for (int i = 0; i < 17; ++i) sum += file.header[i];
  EXPECT_EQ(file.checksum, sum % 256);
  EXPECT_TRUE(std::all_of(file.header.begin() + 17, file.header.begin() + 21, [](auto b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(file.header.begin() + 22, file.header.end(), [](auto b) { return b == 0; }));
  EXPECT_EQ(file.audioOffset + file.soundBytes.size(), bytes.size());
  EXPECT_EQ(file.soundBytes, c.sound ? job_testing::FakeSoundBytes() : std::vector<std::uint8_t>{});
  for (std::size_t i = 0; i < file.records.size(); ++i) {
    const bool expectStandalone = i == 0 || std::count(c.standaloneRecords.begin(), c.standaloneRecords.end(), i) != 0;
    EXPECT_EQ(file.records[i].standalone, expectStandalone) << "record " << i;
  }
  // Nothing of the job is left but the output.
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"clip.avi", "clip.mox"}));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CompleteTest,
    testing::Values(
        CompleteCase{"EightFrames", job_testing::FakeTools(8), 8, true, {}},
        // A source without sound leaves its sound file empty: a whole film, silent.
        CompleteCase{"NoSound", job_testing::FakeTools(8).NoSound(), 8, false, {}},
        // Frames 3 and 6 without their 24-bit bitmaps are coded on their own, and so are frames 4 and
        // 7, which have no previous plane to compare with; the file grows, and the user is told.
        CompleteCase{"MissingTrueColorBitmap", job_testing::FakeTools(8).NoTrueColor({3, 6}), 8, true, {2, 3, 5, 6},
                     {"警告: 有 2 帧没有 24 位位图, 没有和前一帧比较就编码了, 文件因此变大\n"}}),
    [](const auto& info) { return info.param.name; });

// A job that cannot make a whole film says why and leaves no trace: the folder holds what it held,
// the user's old film under the target's name included.
struct FailureCase {
  const char* name;
  FakeToolsOptions tools;
  // The message shown: the whole text, or its beginning when `prefixOnly`.
  std::function<std::string(const JobFolder&)> message;
  bool prefixOnly = false;
  std::function<void(const JobFolder&)> prepare = {};  // what is there before the job, besides the old film
  friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
};

class FailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureTest, ToldAndNothingChanged) {
  const FailureCase& c = GetParam();
  JobFolder folder(c.tools);
  testing_support::WriteFileText(folder.target, "the user's old film");
  testing_support::WriteFileText(folder.dir / "notes.txt", "the user's");
  if (c.prepare) c.prepare(folder);
  const auto before = folder.Contents();

  const auto run = folder.Run();
  EXPECT_EQ(run.outcome, JobOutcome::kFailed);
  ASSERT_EQ(run.messageBoxes.size(), 1u);
  const std::string expected = c.message(folder);
  if (c.prefixOnly) {
    EXPECT_TRUE(run.messageBoxes[0].starts_with(expected)) << run.messageBoxes[0];
  } else {
    EXPECT_EQ(run.messageBoxes[0], expected);
  }
  EXPECT_EQ(folder.Contents(), before);
  // Every tool the job started has ended and been reaped.
  EXPECT_TRUE(testing_support::ChildProcesses().empty());
  for (const JobEvent& event : run.events) EXPECT_NE(event, JobEvent::StageOf(Stage::kComplete)) << "announced complete";
}

std::string SoundOf(const JobFolder& folder) { return folder.source.string() + ".mp3"; }

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureTest,
    testing::Values(
        FailureCase{"SourceIsNoVideo", job_testing::FakeTools(8).Fail("0", "clip.avi: Invalid data found"),
                    [](const JobFolder&) { return std::string("这个文件无法作为视频读取: clip.avi: Invalid data found\n"); }},
        // Told by its cause: a source that is no film, a full disk beside the source, a killed tool.
        FailureCase{"SourceIsAStillPicture", job_testing::FakeTools(8).Fail("0", "clip.avi: a still picture, not a film", 3),
                    [](const JobFolder&) { return std::string("这个文件无法作为视频读取: clip.avi: a still picture, not a film\n"); }},
        FailureCase{"DiskFullBesideTheSource", job_testing::FakeTools(8).Fail("0", "No space left on device", 4),
                    [](const JobFolder&) {
                      return std::string("无法缩小视频: 源文件旁边的磁盘空间不足 (No space left on device)\n");
                    }},
        FailureCase{"VideoToolKilled", job_testing::FakeTools(8).Fail("0", "", 128 + 9),
                    [](const JobFolder&) { return std::string("无法缩小视频: 工具被信号 9 终止\n"); }},
        FailureCase{"DiskFullInTheWorkFolder", job_testing::FakeTools(8).Fail("2", "No space left on device", 4),
                    [](const JobFolder&) {
                      return std::string("无法导出帧图像: 工作文件夹的磁盘空间不足 (No space left on device)\n");
                    }},
        FailureCase{"SoundToolFails", job_testing::FakeTools(8).Fail("1", "No space left on device"),
                    [](const JobFolder&) { return std::string("无法提取声音: No space left on device\n"); }},
        // Without a word of its own, the tool's exit status is the reason.
        FailureCase{"SoundToolFailsWithoutAWord", job_testing::FakeTools(8).Fail("1", ""),
                    [](const JobFolder&) { return std::string("无法提取声音: 工具的退出状态是 1\n"); }},
        // The frame tool fails after it left its images: they go too.
        FailureCase{"FrameDumpFails", job_testing::FakeTools(8).Fail("2", "cut short"),
                    [](const JobFolder&) { return std::string("无法导出帧图像: cut short\n"); }},
        FailureCase{"BitmapToolFails", job_testing::FakeTools(8).Fail("djpeg", "Corrupt JPEG data"),
                    [](const JobFolder&) { return std::string("第 1 帧无法转换成位图: Corrupt JPEG data\n"); }},
        // Images 1-4 and 6-9: the bitmap tool finds no image 5.
        FailureCase{"GapInNumbering", job_testing::FakeTools(9).Gap({5}),
                    [](const JobFolder&) { return std::string("第 5 帧无法转换成位图: "); }, true},
        // Frame 4's bitmap does not come while later frames' runs are under way.
        FailureCase{"PaletteBitmapMissingInTheMiddle", job_testing::FakeTools(9).NoPalette({4}),
                    [](const JobFolder& f) {
                      return "第 4 帧的位图没有生成: " + (f.dir / "temp" / "00000004.jpg.bmp").string() + "\n";
                    }},
        FailureCase{"NoFrames", job_testing::FakeTools(0),
                    [](const JobFolder&) { return std::string("只转换了 0 帧, 少于一个文件至少需要的 8 帧, 没有生成目标文件\n"); }},
        FailureCase{"SevenFrames", job_testing::FakeTools(7),
                    [](const JobFolder&) { return std::string("只转换了 7 帧, 少于一个文件至少需要的 8 帧, 没有生成目标文件\n"); }},
        // A bitmap the tool said was whole but that is none: the film would lose its frame silently.
        FailureCase{"RefusedBitmap", job_testing::FakeTools(9).Refuse({4}),
                    [](const JobFolder& f) {
                      return "第 4 帧的位图无法使用: " + (f.dir / "temp" / "00000004.jpg.bmp").string() + " (不是位图文件)\n";
                    }},
        // Bitmaps a tool said it made whole: one cut short, one of another size than the film's.
        FailureCase{"BitmapCutShort", job_testing::FakeTools(9).CutShort({5}),
                    [](const JobFolder& f) {
                      return "第 5 帧的位图无法使用: " + (f.dir / "temp" / "00000005.jpg.bmp").string() + " (位图文件不完整)\n";
                    }},
        FailureCase{"FrameOfAnotherSize", job_testing::FakeTools(9).Smaller({5}),
                    [](const JobFolder&) { return std::string("第 5 帧的大小是 80 × 60, 不是播放器的 160 × 120\n"); }},
        // A whole film of another size would make a file the player can't show, yet consistent.
        FailureCase{"FilmOfAnotherSize", job_testing::FakeTools(8).Smaller({1, 2, 3, 4, 5, 6, 7, 8}),
                    [](const JobFolder&) { return std::string("第 1 帧的大小是 80 × 60, 不是播放器的 160 × 120\n"); }},
        FailureCase{"SoundVanishes", job_testing::FakeTools(8).Sound(job_testing::FakeSound::kVanishes),
                    [](const JobFolder& f) { return "声音文件不见了: " + SoundOf(f) + "\n"; }},
        FailureCase{"SoundCutShort", job_testing::FakeTools(8).Sound(job_testing::FakeSound::kCutShort),
                    [](const JobFolder& f) { return "声音文件不完整: " + SoundOf(f) + ": the last frame is cut short"; },
                    true},
        FailureCase{"ToolMissing", job_testing::FakeTools(8),
                    [](const JobFolder& f) {
                      return "无法启动工具 mplayer.exe: 它不在 " + (f.dir / "Tools").string() + " 里, 或者不能运行\n";
                    },
                    false, [](const JobFolder& f) { fs::remove(f.dir / "Tools" / "mplayer.exe"); }},
        // A song of the user's under the sound's name, and a file under the reduced video's: refused
        // before any tool runs, and kept.
        FailureCase{"SoundNameTaken", job_testing::FakeTools(8),
                    [](const JobFolder& f) {
                      return "转换要在源文件旁边使用的文件名已经有文件了: " + SoundOf(f) + "\n请把这个文件移走或改名后再开始\n";
                    },
                    false, [](const JobFolder& f) { testing_support::WriteFileText(SoundOf(f), "the user's song"); }},
        FailureCase{"ReducedVideoNameTaken", job_testing::FakeTools(8),
                    [](const JobFolder& f) {
                      return "转换要在源文件旁边使用的文件名已经有文件了: " + f.source.string() +
                             "xrftemp.avi\n请把这个文件移走或改名后再开始\n";
                    },
                    false,
                    [](const JobFolder& f) {
                      fs::create_symlink("nowhere", f.source.string() + "xrftemp.avi");
                    }},
        FailureCase{"TargetIsAFolder", job_testing::FakeTools(8),
                    [](const JobFolder& f) {
                      return "Can't create the outputfile\n无法创建目标文件: " + f.target.string() + " (那是一个文件夹)\n";
                    },
                    false,
                    [](const JobFolder& f) {
                      fs::remove(f.target);
                      fs::create_directory(f.target);
                      testing_support::WriteFileText(f.target / "inside.txt", "the user's");
                    }}),
    [](const auto& info) { return info.param.name; });

// What a tool that ended well wants the user to know is told once the film is complete, in the
// converter's words; a notice of a kind it does not know is not told.
TEST(PipelineTest, ToolNoticesEndTheFilmAsWarnings) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"frameloom-notice: shorter 10.000 3.750",
       {"警告: 源文件可能不完整(比如没有下载完): 它的容器说有 10.000 秒, 但只能解码出 3.750 秒, 转换好的文件只有这么长\n"}},
      {"frameloom-notice: colours dolby-vision 5",
       {"警告: 颜色可能不对: 源文件是杜比视界(Dolby Vision, profile 5)视频, 没有可以换算成普通颜色的基础层\n"}},
      {"frameloom-notice: colours unknown bt470m", {"警告: 颜色可能不对: 源文件的颜色特性(bt470m)无法换算成播放器的颜色\n"}},
      {"frameloom-notice: something-new 1", {}},
      {"frameloom: not a notice", {}},
  };
  for (const auto& [line, warnings] : cases) {
    JobFolder folder(job_testing::FakeTools(8).Notice(line));
    const auto run = folder.Run();
    EXPECT_EQ(run.outcome, JobOutcome::kComplete) << line;
    EXPECT_EQ(run.messageBoxes, warnings) << line;
    EXPECT_EQ(run.events.back(), JobEvent::StageOf(Stage::kComplete)) << line;
  }
}

TEST(PipelineTest, TheToolsStandardErrorIsKeptForItsReason) {
  JobFolder folder(job_testing::FakeTools(8).Fail("0", "first line\nthe reason"));
  const auto run = folder.Run();
  ASSERT_EQ(run.messageBoxes.size(), 1u);
  EXPECT_EQ(run.messageBoxes[0], "这个文件无法作为视频读取: the reason\n");
}

// The converter's console lines, which a verbose console shows and a window drops.
TEST(PipelineTest, ConsoleLinesTellWhatTheConverterAlwaysPrinted) {
  const auto contains = [](const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  {
    JobFolder folder(job_testing::FakeTools(8).NoTrueColor({2}));
    const auto run = folder.Run();
    const std::string source = folder.source.string();
    ASSERT_GE(run.consoleLines.size(), 4u);
    EXPECT_EQ(std::vector(run.consoleLines.begin(), run.consoleLines.begin() + 4),
              (std::vector<std::string>{source, "clip.avi", source, folder.dir.path().string() + "/"}));
    EXPECT_TRUE(contains(run.consoleLines, "lack last frame compare"));
  }
  {
    JobFolder folder(job_testing::FakeTools(7));
    EXPECT_TRUE(contains(folder.Run().consoleLines, "Error: Convert frames is too small, pls check!"));
  }
  {
    JobFolder folder(job_testing::FakeTools(8).Sound(job_testing::FakeSound::kVanishes));
    EXPECT_TRUE(contains(folder.Run().consoleLines, "Can't open the mp3 file: " + SoundOf(folder)));
  }
  {
    JobFolder folder(job_testing::FakeTools(9).Refuse({4}));
    EXPECT_TRUE(contains(folder.Run().consoleLines, "file type error!"));
  }
}

std::vector<JobEvent> ToolStages() {
  return {JobEvent::StageOf(Stage::kReduceVideo), JobEvent::StageOf(Stage::kExtractSound),
          JobEvent::StageOf(Stage::kDumpFrames), JobEvent::StageOf(Stage::kCodeFrames)};
}

// The frame stage's steps: one for each frame, one for the sound, one for the header.
TEST(PipelineTest, StagesAndProgressInOrder) {
  JobFolder folder(job_testing::FakeTools(8));
  auto expected = ToolStages();
  for (std::uint64_t done = 0; done <= 8; ++done) expected.push_back(JobEvent::Progress(done, 10));
  expected.push_back(JobEvent::Progress(9, 10));  // the sound
  expected.push_back(JobEvent::Progress(10, 10));
  expected.push_back(JobEvent::StageOf(Stage::kComplete));
  EXPECT_EQ(folder.Run().events, expected);
}

TEST(PipelineTest, FailedJobIsNotAnnouncedComplete) {
  JobFolder folder(job_testing::FakeTools(0));
  auto expected = ToolStages();
  expected.push_back(JobEvent::Progress(0, 2));
  EXPECT_EQ(folder.Run().events, expected);
}

TEST(PipelineTest, ToolsReceiveTheirCommandLines) {
  JobFolder folder(job_testing::FakeTools(8));
  folder.Run();
  const auto runs = job_testing::ReadToolLog(folder.dir.path());
  ASSERT_EQ(runs.size(), 3u + 2 * 8);
  const std::string tools = (folder.dir / "Tools").string();
  const std::string source = folder.source.string();
  using Arguments = std::vector<std::string>;
  // The video's and the sound's runs side by side: in whatever order they start.
  EXPECT_EQ((std::set<Arguments>{runs[0], runs[1]}),
            (std::set<Arguments>{{tools + "/mencoder.exe", source, "-oac", "mp3lame", "-ovc", "lavc", "-vf", "scale=160:120",
                                  "-o", source + "xrftemp.avi", "-ofps", "8"},
                                 {tools + "/mencoder.exe", source, "-of", "rawaudio", "-oac", "mp3lame", "-lameopts",
                                  "cbr:br=32", "mode=3", "padding=0", "vol=9", "-ovc", "lavc", "-o", source + ".mp3"}}));
  EXPECT_EQ(runs[2], (Arguments{tools + "/mplayer.exe", source + "xrftemp.avi", "-speed", "10", "-nosound", "-vo",
                                "jpeg"}));
  // Each frame's two runs, and several frames' runs side by side: in whatever order they start.
  std::vector<Arguments> bitmapRuns(runs.begin() + 3, runs.end());
  std::vector<Arguments> expected;
  for (int frame = 1; frame <= 8; ++frame) {
    char image[32];
    std::snprintf(image, sizeof image, "./temp/%08d.jpg", frame);
    expected.push_back({tools + "/djpeg.exe", "-bmp", "-outfile", image + std::string("_24.bmp"), image});
    expected.push_back({tools + "/djpeg.exe", "-colors", "256", "-bmp", "-outfile", image + std::string(".bmp"), image});
  }
  std::sort(bitmapRuns.begin(), bitmapRuns.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(bitmapRuns, expected);
}

TEST(PipelineTest, UsersFilesBesideTheJobSurvive) {
  JobFolder folder(job_testing::FakeTools(8));
  // A "temp" of the user's own, with a picture in it, is used but neither emptied nor removed.
  fs::create_directory(folder.dir / "temp");
  testing_support::WriteFileText(folder.dir / "temp" / "holiday.jpg", "mine");
  testing_support::WriteFileText(folder.dir / "clip.avi.txt", "notes");
  EXPECT_EQ(folder.Run().outcome, JobOutcome::kComplete);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"clip.avi", "clip.avi.txt", "clip.mox", "temp",
                                                        "temp/holiday.jpg"}));
}

// Several frames' bitmaps are made at once and may come in any order; the frames are coded in
// theirs, so the file is the same as when every frame's bitmaps come in turn.
TEST(PipelineTest, FramesFinishingOutOfOrderMakeTheSameFile) {
  JobFolder inTurn(job_testing::FakeTools(9).NoTrueColor({5}));
  ASSERT_EQ(inTurn.Run().outcome, JobOutcome::kComplete);
  JobFolder outOfOrder(job_testing::FakeTools(9).NoTrueColor({5}).Slow({1, 4, 5}));
  ASSERT_EQ(outOfOrder.Run().outcome, JobOutcome::kComplete);
  EXPECT_EQ(ReadFileBytes(outOfOrder.target), ReadFileBytes(inTurn.target));
}

// Frames made at once count once in the time the job had tools running, which can't exceed the
// job's own: the front ends tell the job's time outside its tools from it.
TEST(PipelineTest, ToolTimeCountsRunsAtOnceOnce) {
  JobFolder folder(job_testing::FakeTools(9).Slow({4, 5}));
  const auto start = std::chrono::steady_clock::now();
  const auto run = folder.Run();
  const auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_EQ(run.outcome, JobOutcome::kComplete);
  EXPECT_LE(run.result.toolTimes.runNanoseconds, wall.count());
  // Frame 4's two runs, one after the other, at least.
  EXPECT_GE(run.result.toolTimes.runNanoseconds, 600'000'000);
}

TEST(PipelineTest, TwoJobsInARowMakeTheSameFile) {
  JobFolder folder(job_testing::FakeTools(9).NoTrueColor({5}));
  ASSERT_EQ(folder.Run().outcome, JobOutcome::kComplete);
  const auto first = ReadFileBytes(folder.target);
  ASSERT_EQ(folder.Run().outcome, JobOutcome::kComplete);
  EXPECT_EQ(ReadFileBytes(folder.target), first);
}

// Holds 127.0.0.1:5000 as another program would.
class PortHolder {
 public:
  PortHolder() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Only a listener holds the port against the job, not connections of earlier tests in TIME_WAIT.
    const int reuse = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    const sockaddr_in address = ProgressAddress();
    bound_ = bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 1) == 0;
  }
  ~PortHolder() { close(fd_); }
  bool bound() const { return bound_; }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

TEST(PipelineTest, PortTakenIsToldAndLeavesNothing) {
  JobFolder folder(job_testing::FakeTools(8));
  PortHolder holder;
  ASSERT_TRUE(holder.bound());
  const auto run = folder.Run();
  EXPECT_EQ(run.outcome, JobOutcome::kFailed);
  ASSERT_EQ(run.messageBoxes.size(), 1u);
  EXPECT_NE(run.messageBoxes[0].find("127.0.0.1:5000"), std::string::npos);
  EXPECT_TRUE(run.events.empty());
  EXPECT_TRUE(job_testing::ReadToolLog(folder.dir.path()).empty());
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"clip.avi"}));
}

// A complete film takes the target's place, whatever was there: the user's old film, or a symbolic
// link, which is replaced and never written through.
TEST(PipelineTest, CompleteFilmReplacesTheTarget) {
  for (const bool link : {false, true}) {
    JobFolder folder(job_testing::FakeTools(8));
    if (link) {
      fs::create_symlink("clip.avi", folder.target);
    } else {
      testing_support::WriteFileText(folder.target, "the user's old film");
    }
    ASSERT_EQ(folder.Run().outcome, JobOutcome::kComplete) << link;
    EXPECT_FALSE(fs::is_symlink(folder.target));
    EXPECT_TRUE(job_testing::ReadMoxFile(folder.target).Complete());
    EXPECT_EQ(testing_support::ReadFileText(folder.source), "not really a video");
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"clip.avi", "clip.mox"}));
  }
}

// Something in the target's way by the time the film is complete: the film can't take its place, and
// what is in the way stays.
TEST(PipelineTest, FilmThatCantTakeTheTargetsPlaceIsToldAndRemoved) {
  JobFolder folder(job_testing::FakeTools(8));
  const auto run = folder.Run([&](Stage stage, JobRunner&) {
    if (stage == Stage::kCodeFrames) fs::create_directory(folder.target);
  });
  EXPECT_EQ(run.outcome, JobOutcome::kFailed);
  ASSERT_EQ(run.messageBoxes.size(), 1u);
  EXPECT_EQ(run.messageBoxes[0], "无法把转换好的文件放到 " + folder.target.string() + ": 那是一个文件夹\n");
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"clip.avi", "clip.mox"}));
  EXPECT_TRUE(fs::is_directory(folder.target));
}

// The finished file is read back before it takes the target's place: one that the program's own
// reader refuses (here its records cut away under the job, as a failing disk might lose them) is
// told and never replaces the user's film.
TEST(PipelineTest, FilmThatDoesNotReadBackIsNotPutInPlace) {
  JobFolder folder(job_testing::FakeTools(8));
  testing_support::WriteFileText(folder.target, "the user's old film");
  const auto run = folder.Run({}, [&](const JobEvent& progress, JobRunner&) {
    if (progress.done != 9) return;  // the sound is in
    for (const auto& entry : fs::directory_iterator(folder.dir.path())) {
      if (entry.path().extension() == ".part") fs::resize_file(entry.path(), 100);
    }
  });
  EXPECT_EQ(run.outcome, JobOutcome::kFailed);
  ASSERT_EQ(run.messageBoxes.size(), 1u);
  EXPECT_TRUE(run.messageBoxes[0].starts_with("转换好的文件读回来检查时有错, 没有放到 " + folder.target.string() + ": frame 1 "))
      << run.messageBoxes[0];
  EXPECT_EQ(testing_support::ReadFileText(folder.target), "the user's old film");
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"clip.avi", "clip.mox"}));
}

// A target that was to be kept and that appears while the film is converted: the new film makes way,
// the job ends as skipped, and nothing of it is left.
TEST(PipelineTest, TargetThatAppearsMeanwhileIsKept) {
  JobFolder folder(job_testing::FakeTools(8));
  JobRequest request = job_testing::Request(folder.dir.path(), folder.target.string(), folder.source.string());
  request.replace = ReplacePolicy::kKeepExisting;
  const auto run = job_testing::RunJob(request, [&](Stage stage, JobRunner&) {
    if (stage == Stage::kCodeFrames) testing_support::WriteFileText(folder.target, "the user's film, made meanwhile");
  });
  EXPECT_EQ(run.outcome, JobOutcome::kSkipped);
  EXPECT_EQ(run.messageBoxes, (std::vector<std::string>{"转换期间目标文件 " + folder.target.string() + " 出现了, 保留它, 没有替换\n"}));
  EXPECT_EQ(testing_support::ReadFileText(folder.target), "the user's film, made meanwhile");
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"clip.avi", "clip.mox"}));
}

// The tools start by their exact paths, whatever the folder's name: a program at any prefix of it
// that ends before a space never runs.
TEST(PipelineTest, ToolsRunByTheirExactPathsOnly) {
  TempDir dir;
  const fs::path programs = dir / "opt" / "my tools" / "more tools";
  fs::create_directories(programs);
  job_testing::WriteFakeTools(programs, job_testing::FakeTools(8));
  for (const fs::path& decoy : {dir / "opt" / "my", dir / "opt" / "my tools" / "more"}) {
    testing_support::WriteFileText(decoy, "#!/bin/sh\necho ran >> '" + (dir / "decoy-ran").string() + "'\n");
    fs::permissions(decoy, fs::perms::owner_all);
  }
  testing_support::WriteFileText(dir / "clip.avi", "video");
  const auto run = job_testing::RunJob(programs, (dir / "clip.mox").string(), (dir / "clip.avi").string());
  EXPECT_EQ(run.outcome, JobOutcome::kComplete) << (run.messageBoxes.empty() ? "" : run.messageBoxes[0]);
  EXPECT_FALSE(fs::exists(dir / "decoy-ran"));
  EXPECT_EQ(job_testing::ReadToolLog(programs).size(), 3u + 2 * 8);
}

// Two conversions in one folder would share its "temp": the second is refused while the first runs,
// in this process or another.
TEST(PipelineTest, BusyWorkFolderIsRefused) {
  JobFolder folder(job_testing::FakeTools(8));
  const int held = open(folder.dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const auto run = folder.Run();
  close(held);
  EXPECT_EQ(run.outcome, JobOutcome::kFailed);
  ASSERT_EQ(run.messageBoxes.size(), 1u);
  EXPECT_EQ(run.messageBoxes[0], "另一个转换正在使用文件夹 " + folder.dir.path().string() + ", 请等它结束后再开始\n");
  EXPECT_TRUE(job_testing::ReadToolLog(folder.dir.path()).empty());
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"clip.avi"}));
  // Once it is free, the next job runs.
  EXPECT_EQ(folder.Run().outcome, JobOutcome::kComplete);
}

}  // namespace
