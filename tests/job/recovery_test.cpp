// What a job removes, whatever it finds in its folders: a record of an interrupted job is believed
// only when it can be nobody's but the user's, it names nothing but the job's own names, and "temp" is
// worked in through the folder the job made, never through a link put in its place. And a job that
// can no longer hear its tools, or whose threads fail, ends with a message instead of waiting.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "job/ordered_work.h"
#include "job/tool_commands.h"
#include "platform/file_identity.h"
#include "protocol/progress_protocol.h"
#include "support/fake_tools.h"
#include "support/job_harness.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FolderContents;
using testing_support::ReadFileText;
using testing_support::TempDir;
using testing_support::WriteFileText;

// A record line as the job's first version wrote them: what a record by anyone else could say of a
// file, with the identity that `stat` shows everyone.
std::string ClaimLine(const std::string& kind, const fs::path& file, const std::string& as) {
  const std::optional<EntryFacts> facts = EntryFactsAt(AT_FDCWD, file.c_str());
  return kind + " " + std::to_string(facts->identity.device) + " " + std::to_string(facts->identity.inode) + " " + as;
}

// A job folder with the user's film beside the source and a record prepared by each case.
struct RecordCase {
  const char* name;
  // Prepares the record in the folder; the user's film is `wedding.mp4` there.
  std::function<void(const fs::path& folder)> prepare;
  JobOutcome outcome;
  std::string message;  // the first thing the user is told; "{dir}" stands for the folder
  bool recordStays;     // the record is there afterwards, as it was
  friend void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }
};

class RecordTest : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordTest, RemovesNothingButTheJobsOwnNames) {
  const RecordCase& c = GetParam();
  TempDir dir;
  job_testing::WriteFakeTools(dir.path(), job_testing::FakeTools(8));
  WriteFileText(dir / "clip.avi", "video");
  WriteFileText(dir / "wedding.mp4", "the user's film");
  c.prepare(dir.path());
  const auto before = FolderContents(dir.path());
  // A relative name would be taken against the folder the program runs in.
  const testing_support::ScopedCurrentDirectory inTheFolder(dir.path());
  const auto run = job_testing::RunJob(dir.path(), (dir / "clip.mox").string(), (dir / "clip.avi").string());
  EXPECT_EQ(run.outcome, c.outcome);
  if (c.message.empty()) {
    EXPECT_TRUE(run.messageBoxes.empty()) << run.messageBoxes.front();
  } else {
    std::string expected = c.message;
    for (std::size_t at; (at = expected.find("{dir}")) != std::string::npos;) expected.replace(at, 5, dir.path().string());
    ASSERT_FALSE(run.messageBoxes.empty());
    EXPECT_EQ(run.messageBoxes[0].substr(0, expected.size()), expected);
  }
  // Everything of the user's is as it was; the record too, where it is not the user's own.
  const auto after = FolderContents(dir.path());
  for (const auto& [name, contents] : before) {
    if (name == ".frameloom-job" && !c.recordStays) continue;
    EXPECT_TRUE(after.contains(name) && after.at(name) == contents) << name;
  }
  EXPECT_EQ(after.contains(".frameloom-job"), c.recordStays);
  // No record of this job's own is left under any name.
  for (const auto& [name, contents] : after) EXPECT_TRUE(name == ".frameloom-job" || !name.starts_with(".frameloom-job")) << name;
  EXPECT_EQ(after.contains("clip.mox"), c.outcome == JobOutcome::kComplete);
}

void WriteRecord(const fs::path& folder, const std::string& lines) {
  WriteFileText(folder / ".frameloom-job", "frameloom-job 1\n" + lines);
}

