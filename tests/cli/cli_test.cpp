// frameloom-cli as a user runs it: its usage errors, help and version, and conversions with
// stand-in tools that succeed and fail.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "container/mox_reader.h"
#include "platform/unique_fd.h"
#include "support/batch_cases.h"
#include "support/fake_tools.h"
#include "support/test_support.h"
#include "texts/reader_text.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileText;
using testing_support::TempDir;

TEST(CliTest, UsageErrorsExitWithTwo) {
  TempDir dir;
  testing_support::WriteFileText(dir / "a.avi", "video");
  const std::pair<std::string, std::string> cases[] = {
      {"", "no command given"},
      {"bogus", "unknown command bogus"},
      {"convert", "convert needs one SOURCE and one TARGET"},
      {"convert a.avi", "convert needs one SOURCE and one TARGET"},
      {"convert a.avi b.mox c.mox", "convert needs one SOURCE and one TARGET"},
      {"convert --frobnicate a.avi b.mox", "unknown option --frobnicate"},
      {"convert a.avi b.mox --tools", "--tools needs a folder"},
      {"convert --tools /opt/frameloom/bin a.avi b.mox", "--tools must name a folder called Tools"},
      {"convert a.mpeg b.mox", "mpeg is not a supported file type; choose a single file of a supported type\n"},
      {"convert a.avi b.mox.bak", "The type of the file to save is wrong: it can only be mox"},
      {"convert --overwrite a.avi b.mox", "--overwrite goes with --output-dir"},
      {"convert a.avi --output-dir", "--output-dir needs a folder"},
      {"convert --output-dir .", "convert --output-dir needs at least one SOURCE"},
      {"convert --output-dir nowhere a.avi", "frameloom-cli: --output-dir nowhere is no folder"},
      {"convert --output-dir a.avi a.avi", "frameloom-cli: --output-dir a.avi is no folder"},
  };
  for (const auto& [arguments, message] : cases) {
    const auto run = RunCli(dir.path(), arguments);
    EXPECT_EQ(run.status, 2) << arguments;
    EXPECT_NE(run.err.find(message), std::string::npos) << arguments << ": " << run.err;
    EXPECT_EQ(run.out, "") << arguments;
  }
  EXPECT_FALSE(fs::exists(dir / "b.mox"));
}

