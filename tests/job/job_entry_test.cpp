// The checks before a job creates anything, and the type checks and texts the front ends share.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "support/fake_tools.h"
#include "job/file_types.h"
#include "job/tool_commands.h"
#include "support/job_harness.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

struct RefusalCase {
  const char* name;
  std::string target;  // relative to the job folder
  std::string source;
  std::string message;  // empty: compare only that some message was shown
  friend void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }
};

class RefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, RefusedBeforeAnythingIsCreated) {
  const RefusalCase& c = GetParam();
  TempDir dir;
  job_testing::WriteFakeTools(dir.path(), {});
  testing_support::WriteFileText(dir / "clip.avi", "video");
  testing_support::WriteFileText(dir / "old.mox", "the user's old file");
  fs::create_directory(dir / "dotted.folder");
  fs::create_directory(dir / "folder.mp4");
  fs::create_symlink("loop.avi", dir / "loop.avi");
  ASSERT_EQ(mkfifo((dir / "fifo.mp4").c_str(), 0600), 0);
  testing_support::WriteFileText(dir / (std::string(250, 'n') + ".avi"), "video");
  const auto run = job_testing::RunJob(dir.path(), c.target.empty() ? "" : (dir / c.target).string(),
                                       c.source.empty() ? "" : (dir / c.source).string());
  EXPECT_EQ(run.outcome, JobOutcome::kFailed);
  ASSERT_EQ(run.messageBoxes.size(), 1u);
  if (!c.message.empty()) {
    std::string expected = c.message;
    // "{dir}" stands for the job's folder.
    for (std::size_t at; (at = expected.find("{dir}")) != std::string::npos;) expected.replace(at, 5, dir.path().string());
    EXPECT_EQ(run.messageBoxes[0], expected);
  }
  EXPECT_TRUE(run.events.empty());
  EXPECT_TRUE(job_testing::ReadToolLog(dir.path()).empty());
  EXPECT_EQ(testing_support::ReadFileText(dir / "old.mox"), "the user's old file");
  EXPECT_FALSE(fs::exists(dir / "new.mox"));
}

const std::string kNoDot = "输入文件格式不对, 请输入想要编辑的文件名如:XXX.avi等\n";
const std::string kMissing = "输入文件不存在, 请输入想要编辑的文件名如:XXX.avi\n";

INSTANTIATE_TEST_SUITE_P(
    Checks, RefusalTest,
    testing::Values(
        // The temporary folder's path has no dot, nor has the file name.
        RefusalCase{"SourceWithoutDot", "old.mox", "clip", kNoDot},
        RefusalCase{"DotOnlyInFolderNameStillNeedsTheFile", "old.mox", "dotted.folder/clip", kMissing},
        RefusalCase{"MissingSource", "old.mox", "absent.avi", kMissing},
        // There, but not to be read: told apart from a missing file.
        RefusalCase{"SourceCantBeRead", "old.mox", "loop.avi", "输入文件存在, 但无法读取: {dir}/loop.avi (符号链接太多)\n"},
        RefusalCase{"TargetFolderMissing", "no-folder/new.mox", "clip.avi",
                    "Can't create the outputfile\n无法创建目标文件: {dir}/no-folder/new.mox (目标文件夹不存在)\n"},
        RefusalCase{"TooLongTarget", std::string(PATH_MAX, 'x') + ".mox", "clip.avi", ""},
        // Nothing reads from a pipe or waits for one, so nothing can hold a cancel.
        RefusalCase{"SourceIsAPipe", "old.mox", "fifo.mp4",
                    "输入文件不是普通文件(可能是管道、设备或套接字), 无法转换: {dir}/fifo.mp4\n"},
        RefusalCase{"SourceIsAFolder", "old.mox", "folder.mp4",
                    "输入文件不是普通文件(可能是管道、设备或套接字), 无法转换: {dir}/folder.mp4\n"},
        // The reduced video's name beside a 254-byte source name is more than the file system takes.
        RefusalCase{"IntermediateNameTooLong", "old.mox", std::string(250, 'n') + ".avi",
                    "文件名太长: 转换要在 {dir} 里建立的文件 " + std::string(250, 'n') +
                        ".avixrftemp.avi 有 265 字节, 那里的文件系统最多允许 255 字节, 请把源文件或目标文件改成短一些的名字\n"}),
    [](const auto& info) { return info.param.name; });

