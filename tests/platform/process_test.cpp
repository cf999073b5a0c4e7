/*
 * Tests for ProcessInformation, which starts a program at an exact path with its arguments and an
 * optional starting folder, and records its process id and a handle. Wait gives the exit status,
 * or 128 plus the signal number when a signal ended the tool, or -1 when nothing runs, and it
 * empties the record. Terminate kills the tool's whole process group and may be called from
 * another thread while Wait blocks. The tests run small /bin/sh scripts in temporary folders, and
 * one makes the test a subreaper so that it can reap a grandchild.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/process.h"
#include "support/test_support.h"

namespace {

using testing_support::ReadFileText;
using testing_support::TempDir;
using testing_support::WriteFileText;

// A record with no handle and no pid, as left after Wait or after a failed Start.
void ExpectEmptyRecord(const ProcessInformation& process) {
  EXPECT_EQ(process.processHandle(), 0);
  EXPECT_EQ(process.processId(), 0);
}

// A shell running `script`.
bool StartShell(ProcessInformation& process, const std::string& script) { return process.Start("/bin/sh", {"-c", script}); }

struct ExitCase {
  const char* script;
  int status;
};

TEST(ProcessTest, WaitReturnsTheExitStatusAndClearsTheRecord) {
  const ExitCase cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"kill -TERM $$", 128 + SIGTERM},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.script);
    ProcessInformation process;
    ASSERT_TRUE(StartShell(process, c.script));
    EXPECT_GT(process.processId(), 0);
    // The handle lies above standard error, so it is none of the three standard streams.
    EXPECT_GT(process.processHandle(), STDERR_FILENO);
        EXPECT_EQ(process.Wait(), c.status);
    ExpectEmptyRecord(process);
  }
}

TEST(ProcessTest, ToolRunsInItsOwnGroupWithOnlyTheStandardStreams) {
  // A descriptor opened without close-on-exec must still not reach the tool.
  constexpr int kLeakyDescriptor = 50;
  // dup2 leaves descriptor 50 without close-on-exec. The fifth field of /proc/self/stat is the
  // process group, so the script checks that the shell leads its own group, still has fd 2 and
  // lacks fd 50.
  ASSERT_EQ(dup2(STDIN_FILENO, kLeakyDescriptor), kLeakyDescriptor);
  ProcessInformation process;
  ASSERT_TRUE(StartShell(process,
                         "read pid comm state ppid group rest < /proc/self/stat; test $group = $pid && "
                         "test -e /proc/self/fd/2 && test ! -e /proc/self/fd/50"));
  EXPECT_EQ(process.Wait(), 0);
  close(kLeakyDescriptor);
}

// A tool's standard output is discarded: what it writes there never meets this program's, which may
// be a pipe whose reader has gone.
TEST(ProcessTest, ToolsStandardOutputIsDiscarded) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  // Standard output becomes a pipe with no reader while the tool starts. If the tool inherited it,
  // echo would fail or be killed, and the exit status would not be 0.
  close(ends[0]);
  const int ownOutput = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  ASSERT_GE(ownOutput, 0);
  dup2(ends[1], STDOUT_FILENO);
  close(ends[1]);
  ProcessInformation process;
  const bool started = StartShell(process, "echo a line of its own");
  // Standard output is restored before any assertion, so that a failure message reaches the real
  // stream.
  dup2(ownOutput, STDOUT_FILENO);
  close(ownOutput);
  ASSERT_TRUE(started);
  EXPECT_EQ(process.Wait(), 0);
}

TEST(ProcessTest, ToolStartsInTheFolderItIsGiven) {
  TempDir dir;
  ProcessInformation process;
  // `pwd -P` prints the physical path, so the expected text is the canonical path of the folder.
  ASSERT_TRUE(process.Start("/bin/sh", {"-c", "pwd -P > where"}, dir.path().string()));
  EXPECT_EQ(process.Wait(), 0);
  EXPECT_EQ(ReadFileText(dir / "where"), std::filesystem::canonical(dir.path()).string() + "\n");
}

// A program in a folder whose name has spaces, and a decoy program at every prefix of its path that
// ends before a space: only the program named exactly may ever run.
class ProgramResolutionTest : public testing::Test {
 protected:
  void SetUp() override {
    // A start that split the path at spaces would run a decoy, which writes decoy-ran, and
    // TearDown checks for that file.
    std::filesystem::create_directories(dir_ / "my tools" / "more tools" / "Tools");
    WriteFileText(program_,
                  "#!/bin/sh\nout=\"$1\"\nshift\n{ printf '%s\\n' \"$0\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; "
                  "done; } > \"$out\"\n");
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
    for (const std::string& decoy : {(dir_ / "my").string(), (dir_ / "my tools" / "more").string()}) {
      WriteFileText(decoy, "#!/bin/sh\necho ran > '" + (dir_ / "decoy-ran").string() + "'\n");
      std::filesystem::permissions(decoy, std::filesystem::perms::owner_all);
    }
  }
  void TearDown() override { EXPECT_FALSE(std::filesystem::exists(dir_ / "decoy-ran")) << "a decoy ran"; }

  TempDir dir_;
  // These members are initialised after `dir_` because they are declared after it.
  const std::string program_ = (dir_ / "my tools" / "more tools" / "Tools" / "echo-args.exe").string();
  const std::string output_ = (dir_ / "arguments.txt").string();
};

TEST_F(ProgramResolutionTest, RunsTheProgramByItsExactPath) {
  ProcessInformation process;
  ASSERT_TRUE(process.Start(program_, {output_, "-x", "two words"}));
  EXPECT_EQ(process.Wait(), 0);
  // `$0` must be the exact path, and "two words" must stay one argument.
  EXPECT_EQ(ReadFileText(output_), program_ + "\n[-x]\n[two words]\n");
}

TEST_F(ProgramResolutionTest, NothingElseIsTriedWhenThatProgramIsMissing) {
  const std::string folder = (dir_ / "my tools").string();
  // The cases are an empty name, a missing file, a folder, a bare name, and a path with an
  // argument glued on. Each must fail, leave the record empty and make Wait return -1.
  for (const std::string& program : {std::string(), folder + "/more tools/Tools/missing.exe", folder,
                                     std::string("sh"), folder + "/more tools/Tools/echo-args.exe -x"}) {
    SCOPED_TRACE(program);
    ProcessInformation process;
    EXPECT_FALSE(process.Start(program, {output_}));
    ExpectEmptyRecord(process);
    EXPECT_EQ(process.Wait(), -1);
  }
}

TEST(ProcessTest, SecondStartWhileOneRunsIsRefused) {
  ProcessInformation process;
  ASSERT_TRUE(StartShell(process, "exit 7"));
  const pid_t first = process.processId();
  EXPECT_FALSE(process.Start("/bin/true", {}));
  EXPECT_EQ(process.processId(), first);
  EXPECT_EQ(process.Wait(), 7);
}

// Makes this process adopt orphaned descendants, so that the test can wait for a grandchild.
class ScopedSubreaper {
 public:
  // The grandchild is handed to this process when the shell dies, so waitpid on it works.
  ScopedSubreaper() { EXPECT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
  ~ScopedSubreaper() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

TEST(ProcessTest, TerminateFromAnotherThreadKillsToolAndItsGroupAndLeavesNoZombie) {
  TempDir dir;
  const std::string fifo = (dir / "grandchild").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ScopedSubreaper subreaper;

  ProcessInformation process;
  // The shell starts sleep in the background, writes its pid into the fifo, and waits for it.
  ASSERT_TRUE(StartShell(process, "/bin/sleep 100 & echo $! > '" + fifo + "'; wait"));
  const pid_t tool = process.processId();
  // Opening blocks until the shell writes, so the tool and its child are running from here on.
  const int reader = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  char text[32] = {};
  ASSERT_GT(read(reader, text, sizeof text - 1), 0);
  close(reader);
  const pid_t grandchild = static_cast<pid_t>(std::stol(text));

  // Wait blocks on this thread while Terminate kills the tool, so Wait returns 128 + 9 = 137.
  std::thread terminator([&process] { process.Terminate(); });
  EXPECT_EQ(process.Wait(), 128 + SIGKILL);
  terminator.join();
  ExpectEmptyRecord(process);

  // errno is cleared first so that the ECHILD check belongs to this call. ECHILD shows that Wait
  // has already reaped the tool.
  errno = 0;
  EXPECT_EQ(waitpid(tool, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD) << "the tool was not reaped";
  int status = 0;
  ASSERT_EQ(waitpid(grandchild, &status, 0), grandchild);
  // A grandchild killed by SIGKILL shows that the whole group was signalled, not only the shell.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the tool's group was not killed";
}

TEST(ProcessTest, TerminateWithoutRunningToolDoesNothing) {
  ProcessInformation process;
  process.Terminate();
  ExpectEmptyRecord(process);

  ASSERT_TRUE(StartShell(process, "exit 5"));
  EXPECT_EQ(process.Wait(), 5);
  // After Wait, nothing runs, so Terminate changes nothing and a second Wait returns -1.
  process.Terminate();
  ExpectEmptyRecord(process);
  EXPECT_EQ(process.Wait(), -1);
}

}  // namespace