TEST(CliTest, HelpAndVersion) {
  TempDir dir;
  const auto help = RunCli(dir.path(), "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: frameloom-cli convert [--tools DIR] [--verbose] [--] SOURCE TARGET\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("Exit status"), std::string::npos);
  // Each command tells its own usage and help, and that is no usage error.
  const std::pair<const char*, const char*> commands[] = {
      {"convert --help", "Usage: frameloom-cli convert "},
      {"inspect --help", "Usage: frameloom-cli inspect [--json] FILE.mox\n"},
      {"decode -h", "Usage: frameloom-cli decode "}};
  for (const auto& [arguments, usage] : commands) {
    const auto command = RunCli(dir.path(), arguments);
    EXPECT_EQ(command.status, 0) << arguments;
    EXPECT_EQ(command.out.rfind(usage, 0), 0u) << arguments << ": " << command.out;
    EXPECT_NE(command.out.find("Exit status"), std::string::npos) << arguments;
    EXPECT_EQ(command.err, "") << arguments;
  }
  const auto version = RunCli(dir.path(), "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "1.0.0.1\n");
}

// A source folder and a separate target folder, the tools in a third.
struct CliFolder {
  TempDir dir;
  explicit CliFolder(const job_testing::FakeToolsOptions& options) {
    job_testing::WriteFakeTools(dir.path(), options);
    fs::create_directory(dir / "films");
    fs::create_directory(dir / "player");
    testing_support::WriteFileText(dir / "films" / "clip.avi", "video");
  }
  CliRun Convert() { return RunCli(dir.path(), "convert --tools '" + (dir / "Tools").string() + "' films/clip.avi player/clip.mox"); }
};

TEST(CliTest, ConversionPrintsEachStageAndExitsWithZero) {
  CliFolder folder(job_testing::FakeTools(8));
  const auto run = folder.Convert();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "1. Make avi...\n2. Make MP3...\n3. Make jpeg...\n4. Make mox...\n5. Make complete\n");
  // Standard error is no terminal here: the progress is a line at each quarter of a stage, with the
  // stage's name, only ever forward, and the frame stage ends full.
  EXPECT_EQ(run.err, "4. Make mox... 30%\n4. Make mox... 50%\n4. Make mox... 80%\n4. Make mox... 100%\n") << run.err;
  const auto bytes = testing_support::ReadFileBytes(folder.dir / "player" / "clip.mox");
  ASSERT_GE(bytes.size(), 54u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "XRF");
  EXPECT_FALSE(fs::exists(folder.dir / "player" / "temp"));
}

// --verbose adds the converter's console lines: the source's paths before the stages.
TEST(CliTest, VerboseConversionPrintsTheConsoleLines) {
  CliFolder folder(job_testing::FakeTools(8).NoTrueColor({2}));
  const auto run = RunCli(folder.dir.path(), "convert --verbose --tools '" + (folder.dir / "Tools").string() +
                                                 "' films/clip.avi player/clip.mox");
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string source = (folder.dir / "films" / "clip.avi").string();
  EXPECT_EQ(run.out.rfind(source + "\nclip.avi\n" + source + "\n" + (folder.dir / "films").string() + "/\n", 0), 0u)
      << run.out;
  EXPECT_NE(run.out.find("\nlack last frame compare\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\n5. Make complete\n"), std::string::npos) << run.out;
}

TEST(CliTest, WorkFolderIsTheTargetsFolder) {
  CliFolder folder(job_testing::FakeTools(8));
  // Leftover frames in the target's folder stop the job; the ones beside the source don't matter.
  fs::create_directories(folder.dir / "player" / "temp");
  testing_support::WriteFileText(folder.dir / "player" / "temp" / "00000001.jpg", "old");
  const auto run = folder.Convert();
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("The folder " + (folder.dir / "player" / "temp").string() + " holds files with frame files' names that this conversion did not make: 00000001.jpg"),
            std::string::npos)
      << run.err;
}

TEST(CliTest, FailuresExitWithOne) {
  {
    CliFolder folder(job_testing::FakeTools(3));
    const auto run = folder.Convert();
    EXPECT_EQ(run.status, 1);
    // The same text as the dialog shows.
    EXPECT_NE(run.err.find("Only 3 frames were converted, fewer than the 8 a file needs at least; no target file was made\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("5. Make complete"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder.dir / "player" / "clip.mox"));
  }
  {
    CliFolder folder({});
    fs::remove(folder.dir / "films" / "clip.avi");
    const auto run = folder.Convert();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "The source file does not exist; give the name of the file to convert, for example XXX.avi\n");
  }
}

// "--" ends the options, so that a name may begin with '-'.
TEST(CliTest, DoubleDashEndsTheOptions) {
  CliFolder folder(job_testing::FakeTools(8));
  fs::rename(folder.dir / "films" / "clip.avi", folder.dir / "films" / "-clip.avi");
  const auto run = RunCli(folder.dir / "films",
                          "convert --tools '" + (folder.dir / "Tools").string() + "' -- -clip.avi -clip.mox");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(folder.dir / "films" / "-clip.mox"));
  EXPECT_EQ(RunCli(folder.dir / "films", "convert -- -clip.avi").status, 2);
}

TEST(CliTest, ToolsBesideTheProgramByDefault) {
  CliFolder folder(job_testing::FakeTools(8));
  const auto program = folder.dir / "frameloom-cli";
  fs::copy_file(FRAMELOOM_CLI, program);
  const auto run = RunCli(folder.dir.path(), "convert films/clip.avi player/clip.mox", program.string());
  EXPECT_EQ(run.status, 0) << run.err;
}