// A path is handed to the tools as it is: quotes, tabs and line ends in it are no concern of theirs.
TEST(JobEntryTest, PathsWithQuotesTabsAndLineEndsConvert) {
  for (const std::string name : {"a\"b", "a\tb", "a\nb"}) {
    TempDir dir;
    job_testing::WriteFakeTools(dir.path(), job_testing::FakeTools(8));
    testing_support::WriteFileText(dir / (name + ".avi"), "video");
    const auto run = job_testing::RunJob(dir.path(), (dir / (name + ".mox")).string(), (dir / (name + ".avi")).string());
    EXPECT_EQ(run.outcome, JobOutcome::kComplete) << name;
    EXPECT_TRUE(fs::exists(dir / (name + ".mox"))) << name;
    EXPECT_TRUE(run.messageBoxes.empty()) << name;
  }
}

// Everything of the user's in the way of the names the job makes is named in one message, and kept.
TEST(JobEntryTest, EverythingInTheWayIsNamedAtOnce) {
  TempDir dir;
  job_testing::WriteFakeTools(dir.path(), {});
  testing_support::WriteFileText(dir / "clip.avi", "video");
  testing_support::WriteFileText(dir / "clip.avi.mp3", "the user's song");
  testing_support::WriteFileText(dir / "clip.avixrftemp.avi", "the user's video");
  fs::create_directory(dir / "temp");
  testing_support::WriteFileText(dir / "temp" / "00000001.jpg", "the user's picture");
  const auto before = testing_support::FolderContents(dir.path());
  const auto run = job_testing::RunJob(dir.path(), (dir / "new.mox").string(), (dir / "clip.avi").string());
  EXPECT_EQ(run.outcome, JobOutcome::kFailed);
  const std::string source = (dir / "clip.avi").string();
  EXPECT_EQ(run.messageBoxes,
            (std::vector<std::string>{"转换要在源文件旁边使用的文件名已经有文件了: " + source + "xrftemp.avi\n请把这个文件移走或改名后再开始\n"
                                      "转换要在源文件旁边使用的文件名已经有文件了: " + source + ".mp3\n请把这个文件移走或改名后再开始\n"
                                      "文件夹 " + (dir / "temp").string() + " 里有帧文件名字的文件, 但不是这次转换做的: "
                                      "00000001.jpg\n转换会覆盖它们, 请先把它们移走再开始\n"}));
  EXPECT_TRUE(job_testing::ReadToolLog(dir.path()).empty());
  auto after = testing_support::FolderContents(dir.path());
  after.erase("tool-log");
  EXPECT_EQ(after, before);
}

// A "temp" that is a file is told before any tool runs, not once the frame tool fails on it.
TEST(JobEntryTest, TempThatIsAFileIsRefusedFirst) {
  TempDir dir;
  job_testing::WriteFakeTools(dir.path(), {});
  testing_support::WriteFileText(dir / "clip.avi", "video");
  testing_support::WriteFileText(dir / "temp", "the user's notes");
  const auto run = job_testing::RunJob(dir.path(), (dir / "new.mox").string(), (dir / "clip.avi").string());
  EXPECT_EQ(run.messageBoxes, (std::vector<std::string>{"转换要在 " + (dir / "temp").string() +
                                                         " 里放帧文件, 但那里有一个同名的文件, 请把它移走或改名后再开始\n"}));
  EXPECT_TRUE(job_testing::ReadToolLog(dir.path()).empty());
  EXPECT_EQ(testing_support::ReadFileText(dir / "temp"), "the user's notes");
}

TEST(JobEntryTest, LeftoverFrameFilesInTempAreNamedAndKept) {
  for (const char* leftover : {"00000001.jpg", "00000003.jpg.bmp", "00000002.jpg_24.bmp"}) {
    TempDir dir;
    job_testing::WriteFakeTools(dir.path(), {});
    testing_support::WriteFileText(dir / "clip.avi", "video");
    fs::create_directory(dir / "temp");
    testing_support::WriteFileText(dir / "temp" / leftover, "earlier job");
    const auto run = job_testing::RunJob(dir.path(), (dir / "new.mox").string(), (dir / "clip.avi").string());
    ASSERT_EQ(run.messageBoxes.size(), 1u) << leftover;
    EXPECT_EQ(run.messageBoxes[0], "文件夹 " + (dir / "temp").string() + " 里有帧文件名字的文件, 但不是这次转换做的: " +
                                       leftover + "\n转换会覆盖它们, 请先把它们移走再开始\n");
    EXPECT_TRUE(fs::exists(dir / "temp" / leftover));
    EXPECT_FALSE(fs::exists(dir / "new.mox"));
  }
}

