#include "job/progress_listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/progress_protocol.h"

namespace {

using namespace std::string_literals;

// Only there so that a listener that never answers fails the case instead of hanging the run.
constexpr auto kHangGuard = std::chrono::seconds(30);

// What one report told: the count that ends the stage and the count done.
struct Shown {
  std::uint64_t total;
  std::uint64_t done;
  bool operator==(const Shown&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Shown& shown) { return out << "{" << shown.done << " of " << shown.total << "}"; }

// A tool's end of the progress connection.
class FakeTool {
 public:
  FakeTool() : socket_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // Every send leaves at once, so each is one receive for a listener that has taken the last.
    const int on = 1;
    setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~FakeTool() { Close(); }
  FakeTool(const FakeTool&) = delete;
  FakeTool& operator=(const FakeTool&) = delete;

  // errno is left as connect set it.
  bool Connect() {
    const sockaddr_in address = ProgressAddress();
    return connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  void Send(std::string_view bytes) {
    EXPECT_EQ(send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // A send that may meet a connection the listener has already closed.
  void TrySend(std::string_view bytes) { (void)send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Whether the listener has closed the connection.
  bool TurnedAway() {
    char byte;
    return recv(socket_, &byte, 1, 0) <= 0;
  }
  void Close() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
  }

 private:
  int socket_;
};

// Another program's listener on the progress port.
int ListenOnProgressPort() {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = ProgressAddress();
  EXPECT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(listener, 4), 0);
  return listener;
}

// A tool of its own process, so that the listener tells it apart from others: a child of the test
// that connects and sends as it is told, and says when it has.
class ChildTool {
 public:
  ChildTool() {
    int commands[2];
    int answers[2];
    EXPECT_EQ(pipe2(commands, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(answers, O_CLOEXEC), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(commands[1]);
      close(answers[0]);
      Serve(commands[0], answers[1]);
    }
    close(commands[0]);
    close(answers[1]);
    commands_ = commands[1];
    answers_ = answers[0];
  }
  ~ChildTool() {
    close(commands_);
    close(answers_);
    int status;
    waitpid(pid_, &status, 0);
  }
  ChildTool(const ChildTool&) = delete;
  ChildTool& operator=(const ChildTool&) = delete;

  pid_t pid() const { return pid_; }
  void Connect() { Tell('c', ""); }
  void Send(std::string_view bytes) { Tell('s', bytes); }
  void Close() { Tell('x', ""); }

 private:
  // One command: a letter and the bytes to send; answered with one byte once done.
  void Tell(char command, std::string_view bytes) {
    std::string message(1, command);
    message += std::string(bytes.substr(0, kReportSize));
    message.resize(1 + kReportSize, '\0');
    ASSERT_EQ(write(commands_, message.data(), message.size()), static_cast<ssize_t>(message.size()));
    char done;
    ASSERT_EQ(read(answers_, &done, 1), 1);
  }
  // The child's side: only system calls, as befits a fork of a process with threads.
  [[noreturn]] static void Serve(int commands, int answers) {
    int connection = -1;
    char message[1 + kReportSize];
    while (read(commands, message, sizeof message) == static_cast<ssize_t>(sizeof message)) {
      if (message[0] == 'c') {
        connection = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = ProgressAddress();
        if (connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) _exit(1);
      } else if (message[0] == 's') {
        (void)send(connection, message + 1, strnlen(message + 1, kReportSize), MSG_NOSIGNAL);
      } else {
        close(connection);
      }
      (void)write(answers, "!", 1);
    }
    _exit(0);
  }

  pid_t pid_;
  int commands_ = -1;
  int answers_ = -1;
};

// A job's listener, with the reports it hands on kept in order, each tool's apart.
class ProgressListenerTest : public ::testing::Test {
 protected:
  void Open() {
    listener_.emplace();
    ASSERT_TRUE(listener_->Listening());
  }

  // Expects a tool, its reports kept under `tool` (0 for the tests' own in-process tools).
  ProgressListener::Ticket Expect(int tool = 0) {
    return listener_->Expect([this, tool](std::uint64_t current, std::uint64_t total) {
      std::lock_guard lock(mutex_);
      shown_[tool].push_back({total, current});
      added_.notify_all();
    });
  }

  // Waits until the tool's reports have been handed on `count` times in all.
  void AwaitReports(std::size_t count, int tool = 0) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(added_.wait_for(lock, kHangGuard, [&] { return shown_[tool].size() >= count; }))
        << "nothing handed on for tool " << tool;
  }

  // One report from the tool; returns once the listener has handed it on, so that the next send is
  // a receive of its own.
  void Report(FakeTool& tool, std::string_view bytes) {
    tool.Send(bytes);
    AwaitReports(++reportsSent_);
  }

  // One tool of this process that connects, sends these reports one receive each and closes.
  void RunStage(const std::vector<std::string>& reports) {
    const ProgressListener::Ticket ticket = Expect();
    FakeTool tool;
    EXPECT_TRUE(tool.Connect());
    for (const std::string& report : reports) Report(tool, report);
    tool.Close();
    listener_->Forget(ticket);
  }

  std::vector<Shown> Reports(int tool = 0) {
    std::lock_guard lock(mutex_);
    return shown_[tool];
  }

  std::optional<ProgressListener> listener_;

 private:
  std::mutex mutex_;
  std::condition_variable added_;
  std::map<int, std::vector<Shown>> shown_;
  std::size_t reportsSent_ = 0;
};

struct ReportCase {
  const char* name;
  std::vector<std::string> receives;  // each sent once the listener has shown the one before
  std::vector<Shown> shown;           // what each receive reported
};

void PrintTo(const ReportCase& reportCase, std::ostream* out) { *out << reportCase.name; }

class ReportParsingTest : public ProgressListenerTest, public ::testing::WithParamInterface<ReportCase> {};

// Before a report names them, the count done is 0 of the 100 the dialog opens with. A count is what
// the tool said, never wrapped to fit a bar and never below 0.
const ReportCase kReportCases[] = {
    {"BothKeys", {"cur:12 Total:300"}, {{300, 12}}},
    {"KeysInTwoReports", {"Total:300", "cur:150"}, {{300, 0}, {300, 150}}},
    {"LargeTotalIsKeptWhole", {"Total:70000"}, {{70000, 0}}},
    {"NegativeTotalIsNone", {"Total:-1"}, {{0, 0}}},
    {"WhiteSpaceBeforeNumber", {"cur: 7"}, {{100, 7}}},
    {"NoDigitsGiveZero", {"cur:5", "cur:abc"}, {{100, 5}, {100, 0}}},
    {"NegativeCountIsNone", {"cur:-3"}, {{100, 0}}},
    {"ExplicitPlus", {"cur:+8 Total:+9"}, {{9, 8}}},
    {"NumberWrapsAt32Bits", {"cur:4294967297"}, {{100, 1}}},
    {"KeysAreCaseSensitive", {"cur:5 Total:9", "CUR:6 total:10"}, {{9, 5}, {9, 5}}},
    {"FirstOccurrenceCounts", {"cur:1 cur:2"}, {{100, 1}}},
    {"KeyAmongOtherText", {"frame 3: cur:42, Total:84 (50%)"}, {{84, 42}}},
    {"ReportWithoutKeysResends", {"Total:300 cur:10", "working"}, {{300, 10}, {300, 10}}},
    {"TextAfterZeroByteIgnored", {"cur:5\0Total:9"s}, {{100, 5}}},
    {"KeySplitAcrossReports", {"cu", "r:40"}, {{100, 0}, {100, 0}}},
    {"NumberSplitAcrossReports", {"cur:4", "0"}, {{100, 4}, {100, 4}}},
    {"KeyEndingAFullReport", {std::string(252, '.') + "cur:1234"}, {{100, 1234}}},
    {"KeyCutByAFullReport", {std::string(256, '.') + "cur:"}, {{100, 0}}},
    // A receive takes at most 260 bytes: the digits beyond them are the next report's.
    {"LongSendIsTwoReports",
     {std::string(252, '.') + "cur:1234" + "5678 Total:9000" + std::string(25, '.')},
     {{100, 1234}, {9000, 1234}}},
};

TEST_P(ReportParsingTest, ShowsEachReceive) {
  Open();
  RunStage(GetParam().receives);
  EXPECT_EQ(Reports(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Reports, ReportParsingTest, ::testing::ValuesIn(kReportCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One listener for the three stages of a job, then another for the next job: each stage starts from
// the counts the dialog opens with.
TEST_F(ProgressListenerTest, TwoJobsOfStagesInARow) {
  for (int job = 0; job < 2; ++job) {
    Open();
    for (int stage = 0; stage < 3; ++stage) RunStage({"cur:" + std::to_string(stage) + " Total:" + std::to_string(10 * job + 10)});
    RunStage({"cur:5"});
    listener_.reset();
  }
  EXPECT_EQ(Reports(), (std::vector<Shown>{{10, 0}, {10, 1}, {10, 2}, {100, 5}, {20, 0}, {20, 1}, {20, 2}, {100, 5}}));
}

// No second conversion can start while one runs, whatever stage it is in: the port stays taken from
// the job's start to its end, also between stages and during the frame stage.
TEST_F(ProgressListenerTest, PortIsHeldFromTheJobsStartToItsEnd) {
  const auto bindable = [] {
    const int other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = ProgressAddress();
    const bool bound = bind(other, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(other);
    return bound;
  };
  Open();
  EXPECT_FALSE(bindable());
  RunStage({"cur:1 Total:2"});
  EXPECT_FALSE(bindable()) << "between two stages";
  const ProgressListener::Ticket ticket = Expect();
  EXPECT_FALSE(bindable()) << "during a stage";
  listener_->Forget(ticket);
  listener_.reset();
  EXPECT_TRUE(bindable());
}

// A connection that no expected tool is left to take, during a tool's run or between tools' runs, is
// turned away at once and never heard.
TEST_F(ProgressListenerTest, OtherConnectionsAreRefused) {
  Open();
  const ProgressListener::Ticket ticket = Expect();
  FakeTool first;
  EXPECT_TRUE(first.Connect());
  Report(first, "cur:1 Total:5");  // handed on, so the listener has taken this connection
  FakeTool second;
  ASSERT_TRUE(second.Connect());
  second.TrySend("cur:99 Total:99");
  EXPECT_TRUE(second.TurnedAway());
  Report(first, "cur:2");
  first.Close();
  listener_->Forget(ticket);

  FakeTool between;
  ASSERT_TRUE(between.Connect());
  between.TrySend("cur:77 Total:99");
  EXPECT_TRUE(between.TurnedAway());
  listener_.reset();
  EXPECT_EQ(Reports(), (std::vector<Shown>{{5, 1}, {5, 2}}));
}

TEST_F(ProgressListenerTest, ToolThatNeverConnectsEndsWithTheStage) {
  Open();
  listener_->Forget(Expect());
  listener_.reset();
  EXPECT_TRUE(Reports().empty());
}

TEST_F(ProgressListenerTest, ReportsOfAToolThatEndedBeforeTheListenerLookedAreShown) {
  Open();
  const ProgressListener::Ticket ticket = Expect();
  {
    FakeTool quick;
    EXPECT_TRUE(quick.Connect());
    quick.Send("cur:7 Total:9");
  }
  listener_->Forget(ticket);
  EXPECT_EQ(Reports(), (std::vector<Shown>{{9, 7}}));
}

// The tools pad each report with zero bytes to a whole receive, so that one sent right after another
// is still shown on its own: here three arrive together before the listener has read any.
TEST_F(ProgressListenerTest, PaddedReportsSentTogetherAreShownEach) {
  const auto padded = [](std::string report) {
    report.resize(kReportSize, '\0');
    return report;
  };
  Open();
  const ProgressListener::Ticket ticket = Expect();
  {
    FakeTool quick;
    EXPECT_TRUE(quick.Connect());
    quick.Send(padded("cur:1 Total:9") + padded("cur:4 Total:9") + padded("cur:9 Total:9"));
  }
  listener_->Forget(ticket);
  EXPECT_EQ(Reports(), (std::vector<Shown>{{9, 1}, {9, 4}, {9, 9}}));
}

TEST_F(ProgressListenerTest, ConnectionLeftOpenDoesNotHoldTheStagesEnd) {
  Open();
  const ProgressListener::Ticket ticket = Expect();
  FakeTool lingering;
  EXPECT_TRUE(lingering.Connect());
  Report(lingering, "cur:3 Total:4");
  listener_->Forget(ticket);
  // The next stage's tool is heard although the first one never closed.
  RunStage({"cur:1 Total:2"});
  EXPECT_EQ(Reports(), (std::vector<Shown>{{4, 3}, {2, 1}}));
}

// Two tools at once, each on a connection of its own, told apart by the process their reports name:
// the second tool connects and reports before the first and before the job knows its process, yet
// each tool's reports reach its own handler alone.
TEST_F(ProgressListenerTest, ToolsAtOnceAreToldApartByTheirProcesses) {
  Open();
  ChildTool video;
  ChildTool sound;
  const ProgressListener::Ticket videoTicket = Expect(1);
  const ProgressListener::Ticket soundTicket = Expect(2);
  const auto named = [](const ChildTool& tool, const std::string& report) {
    return report + " pid:" + std::to_string(tool.pid());
  };
  sound.Connect();
  sound.Send(named(sound, "cur:5 Total:10"));
  listener_->Started(videoTicket, video.pid());
  video.Connect();
  video.Send(named(video, "cur:1 Total:2"));
  AwaitReports(1, 1);
  listener_->Started(soundTicket, sound.pid());
  AwaitReports(1, 2);
  video.Send(named(video, "cur:2"));
  sound.Send(named(sound, "cur:10"));
  AwaitReports(2, 1);
  AwaitReports(2, 2);
  video.Close();
  sound.Close();
  listener_->Forget(videoTicket);
  listener_->Forget(soundTicket);
  EXPECT_EQ(Reports(1), (std::vector<Shown>{{2, 1}, {2, 2}}));
  EXPECT_EQ(Reports(2), (std::vector<Shown>{{10, 5}, {10, 10}}));
}

// With the port taken by another program the listener does not listen, and what a tool sends reaches
// that program alone.
TEST_F(ProgressListenerTest, PortTakenByAnotherProgramIsNotListenedOn) {
  const int other = ListenOnProgressPort();
  listener_.emplace();
  EXPECT_FALSE(listener_->Listening());
  const ProgressListener::Ticket ticket =
      listener_->Expect([](std::uint64_t, std::uint64_t) { ADD_FAILURE() << "a report reached the job"; });
  FakeTool tool;
  EXPECT_TRUE(tool.Connect());
  tool.Send("cur:9 Total:10");
  tool.Close();
  listener_->Forget(ticket);
  listener_.reset();

  const int taken = accept4(other, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  EXPECT_GE(taken, 0) << "the connection belongs to the other program";
  char received[32] = {};
  EXPECT_EQ(recv(taken, received, sizeof received, 0), 14);
  EXPECT_STREQ(received, "cur:9 Total:10");
  close(taken);
  close(other);
}

}  // namespace