// Starts the program in the folder with the arguments, its standard output and error the descriptors
// given.
pid_t StartCli(const fs::path& folder, const std::vector<std::string>& arguments, int standardOutput,
               int standardError) {
  std::vector<char*> argv = {const_cast<char*>(FRAMELOOM_CLI)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_adddup2(&actions, standardOutput, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, standardError, STDERR_FILENO);
  pid_t cli = 0;
  const int error = posix_spawn(&cli, FRAMELOOM_CLI, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? cli : -1;
}

// As above, its standard output into the file `output` and its standard error into the void.
pid_t StartCli(const fs::path& folder, const std::vector<std::string>& arguments,
               const fs::path& output = "/dev/null") {
  const UniqueFd standardOutput(open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  const UniqueFd standardError(open("/dev/null", O_WRONLY | O_CLOEXEC));
  return StartCli(folder, arguments, standardOutput.Get(), standardError.Get());
}

int ExitStatusOf(pid_t process) {
  int waitStatus = 0;
  if (waitpid(process, &waitStatus, 0) != process || !WIFEXITED(waitStatus)) return -1;
  return WEXITSTATUS(waitStatus);
}

// Starts the folder's conversion and waits until its stand-in tool stalls: the program's and the
// stalled tool's process ids.
void StartUntilTheToolStalls(const CliFolder& folder, pid_t& cli, pid_t& tool) {
  cli = StartCli(folder.dir.path(), {"convert", "--tools", (folder.dir / "Tools").string(), "films/clip.avi",
                                     "player/clip.mox"});
  ASSERT_GT(cli, 0);
  const fs::path pidFile = job_testing::StalledToolPidFile(folder.dir.path());
  for (int i = 0; i < 1000 && !(fs::exists(pidFile) && ReadFileText(pidFile).ends_with("\n")); ++i) usleep(10000);
  ASSERT_TRUE(fs::exists(pidFile)) << "the stalled tool did not start";
  tool = std::stoi(ReadFileText(pidFile));
}

// Kills the folder's conversion outright (as SIGKILL, the out-of-memory killer or a lost power supply
// would) once its stand-in tool stalls.
void KillOutrightWhileTheToolStalls(const CliFolder& folder) {
  pid_t cli = 0;
  pid_t tool = 0;
  ASSERT_NO_FATAL_FAILURE(StartUntilTheToolStalls(folder, cli, tool));
  kill(cli, SIGKILL);
  int waitStatus;
  waitpid(cli, &waitStatus, 0);
  // The stand-in that stalls is a shell's sleep, which no parent's death ends.
  kill(-tool, SIGKILL);
  fs::remove(job_testing::StalledToolPidFile(folder.dir.path()));
}

// Ctrl-C, a termination request, a closed terminal or a quit request during a conversion: the tool is
// killed, the job's files go, the user's old film stays, and the program exits as the shell reports
// that signal.
TEST(CliTest, SignalDuringAConversionCancelsItAndRemovesTheJobsFiles) {
  for (const auto& [signal, status] :
       {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}, std::pair{SIGQUIT, 131}}) {
    for (const char* stall : {"1", "djpeg"}) {
      CliFolder folder(job_testing::FakeTools(8).Stall(stall));
      testing_support::WriteFileText(folder.dir / "player" / "clip.mox", "the user's old film");
      const auto filmsBefore = testing_support::FolderContents(folder.dir / "films");
      const auto playerBefore = testing_support::FolderContents(folder.dir / "player");
      pid_t cli = 0;
      pid_t tool = 0;
      ASSERT_NO_FATAL_FAILURE(StartUntilTheToolStalls(folder, cli, tool));
      kill(cli, signal);
      EXPECT_EQ(ExitStatusOf(cli), status) << signal << " " << stall;
      EXPECT_EQ(kill(tool, 0), -1) << "the tool outlived the cancel";
      EXPECT_EQ(testing_support::FolderContents(folder.dir / "films"), filmsBefore) << signal << " " << stall;
      EXPECT_EQ(testing_support::FolderContents(folder.dir / "player"), playerBefore) << signal << " " << stall;
    }
  }
}

// A conversion killed outright (by SIGKILL, the out-of-memory killer or a lost power supply) at any
// stage: the next conversion in the same folder clears what the killed one had made, says so in one
// line, and completes in one run; the user's files stay.
TEST(CliTest, WhatAKilledConversionLeftIsClearedByTheNext) {
  for (const char* stall : {"0", "1", "2", "djpeg"}) {
    SCOPED_TRACE(stall);
    CliFolder folder(job_testing::FakeTools(8).Stall(stall));
    testing_support::WriteFileText(folder.dir / "films" / "notes.txt", "the user's");
    ASSERT_NO_FATAL_FAILURE(KillOutrightWhileTheToolStalls(folder));
    ASSERT_TRUE(fs::exists(folder.dir / "player" / ".frameloom-job"));

    job_testing::WriteFakeTools(folder.dir.path(), job_testing::FakeTools(8));
    const auto next = folder.Convert();
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.err.find("Cleared the files an interrupted conversion left: "), std::string::npos) << next.err;
    EXPECT_EQ(testing_support::FolderContents(folder.dir / "films"),
              (std::map<std::string, std::string>{{"clip.avi", "video"}, {"notes.txt", "the user's"}}));
    std::vector<std::string> player;
    for (const auto& entry : fs::directory_iterator(folder.dir / "player")) player.push_back(entry.path().filename());
    EXPECT_EQ(player, std::vector<std::string>{"clip.mox"});
  }
}

// The user clears a killed conversion's frame files by hand, not seeing its hidden record, and puts
// pictures of their own under frame names in "temp": the next conversion names them and keeps them.
TEST(CliTest, FilesPutInTempAfterAKilledConversionAreNamedAndKept) {
  CliFolder folder(job_testing::FakeTools(8).Stall("djpeg"));
  ASSERT_NO_FATAL_FAILURE(KillOutrightWhileTheToolStalls(folder));
  const fs::path temp = folder.dir / "player" / "temp";
  for (const auto& entry : fs::directory_iterator(temp)) fs::remove(entry.path());
  for (const char* name : {"00000001.jpg", "00000002.jpg", "00000009.jpg.bmp"}) testing_support::WriteFileText(temp / name, "mine");
  const auto stills = testing_support::FolderContents(temp);

  job_testing::WriteFakeTools(folder.dir.path(), job_testing::FakeTools(8));
  const auto next = folder.Convert();
  EXPECT_EQ(next.status, 1);
  EXPECT_NE(next.err.find(" holds files with frame files' names that this conversion did not make: 00000001.jpg, "
                          "00000002.jpg, 00000009.jpg.bmp\n"),
            std::string::npos)
      << next.err;
  EXPECT_EQ(testing_support::FolderContents(temp), stills);
}

// A disk that is full as the record is first written: the conversion is refused and leaves no record,
// empty or not, to be read by the next.
TEST(CliTest, RecordThatCannotBeWrittenIsNotLeftBehind) {
  CliFolder folder(job_testing::FakeTools(8));
  const auto films = testing_support::FolderContents(folder.dir / "films");
  // A limit of no bytes for any file this conversion writes, as on a disk without a free block.
  const auto run = RunCli(folder.dir.path(), "-c \"trap '' XFSZ; ulimit -f 0; exec '" + std::string(FRAMELOOM_CLI) +
                                                 "' convert --tools '" + (folder.dir / "Tools").string() +
                                                 "' films/clip.avi player/clip.mox\"",
                          "/bin/sh");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(fs::is_empty(folder.dir / "player"));
  EXPECT_EQ(testing_support::FolderContents(folder.dir / "films"), films);
}

// In a folder shared with the sticky bit, another user leaves a record naming this user's film by its
// device and inode (which anyone can read): this user's conversion there leaves the film, and the
// record it can't remove, as they are, says so once, and completes.
TEST(CliTest, RecordOfAnotherUserInASharedFolderRemovesNothing) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "running as two other users takes root and setpriv";
  }
  constexpr uid_t kNeighbour = 4242;
  constexpr uid_t kUser = 4343;
  CliFolder folder(job_testing::FakeTools(8));
  const std::string asUser = "--reuid=" + std::to_string(kUser) + " --regid=" + std::to_string(kUser) + " --clear-groups ";
  // The stand-ins hand their bitmaps to the build's own tool, which a build in a folder closed to
  // others (a clone in mktemp's folder) keeps from the user.
  const std::string bitmapTool = testing_support::BitmapTool().string();
  if (RunCli(folder.dir.path(), asUser + "/bin/sh -c \"test -x '" + bitmapTool + "'\"", "/usr/bin/setpriv").status != 0) {
    GTEST_SKIP() << "another user can't run the build's " << bitmapTool << ": a folder above it is closed to others";
  }
  fs::permissions(folder.dir.path(), fs::perms::all);
  // The stand-in tools run for every user.
  constexpr fs::perms kEveryoneRuns = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(folder.dir / "Tools", kEveryoneRuns);
  for (const auto& tool : fs::directory_iterator(folder.dir / "Tools")) fs::permissions(tool.path(), kEveryoneRuns);
  fs::permissions(folder.dir / "player", fs::perms::all | fs::perms::sticky_bit);
  testing_support::WriteFileText(folder.dir / "films" / "wedding.mp4", "the user's film");
  for (const auto& entry : fs::recursive_directory_iterator(folder.dir / "films")) chown(entry.path().c_str(), kUser, kUser);
  chown((folder.dir / "films").c_str(), kUser, kUser);
  struct stat film;
  ASSERT_EQ(stat((folder.dir / "films" / "wedding.mp4").c_str(), &film), 0);
  const fs::path record = folder.dir / "player" / ".frameloom-job";
  testing_support::WriteFileText(record, "frameloom-job 1\nintermediate " + std::to_string(film.st_dev) + " " +
                                             std::to_string(film.st_ino) + " " +
                                             (folder.dir / "films" / "clip.avi.mp3").string() + "\n");
  chown(record.c_str(), kNeighbour, kNeighbour);
  const std::string neighbours = testing_support::ReadFileText(record);

  const auto run = RunCli(folder.dir.path(),
                          asUser + "'" + std::string(FRAMELOOM_CLI) + "' convert --tools '" + (folder.dir / "Tools").string() +
                              "' films/clip.avi player/clip.mox",
                          "/usr/bin/setpriv");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("not used and not changed: " + record.string() + "\n"), std::string::npos) << run.err;
  EXPECT_EQ(testing_support::ReadFileText(folder.dir / "films" / "wedding.mp4"), "the user's film");
  EXPECT_EQ(testing_support::ReadFileText(record), neighbours);
  EXPECT_TRUE(fs::exists(folder.dir / "player" / "clip.mox"));
}