// ---- the space a film needs -------------------------------------------------------------------

// A film of two pictures whose container claims 2 000 000 000 seconds: the job's files would need
// hundreds of terabytes.
void MakeEndlessFilm(const fs::path& file) {
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i color=s=16x16:r=1/1000000000 "
                              "-frames:v 2 -c:v mjpeg '" + file.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A folder on /dev/shm, a file system of its own beside the temporary folder's.
class RamFolder {
 public:
  RamFolder() {
    std::string pattern = "/dev/shm/frameloom-test-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~RamFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

dev_t DeviceOf(const fs::path& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_dev;
}

// The folders each refusal line names, and that each names a need larger than what is free there.
std::vector<std::string> FoldersLackingSpace(const std::string& message) {
  static const std::regex kLine(
      "磁盘空间不足: 转换这个视频要在 (.+) 里暂时使用约 ([0-9.]+) (GB|MB), 但那里只剩 ([0-9.]+) (GB|MB), "
      "请先腾出空间再开始");
  const auto bytes = [](const std::string& number, const std::string& unit) {
    return std::stod(number) * (unit == "GB" ? 1e9 : 1e6);
  };
  std::vector<std::string> folders;
  std::istringstream lines(message);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, kLine)) {
      ADD_FAILURE() << "not a refusal for lack of space: " << line;
      continue;
    }
    EXPECT_GT(bytes(match[2], match[3]), bytes(match[4], match[5])) << line;
    folders.push_back(match[1]);
  }
  return folders;
}

struct SpaceCase {
  const char* name;
  bool workFolderBesideSource;  // else a folder of its own
  bool ownFileSystem;           // the source on another file system than the work folder
  friend void PrintTo(const SpaceCase& c, std::ostream* out) { *out << c.name; }
};

class SpaceTest : public testing::TestWithParam<SpaceCase> {};

// Refused at once, before any tool runs, naming the folders whose file system lacks the room; what
// the job claimed meanwhile is gone.
TEST_P(SpaceTest, FilmWhoseFilesCannotFitIsRefusedBeforeAnyToolRuns) {
  const SpaceCase& c = GetParam();
  TempDir dir;
  RamFolder ram;
  if (c.ownFileSystem && (ram.path().empty() || DeviceOf(ram.path()) == DeviceOf(dir.path()))) {
    GTEST_SKIP() << "no file system of its own at /dev/shm";
  }
  const fs::path sourceFolder = c.ownFileSystem ? ram.path() : dir.path() / "films";
  const fs::path workFolder = c.workFolderBesideSource ? sourceFolder : dir.path() / "player";
  fs::create_directories(sourceFolder);
  fs::create_directories(workFolder);
  job_testing::WriteFakeTools(dir.path(), {});
  ASSERT_NO_FATAL_FAILURE(MakeEndlessFilm(sourceFolder / "film.avi"));
  testing_support::WriteFileText(workFolder / "film.mox", "the user's old film");
  const auto sourceBefore = testing_support::FolderContents(sourceFolder);
  const auto workBefore = testing_support::FolderContents(workFolder);

  const auto run = job_testing::RunJob(dir.path(), (workFolder / "film.mox").string(),
                                       (sourceFolder / "film.avi").string());
  EXPECT_EQ(run.outcome, JobOutcome::kFailed);
  ASSERT_EQ(run.messageBoxes.size(), 1u);
  const std::vector<std::string> expected =
      c.workFolderBesideSource ? std::vector<std::string>{sourceFolder.string()}
      : c.ownFileSystem        ? std::vector<std::string>{sourceFolder.string(), workFolder.string()}
                               : std::vector<std::string>{sourceFolder.string() + " 和 " + workFolder.string()};
  EXPECT_EQ(FoldersLackingSpace(run.messageBoxes[0]), expected) << run.messageBoxes[0];
  EXPECT_TRUE(run.events.empty());
  EXPECT_TRUE(job_testing::ReadToolLog(dir.path()).empty());
  EXPECT_EQ(testing_support::FolderContents(sourceFolder), sourceBefore);
  EXPECT_EQ(testing_support::FolderContents(workFolder), workBefore);
}