INSTANTIATE_TEST_SUITE_P(
    Records, RecordTest,
    testing::Values(
        // The user's own record, yet naming a film of theirs by its very identity: no job makes that
        // name, so the line is ignored and told, and the film stays.
        RecordCase{"NamesNoIntermediate",
                   [](const fs::path& folder) {
                     WriteRecord(folder, ClaimLine("intermediate", folder / "wedding.mp4", (folder / "wedding.mp4").string()) + "\n");
                   },
                   JobOutcome::kComplete, "转换记录里有不是转换所做文件的内容, 已忽略: intermediate ", false},
        // A name relative to wherever the program runs.
        RecordCase{"RelativePath",
                   [](const fs::path& folder) {
                     WriteRecord(folder, ClaimLine("intermediate", folder / "wedding.mp4", "wedding.mp4") + "\n");
                   },
                   JobOutcome::kComplete, "转换记录里有不是转换所做文件的内容, 已忽略: intermediate ", false},
        // An "unfinished output" elsewhere than in the work folder.
        RecordCase{"OutputOfAnotherFolder",
                   [](const fs::path& folder) {
                     fs::create_directory(folder / "other");
                     const fs::path film = folder / "other" / "x.mox.abcdef.part";
                     WriteFileText(film, "the user's other film");
                     WriteRecord(folder, ClaimLine("output", film, film.string()) + "\n");
                   },
                   JobOutcome::kComplete, "转换记录里有不是转换所做文件的内容, 已忽略: output ", false},
        // A record that is a second name of the user's film: neither believed nor written through.
        RecordCase{"HardLinkToTheUsersFilm",
                   [](const fs::path& folder) { fs::create_hard_link(folder / "wedding.mp4", folder / ".frameloom-job"); },
                   JobOutcome::kComplete,
                   "转换记录不是你的转换留下的(属于别的用户、有别的名字或无法读取), 没有使用也没有改动: {dir}/.frameloom-job\n", true},
        // Only a heading: nothing to clear, and nothing said of clearing.
        RecordCase{"NothingToClear", [](const fs::path& folder) { WriteRecord(folder, ""); }, JobOutcome::kComplete, "", false},
        // Something other than a file at the record's name is in the way, and named; nothing waits on a
        // FIFO, nothing is written through a link.
        RecordCase{"Fifo", [](const fs::path& folder) { mkfifo((folder / ".frameloom-job").c_str(), 0600); },
                   JobOutcome::kFailed,
                   "转换要在工作文件夹里写转换记录 {dir}/.frameloom-job, 但那里有一个不是普通文件的东西, 请把它移走后再开始\n", true},
        RecordCase{"LinkToTheUsersFilm",
                   [](const fs::path& folder) { fs::create_symlink(folder / "wedding.mp4", folder / ".frameloom-job"); },
                   JobOutcome::kFailed,
                   "转换要在工作文件夹里写转换记录 {dir}/.frameloom-job, 但那里有一个不是普通文件的东西, 请把它移走后再开始\n", true}),
    [](const auto& info) { return info.param.name; });

// A record naming another user's file is believed by nobody but that user: the file, the record and
// the conversion all go on as if it were not there.
TEST(RecordOfAnotherUserTest, IsLeftAloneAndToldInOneLine) {
  if (geteuid() != 0) GTEST_SKIP() << "making a record of another user's takes root";
  TempDir dir;
  job_testing::WriteFakeTools(dir.path(), job_testing::FakeTools(8));
  WriteFileText(dir / "clip.avi", "video");
  WriteFileText(dir / "wedding.mp4", "the user's film");
  WriteFileText(dir / ".frameloom-job", "frameloom-job 1\n" +
                                            ClaimLine("intermediate", dir / "wedding.mp4", (dir / "clip.avi.mp3").string()) + "\n");
  ASSERT_EQ(chown((dir / ".frameloom-job").c_str(), 4242, 4242), 0);
  const std::string record = ReadFileText(dir / ".frameloom-job");
  const auto run = job_testing::RunJob(dir.path(), (dir / "clip.mox").string(), (dir / "clip.avi").string());
  EXPECT_EQ(run.outcome, JobOutcome::kComplete);
  EXPECT_EQ(run.messageBoxes, (std::vector<std::string>{"转换记录不是你的转换留下的(属于别的用户、有别的名字或无法读取), 没有使用也没有改动: " +
                                                         (dir / ".frameloom-job").string() + "\n"}));
  EXPECT_EQ(ReadFileText(dir / "wedding.mp4"), "the user's film");
  EXPECT_EQ(ReadFileText(dir / ".frameloom-job"), record);
}