// The command line speaks the user's language, as gettext finds it: English under an English or C
// locale, the written Chinese under zh_CN (or a LANGUAGE that asks for it), and English again where
// LANGUAGE asks for that.
TEST(CliTest, TellsInTheUsersLanguage) {
  TempDir dir;
  const std::string english = "The source file does not exist; give the name of the file to convert, for example XXX.avi\n";
  const std::string chinese = "输入文件不存在, 请输入想要编辑的文件名如:XXX.avi\n";
  const std::pair<const char*, const std::string*> cases[] = {
      {"LANG=C", &english},           {"LANG=C.UTF-8", &english},          {"LANG=en_US.UTF-8", &english},
      {"LANG=zh_CN.UTF-8", &chinese}, {"LC_ALL=zh_CN.UTF-8", &chinese},    {"LANG=C.UTF-8 LANGUAGE=zh_CN", &chinese},
      {"LANG=zh_CN.UTF-8 LANGUAGE=en", &english}};
  const bool chineseLocale = std::setlocale(LC_MESSAGES, "zh_CN.UTF-8") != nullptr;
  std::setlocale(LC_MESSAGES, "C");
  for (const auto& [environment, text] : cases) {
    if (text == &chinese && !chineseLocale) {
      ADD_FAILURE() << "the zh_CN.UTF-8 locale is missing (scripts/setup.sh makes it)";
      continue;
    }
    const auto run = RunCli(dir.path(), std::string("-i ") + environment + " '" + FRAMELOOM_CLI + "' convert none.mp4 x.mox",
                            "/usr/bin/env");
    EXPECT_EQ(run.status, 1) << environment;
    EXPECT_EQ(run.err, *text) << environment;
  }
}