INSTANTIATE_TEST_SUITE_P(Folders, SpaceTest,
                         testing::Values(SpaceCase{"OneFolder", true, false}, SpaceCase{"TwoFoldersOnOneDisk", false, false},
                                         SpaceCase{"TwoFileSystems", false, true}),
                         [](const auto& info) { return info.param.name; });

struct TypeCase {
  const char* path;
  bool source;
  bool target;
  const char* suffix;
};

TEST(FileTypesTest, LastFourCharactersLowerCased) {
  const TypeCase cases[] = {
      {"/v/CLIP.AVI", true, false, ".avi"},  {"/v/a.mov", true, false, ".mov"},
      {"/v/a.Mp4", true, false, ".mp4"},     {"/v/a.asf", true, false, ".asf"},
      {"/v/a.wmv", true, false, ".wmv"},     {"/v/a.3GP", true, false, ".3gp"},
      {"/v/movie.mpeg", false, false, "mpeg"}, {"/v/clip.avi.txt", false, false, ".txt"},
      {"avi", false, false, "avi"},          {"", false, false, ""},
      {"/v/clip.MOX", false, true, ".mox"},  {"/v/clip.mox.bak", false, false, ".bak"},
      // Four characters, not four bytes.
      {"/v/片段.影片", false, false, "段.影片"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSupportedSourceType(c.path), c.source) << c.path;
    EXPECT_EQ(IsSupportedTargetType(c.path), c.target) << c.path;
    EXPECT_EQ(FileTypeSuffix(c.path), c.suffix) << c.path;
  }
}

// Each tool is given its arguments as they are, a path with quotes, tabs and line ends included, and
// its command line is shown as it has always been written.
TEST(ToolCommandsTest, ArgumentsAndWrittenLines) {
  const std::string tools = "/opt/my tools/Tools";
  const std::string source = "/v/a \"b\"\tc\n.avi";
  struct Case {
    ToolCommand built;
    std::vector<std::string> arguments;
    std::string line;
  };
  const Case cases[] = {
      {ReduceVideoCommand(tools, source),
       {source, "-oac", "mp3lame", "-ovc", "lavc", "-vf", "scale=160:120", "-o", source + "xrftemp.avi", "-ofps", "8"},
       "/opt/my tools/Tools/mencoder.exe\t\"" + source + "\" -oac mp3lame -ovc lavc -vf scale=160:120 -o \"" + source +
           "xrftemp.avi\" -ofps 8"},
      {ExtractSoundCommand(tools, source),
       {source, "-of", "rawaudio", "-oac", "mp3lame", "-lameopts", "cbr:br=32", "mode=3", "padding=0", "vol=9", "-ovc",
        "lavc", "-o", source + ".mp3"},
       "/opt/my tools/Tools/mencoder.exe\t\"" + source + "\" -of rawaudio -oac mp3lame -lameopts cbr:br=32 mode=3 "
       "padding=0 vol=9 -ovc lavc -o \"" + source + ".mp3\""},
      {DumpFramesCommand(tools, source),
       {source + "xrftemp.avi", "-speed", "10", "-nosound", "-vo", "jpeg"},
       "/opt/my tools/Tools/mplayer.exe\t\"" + source + "xrftemp.avi\" -speed 10 -nosound -vo jpeg "},
      {PaletteBitmapCommand(tools, 12),
       {"-colors", "256", "-bmp", "-outfile", "./temp/00000012.jpg.bmp", "./temp/00000012.jpg"},
       "/opt/my tools/Tools/djpeg.exe -colors 256 -bmp -outfile ./temp/00000012.jpg.bmp  ./temp/00000012.jpg"},
      {TrueColorBitmapCommand(tools, 1),
       {"-bmp", "-outfile", "./temp/00000001.jpg_24.bmp", "./temp/00000001.jpg"},
       "/opt/my tools/Tools/djpeg.exe -bmp -outfile ./temp/00000001.jpg_24.bmp  ./temp/00000001.jpg"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.built.arguments, c.arguments);
    EXPECT_EQ(c.built.line, c.line);
    // The program is the tool's exact path, spaces and all, as the line begins.
    EXPECT_TRUE(c.built.program.starts_with(tools + "/") && c.line.starts_with(c.built.program)) << c.built.program;
  }
}

}  // namespace