// Frame-named files of the user's in the folder that "temp" is swapped for, by a link, while the job
// codes its frames: the job stops, and removes nothing there and makes nothing there.
TEST(FrameFolderTest, SwappedForALinkStopsTheJobAndTouchesNothingBehindIt) {
  TempDir dir;
  job_testing::WriteFakeTools(dir.path(), job_testing::FakeTools(8));
  WriteFileText(dir / "clip.avi", "video");
  fs::create_directory(dir / "stills");
  for (const char* name : {"00000001.jpg", "00000002.jpg", "00000001.jpg.bmp"}) WriteFileText(dir / "stills" / name, "mine");
  const auto stills = FolderContents(dir / "stills");
  const auto run = job_testing::RunJob(dir.path(), (dir / "clip.mox").string(), (dir / "clip.avi").string(),
                                       [&](Stage stage, JobRunner&) {
                                         if (stage != Stage::kCodeFrames) return;
                                         fs::rename(dir / "temp", dir / "moved");
                                         fs::create_directory_symlink(dir / "stills", dir / "temp");
                                       });
  EXPECT_EQ(run.outcome, JobOutcome::kFailed);
  EXPECT_EQ(run.messageBoxes, (std::vector<std::string>{"转换期间放帧文件的文件夹 " + (dir / "temp").string() +
                                                         " 被换成了别的东西, 转换停止了, 没有动那里的文件\n"}));
  EXPECT_EQ(FolderContents(dir / "stills"), stills);
  // The job's own frame files went with the folder it made, wherever it is now.
  EXPECT_TRUE(fs::is_empty(dir / "moved"));
}

// The progress socket that fails under a running stage ends the job at once, its tool killed and its
// files gone, rather than leaving it to wait for reports.
TEST(ListenerFailureTest, EndsTheJobAtOnce) {
  TempDir dir;
  job_testing::WriteFakeTools(dir.path(), job_testing::FakeTools(8).Stall("1"));
  WriteFileText(dir / "clip.avi", "video");
  const auto before = FolderContents(dir.path());
  const auto run = job_testing::RunJob(dir.path(), (dir / "clip.mox").string(), (dir / "clip.avi").string(),
                                       [&](Stage stage, JobRunner&) {
                                         if (stage != Stage::kExtractSound) return;
                                         // This process's own socket listening on the progress port.
                                         for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
                                           const int fd = std::stoi(entry.path().filename());
                                           sockaddr_in address{};
                                           socklen_t size = sizeof address;
                                           int listening = 0;
                                           socklen_t flagSize = sizeof listening;
                                           if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
                                               address.sin_port == ProgressAddress().sin_port &&
                                               getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagSize) == 0 &&
                                               listening != 0) {
                                             shutdown(fd, SHUT_RDWR);
                                           }
                                         }
                                       });
  EXPECT_EQ(run.outcome, JobOutcome::kFailed);
  EXPECT_EQ(run.messageBoxes, (std::vector<std::string>{"无法再接收工具的进度报告(进度端口出错), 转换停止了, 请重新再试\n"}));
  // The stand-in tools' own files aside.
  const auto jobsOwn = [](std::map<std::string, std::string> contents) {
    std::erase_if(contents, [](const auto& entry) { return entry.first.starts_with("Tools") || entry.first == "tool-log"; });
    return contents;
  };
  EXPECT_EQ(jobsOwn(FolderContents(dir.path())), jobsOwn(before));
}

// What a frame maker's work throws reaches the coder with that frame, never std::terminate.
TEST(OrderedWorkTest, WhatAnItemThrowsIsThrownWhereItIsTaken) {
  OrderedWork<int> work(2, 2, [](int item) {
    if (item == 3) throw std::runtime_error("no memory for item 3");
    return item * 10;
  });
  work.SetCount(4);
  EXPECT_EQ(work.Take(1), 10);
  EXPECT_EQ(work.Take(2), 20);
  EXPECT_THROW(work.Take(3), std::runtime_error);
  EXPECT_EQ(work.Take(4), 40);
  EXPECT_EQ(work.Take(5), std::nullopt);
}

}  // namespace