// A standard output whose reader has gone (`convert A B | head -1`, here a pipe read by nobody from
// the start) neither ends the conversion nor anything it runs: what can't be written is dropped, and
// the conversion completes and leaves nothing else behind, with the real tools as with a stand-in
// tool that writes to its standard output.
TEST(CliTest, ClosedOutputLeavesTheConversionRunningToItsEnd) {
  struct Case {
    const char* name;
    bool realTools;
    bool standardErrorClosedToo;  // `convert A B 2>&1 | head -1`
  };
  const Case cases[] = {
      {"the real tools", true, false},
      {"the real tools, standard error too", true, true},
      {"a tool that writes to its standard output", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(dir / "films");
    fs::create_directory(dir / "player");
    std::vector<std::string> arguments = {"convert", "films/clip.mp4", "player/clip.mox"};
    if (c.realTools) {
      const std::string make =
          "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=320x240:rate=25:duration=1 "
          "-f lavfi -i sine=frequency=440:duration=1 -c:v mpeg4 -c:a aac -shortest '" +
          (dir / "films" / "clip.mp4").string() + "'";
      ASSERT_EQ(std::system(make.c_str()), 0);
    } else {
      testing_support::WriteFileText(dir / "films" / "clip.mp4", "video");
      job_testing::WriteFakeTools(dir.path(), job_testing::FakeTools(8));
      const fs::path tool = dir / "Tools" / "mencoder.exe";
      fs::rename(tool, tool.string() + ".stand-in");
      testing_support::WriteFileText(tool, "#!/bin/sh\necho \"a tool's own line\"\nexec \"$0.stand-in\" \"$@\"\n");
      fs::permissions(tool, fs::perms::owner_all);
      arguments.insert(arguments.begin() + 1, {"--tools", (dir / "Tools").string()});
    }
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);
    const UniqueFd readerless(ends[1]);
    const UniqueFd discarded(open("/dev/null", O_WRONLY | O_CLOEXEC));
    const pid_t cli =
        StartCli(dir.path(), arguments, readerless.Get(), c.standardErrorClosedToo ? readerless.Get() : discarded.Get());
    ASSERT_GT(cli, 0);
    EXPECT_EQ(ExitStatusOf(cli), 0);
    const MoxInspection film = InspectMoxFile((dir / "player" / "clip.mox").string());
    EXPECT_TRUE(film.Complete()) << FindingText(film.problem, EnglishCatalogue());
    EXPECT_EQ(testing_support::FolderContents(dir / "player").size(), 1u);
    EXPECT_EQ(testing_support::FolderContents(dir / "films").size(), 1u);
  }
}

// A source that is a pipe is refused at once: nothing waits on it, so nothing can hold a cancel.
TEST(CliTest, PipeForASourceIsRefusedAtOnce) {
  CliFolder folder(job_testing::FakeTools(8));
  ASSERT_EQ(mkfifo((folder.dir / "films" / "fifo.mp4").c_str(), 0600), 0);
  const auto run = RunCli(folder.dir.path(), "convert --tools '" + (folder.dir / "Tools").string() +
                                                 "' films/fifo.mp4 player/fifo.mox");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("The source is not a regular file"), std::string::npos) << run.err;
  EXPECT_TRUE(job_testing::ReadToolLog(folder.dir.path()).empty());
}

// Under nohup the hang-up is ignored from the start, and stays ignored: the conversion goes on.
TEST(CliTest, HangUpIgnoredAtStartLeavesTheConversionRunning) {
  TempDir gate;
  CliFolder folder(job_testing::FakeTools(8).Hold("0", gate / "go"));
  const std::string command = "trap '' HUP; exec '" + std::string(FRAMELOOM_CLI) + "' convert --tools '" +
                              (folder.dir / "Tools").string() + "' films/clip.avi player/clip.mox";
  const std::vector<std::string> arguments = {"-c", command};
  std::vector<char*> argv = {const_cast<char*>("/bin/sh")};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.dir.path().c_str());
  pid_t cli = 0;
  ASSERT_EQ(posix_spawn(&cli, "/bin/sh", &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  for (int i = 0; i < 1000 && job_testing::ReadToolLog(folder.dir.path()).empty(); ++i) usleep(10000);
  ASSERT_FALSE(job_testing::ReadToolLog(folder.dir.path()).empty()) << "the conversion did not start";
  kill(cli, SIGHUP);
  usleep(200000);
  testing_support::WriteFileText(gate / "go", "");
  EXPECT_EQ(ExitStatusOf(cli), 0);
  EXPECT_TRUE(fs::exists(folder.dir / "player" / "clip.mox"));
}

// Two conversions at once, even of one source into two folders: the second is refused at once, for
// the first holds the progress port, and touches nothing; the first completes.
TEST(CliTest, SecondConversionOfTheSameSourceIsRefused) {
  TempDir gate;
  CliFolder folder(job_testing::FakeTools(8).Hold("0", gate / "go"));
  fs::create_directory(folder.dir / "other");
  const std::string tools = (folder.dir / "Tools").string();
  const pid_t first = StartCli(folder.dir.path(), {"convert", "--tools", tools, "films/clip.avi", "player/clip.mox"});
  ASSERT_GT(first, 0);
  for (int i = 0; i < 1000 && job_testing::ReadToolLog(folder.dir.path()).empty(); ++i) usleep(10000);
  ASSERT_FALSE(job_testing::ReadToolLog(folder.dir.path()).empty()) << "the first conversion did not start";

  const auto second = RunCli(folder.dir.path(), "convert --tools '" + tools + "' films/clip.avi other/clip.mox");
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err,
            "A conversion is already running (the progress port 127.0.0.1:5000 is taken); wait for it to end, then start again\n");
  EXPECT_TRUE(fs::is_empty(folder.dir / "other"));

  testing_support::WriteFileText(gate / "go", "");
  EXPECT_EQ(ExitStatusOf(first), 0);
  EXPECT_EQ(job_testing::ReadToolLog(folder.dir.path()).size(), 3u + 2 * 8);
  const auto bytes = testing_support::ReadFileBytes(folder.dir / "player" / "clip.mox");
  ASSERT_GE(bytes.size(), 54u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "XRF");
}

// A batch's sources in films/, its targets in out/, the stand-in tools beside them.
struct BatchFolder {
  TempDir dir;
  explicit BatchFolder(const job_testing::FakeToolsOptions& options, const std::vector<std::string>& sources) {
    job_testing::WriteFakeTools(dir.path(), options);
    fs::create_directory(dir / "films");
    fs::create_directory(dir / "out");
    for (const std::string& source : sources) testing_support::WriteFileText(dir / "films" / source, "video");
  }
};

// The batch of films/<each source> into out/, with the tools of <root>/Tools, as run from the root.
std::vector<std::string> BatchArguments(const fs::path& root, const std::vector<std::string>& sources,
                                        bool overwrite = false) {
  std::vector<std::string> arguments = {"convert", "--tools", (root / "Tools").string(), "--output-dir", "out"};
  if (overwrite) arguments.push_back("--overwrite");
  for (const std::string& source : sources) arguments.push_back("films/" + source);
  return arguments;
}

CliRun RunBatch(const fs::path& root, const std::vector<std::string>& sources, bool overwrite = false) {
  std::string line;
  for (const std::string& argument : BatchArguments(root, sources, overwrite)) line += "'" + argument + "' ";
  return RunCli(root, line);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A file's line as the batch prints it once the file is converted, checked against the file itself:
// its frames and sound as the stand-in tools make them (8 frames, two MP3 frames of 26 ms), its size.
void ExpectConvertedLine(const std::string& line, const std::string& source, const fs::path& folder) {
  const std::string target = "out/" + fs::path(source).stem().string() + ".mox";
  const std::string start = "films/" + source + " -> " + target + ": 8 frames, 0.1 s of sound, ";
  ASSERT_EQ(line.rfind(start, 0), 0u) << line;
  const MoxInspection file = InspectMoxFile((folder / target).string());
  EXPECT_TRUE(file.Complete()) << target << ": " << FindingText(file.problem, EnglishCatalogue());
  EXPECT_TRUE(std::regex_match(line.substr(start.size()),
                               std::regex(std::to_string(file.fileSize) + R"( bytes, \d+\.\d s)")))
      << line;
}

// The shared table of a batch's rules through the command line: a line for each file as it ends, then
// a summary; exit status 0 only when every source was converted.
TEST(CliBatchTest, EachFileInTurnThenASummary) {
  using job_testing::SourceEnd;
  for (const job_testing::BatchCase& c : job_testing::BatchCases()) {
    SCOPED_TRACE(c.name);
    const job_testing::BatchCaseFolder folder(c);
    const CliRun run = RunBatch(folder.Root(), c.sources, c.replace);

    // Only the batch's own lines: the job's console lines are not among them.
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), c.sources.size() + 1) << run.out;
    std::size_t converted = 0;
    std::size_t failed = 0;
    for (std::size_t i = 0; i < c.sources.size(); ++i) {
      const std::string source = "films/" + c.sources[i];
      const std::string target = "out/" + folder.Target(i).filename().string();
      switch (c.ends[i]) {
        case SourceEnd::kConverted:
          ++converted;
          ExpectConvertedLine(lines[i], c.sources[i], folder.Root());
          break;
        case SourceEnd::kFailed:
          ++failed;
          EXPECT_EQ(lines[i], source + ": failed");
          break;
        case SourceEnd::kKeptExisting:
          EXPECT_EQ(lines[i], source + ": skipped, " + target + " exists (--overwrite replaces it)");
          break;
        case SourceEnd::kKeptAppeared:
        case SourceEnd::kKeptAppearedBefore:
          EXPECT_EQ(lines[i], source + ": skipped, " + target + " appeared meanwhile (--overwrite replaces it)");
          break;
      }
    }
    EXPECT_EQ(lines.back(), std::to_string(converted) + " converted, " + std::to_string(failed) + " failed, " +
                                std::to_string(c.sources.size() - converted - failed) + " skipped");
    EXPECT_EQ(run.status, converted == c.sources.size() ? 0 : 1) << run.err;
    // A failed file is told by its job's own message.
    EXPECT_EQ(failed > 0,
              run.err.find("The source file does not exist; give the name of the file to convert, for example XXX.avi\n") !=
                  std::string::npos)
        << run.err;
    EXPECT_EQ(folder.FilesNotAsEnded(), "");
  }
}

// Sources that make no batch: each fault told on standard error, exit status 2, nothing run or made.
TEST(CliBatchTest, RefusedBeforeAnythingStarts) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"a.avi", "b.avi", "a.mp4"}, "frameloom-cli: films/a.avi and films/a.mp4 would both become out/a.mox\n"},
      {{"a.avi", "b.mpeg"},
       "frameloom-cli: films/b.mpeg: mpeg is not a supported file type; choose a single file of a supported type\n"},
  };
  for (const auto& [sources, error] : cases) {
    SCOPED_TRACE(error);
    BatchFolder folder(job_testing::FakeTools(8), sources);
    const CliRun run = RunBatch(folder.dir.path(), sources);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind(error, 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(job_testing::ReadToolLog(folder.dir.path()).empty());
    EXPECT_TRUE(testing_support::FolderContents(folder.dir / "out").empty());
  }
}

// Ctrl-C while the second of three files converts: that file is cancelled and leaves nothing, the
// batch stops before the third, the first stays, and the summary counts the other two as not
// converted.
TEST(CliBatchTest, CtrlCCancelsTheFileAndStopsTheBatch) {
  const std::vector<std::string> sources = {"a.avi", "b.avi", "c.avi"};
  BatchFolder folder(job_testing::FakeTools(8).StallFor("0", "b.avi"), sources);
  const fs::path output = folder.dir / "batch-out";
  const pid_t cli = StartCli(folder.dir.path(), BatchArguments(folder.dir.path(), sources), output);
  ASSERT_GT(cli, 0);
  const fs::path pidFile = job_testing::StalledToolPidFile(folder.dir.path());
  for (int i = 0; i < 1000 && !(fs::exists(pidFile) && ReadFileText(pidFile).ends_with("\n")); ++i) usleep(10000);
  ASSERT_TRUE(fs::exists(pidFile)) << "the second file's conversion did not start";
  kill(cli, SIGINT);
  EXPECT_EQ(ExitStatusOf(cli), 130);

  const std::vector<std::string> lines = Lines(ReadFileText(output));
  ASSERT_EQ(lines.size(), 3u) << ReadFileText(output);
  ExpectConvertedLine(lines[0], "a.avi", folder.dir.path());
  EXPECT_EQ(lines[1], "films/b.avi: cancelled");
  EXPECT_EQ(lines[2], "1 converted, 0 failed, 0 skipped, 2 not converted (cancelled)");
  EXPECT_EQ(testing_support::FolderContents(folder.dir / "out").size(), 1u);
  for (const auto& run : job_testing::ReadToolLog(folder.dir.path())) {
    for (const std::string& argument : run) EXPECT_EQ(argument.find("c.avi"), std::string::npos);
  }
  // The cancelled file's intermediates beside its source are gone too.
  EXPECT_EQ(testing_support::FolderContents(folder.dir / "films").size(), sources.size());
}

}  // namespace
