// The media tools as the converter runs them: its exact command lines, the files the tools leave
// behind, their progress reports, their refusals and their child processes.

#include "container/mpeg_audio.h"
#include "protocol/progress_protocol.h"
#include "job/tool_commands.h"
#include "platform/process.h"
#include "protocol/tool_results.h"
#include "support/avi_headers.h"
#include "support/test_support.h"
#include "texts/reader_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <signal.h>
#include <spawn.h>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The process's own environment, copied by Program so that each child inherits everything but, on
// request, its PATH.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::ReadFileText;
using testing_support::TempDir;

// Every tool path here is built once, from a folder the build passes in as a macro, so the tests
// run the tools of the build being tested.
const fs::path kToolsDir = FRAMELOOM_TOOLS_DIR;
const std::string kMencoder = (kToolsDir / "mencoder.exe").string();
const std::string kMplayer = (kToolsDir / "mplayer.exe").string();
// The recorded clip that RealClipGoesThroughAllStages and two KilledTool cases use; those tests
// skip when the file is absent.
const fs::path kRealSample = fs::path(FRAMELOOM_SAMPLES_DIR) / "bottle-detection.mp4";

// ---- running programs ----------------------------------------------------------------------------

struct Finished {
  // -1 only while nothing has been waited for; Wait sets the exit code, or 128 plus the signal
  // number for a program ended by a signal, as shells report it.
  int status = -1;
  std::string output;
  std::string errors;
};

// One program started with posix_spawnp in `workDir`, its standard output and error in files of
// `logDir`.
class Program {
 public:
  // Throws when posix_spawnp fails; a program that starts but cannot run its own work shows that
  // only through Wait's status and error text.
  Program(const std::vector<std::string>& argv, const fs::path& workDir, const fs::path& logDir,
          const std::optional<std::string>& pathVariable = std::nullopt) {
    // Counts across every Program of the test process, so each run's logs get a name of their own
    // even when several runs share one log folder.
    static int counter = 0;
    const std::string stem = "run" + std::to_string(++counter);
    outputFile_ = logDir / (stem + ".out");
    errorFile_ = logDir / (stem + ".err");

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The strings are copied into a local vector so that envp can point into storage that lives
    // until posix_spawnp has returned.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      if (pathVariable && std::string(*e).starts_with("PATH=")) continue;
      environment.emplace_back(*e);
    }
    // With a PATH given, the inherited PATH is dropped and this one added last, so the child sees
    // exactly one PATH entry.
    if (pathVariable) environment.push_back("PATH=" + *pathVariable);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    // The child's standard input reads /dev/null, so no tool can wait on the terminal; its output
    // and errors go to truncated files that Wait reads back.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A glibc extension: the child changes into workDir before it runs, leaving the test's own
    // current directory as it is.
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    const int error = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
  }

  pid_t pid() const { return pid_; }

  // WNOWAIT looks at an ended child without reaping it, so the later Wait still finds it and its
  // status. With WNOHANG, waitid returns 0 and leaves si_pid 0 while the child runs, hence the pid
  // check.
  bool HasEnded() const {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
  }

  // Blocks until the child ends and reaps it; a second call on the same Program would find no
  // child to wait for.
  Finished Wait() {
    int waitStatus = 0;
    // Retries only when a signal breaks into the wait; any other error leaves waitStatus at 0,
    // which reads as an exit code of 0.
    while (waitpid(pid_, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    Finished finished;
    finished.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
    finished.output = ReadFileText(outputFile_);
    finished.errors = ReadFileText(errorFile_);
    return finished;
  }

 private:
  pid_t pid_ = 0;
  fs::path outputFile_;
  fs::path errorFile_;
};

// ---- the converter's command lines, split as the platform splits them -------------------------------

// The program and the arguments of a command line the converter builds, with the build's own tools.
std::vector<std::string> LineOf(const ToolCommand& command) {
  // The program goes in front of its arguments, giving the argv a spawn expects, program name
  // first.
  std::vector<std::string> line = command.arguments;
  line.insert(line.begin(), command.program);
  return line;
}

// ShrinkLine, SoundLine and DumpLine are the converter's three stages, 0, 1 and 2, over one
// source; the bitmap lines take a frame number instead of a source.
std::vector<std::string> ShrinkLine(const fs::path& source) {
  return LineOf(ReduceVideoCommand(FRAMELOOM_TOOLS_DIR, source.string()));
}
std::vector<std::string> SoundLine(const fs::path& source) {
  return LineOf(ExtractSoundCommand(FRAMELOOM_TOOLS_DIR, source.string()));
}
std::vector<std::string> DumpLine(const fs::path& source) { return LineOf(DumpFramesCommand(FRAMELOOM_TOOLS_DIR, source.string())); }
std::vector<std::string> PaletteBitmapLine(int frame) { return LineOf(PaletteBitmapCommand(FRAMELOOM_TOOLS_DIR, frame)); }
std::vector<std::string> TrueColorBitmapLine(int frame) {
  return LineOf(TrueColorBitmapCommand(FRAMELOOM_TOOLS_DIR, frame));
}

// Eight digits with leading zeros, so frame 7 is "00000007", as CountFrameImages expects the
// dump's file names to be.
std::string FrameName(int frame) {
  char name[16];
  std::snprintf(name, sizeof name, "%08d", frame);
  return name;
}

// ---- reading what the tools leave ----------------------------------------------------------------

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // Little-endian, as bitmap headers store their numbers; the top byte is widened first so that
  // shifting it by 24 stays unsigned. Any read past the end throws from at().
  return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

struct BitmapInfo {
  std::int32_t width = 0;
  std::int32_t height = 0;
  int bitsPerPixel = 0;
  std::uint32_t compression = 0;
};

// Reads the fields of a bitmap file header and the 40-byte info header that follows it: width at
// 18, height at 22, bits per pixel at 28 and compression at 30.
BitmapInfo ReadBitmapInfo(const fs::path& file) {
  const std::vector<std::uint8_t> b = ReadFileBytes(file);
  // 54 bytes are the 14 of the file header and the 40 of the info header, the least a bitmap with
  // these fields can have.
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') throw std::runtime_error(file.string() + " is no bitmap");
  return {static_cast<std::int32_t>(Le32(b, 18)), static_cast<std::int32_t>(Le32(b, 22)), Le16(b, 28), Le32(b, 30)};
}

// The stream read by the converter's own MPEG audio reader, from its first byte.
MpegAudioSummary ReadMp3(const std::vector<std::uint8_t>& bytes) {
  // The reader asks for bytes by offset; the lambda answers false for any range not wholly inside
  // the file, so a stream that stops mid-frame shows up as a problem in the summary rather than as
  // a read past the end.
  return SummariseMpegAudio(
      [&bytes](std::uint64_t at, std::span<std::uint8_t> into) {
        // Written as a subtraction after a bounds check, so a large offset plus a size cannot
        // overflow and wrap past the test.
        if (at > bytes.size() || bytes.size() - at < into.size()) return false;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), into.size(), into.begin());
        return true;
      },
      0, bytes.size());
}

// Returns ffprobe's key=value lines for the streams that `selector` picks, as a map; a selector
// that matches no stream yields an empty map, which ExtractSound's check of the reduced video
// relies on.
std::map<std::string, std::string> ProbeStream(const fs::path& file, const std::string& selector,
                                               const fs::path& logDir) {
  // ffprobe runs with the log folder as its working folder, so it leaves nothing in the work
  // folder that LeftBesides checks.
  Program probe({"ffprobe", "-v", "error", "-select_streams", selector, "-show_entries",
                 "stream=codec_name,width,height,avg_frame_rate,nb_frames", "-of", "default=nw=1",
                 file.string()},
                logDir, logDir);
  const Finished finished = probe.Wait();
  std::map<std::string, std::string> entries;
  std::istringstream lines(finished.output);
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    // Only the first '=' splits a line, so a value that holds '=' stays whole; with several
    // matching streams a later stream's value replaces an earlier one's.
    if (equals != std::string::npos) entries[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return entries;
}

// The frame images in temp, by number; fails the test on any other name or a gap.
int CountFrameImages(const fs::path& temp) {
  // A set sorts the numbers, so the first and last elements give the lowest and highest frame
  // number.
  std::set<int> numbers;
  for (const auto& entry : fs::directory_iterator(temp)) {
    const std::string name = entry.path().filename().string();
    // Twelve characters whose first non-digit stands at 8: eight digits, then ".jpg", as in
    // "00000012.jpg". A file such as "frame1.jpg" fails this and the test with it.
    const bool frameImage = name.size() == 12 && name.ends_with(".jpg") &&
                            name.find_first_not_of("0123456789") == 8;
    EXPECT_TRUE(frameImage) << name;
    if (!frameImage) continue;
    numbers.insert(std::stoi(name.substr(0, 8)));
  }
  // An empty or absent-frame folder counts as 0 and skips the checks below, which the failing runs
  // expect.
  if (numbers.empty()) return 0;
  EXPECT_EQ(*numbers.begin(), 1);
  // Numbers start at 1 and are unique, so the highest equals the count only without a gap: {1, 2,
  // 4} has highest 4 but count 3.
  EXPECT_EQ(*numbers.rbegin(), static_cast<int>(numbers.size())) << "gap in the frame numbers";
  return static_cast<int>(numbers.size());
}

// ---- the progress port ---------------------------------------------------------------------------

// A listener on 127.0.0.1:5000 that takes one connection of a running program and keeps what it sends.
class ReportListener {
 public:
  // Must be made before the program under test starts, so that the program finds the port
  // listening when it connects.
  ReportListener() {
    socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Lets a new listener bind the port while connections of an earlier test's listener still wait
    // out their closing.
    setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = ProgressAddress();
    // The ctest lock keeps this suite's runs apart; on a machine shared with other builds' tests the
    // port may still be busy for a moment.
    for (int tries = 0; bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0; ++tries) {
      // 300 tries at 100 ms each: the port may stay taken for about 30 seconds before the test
      // gives up.
      if (tries == 300) throw std::runtime_error("port 5000 stays taken");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // A backlog of 4 pending connections, though each run here accepts only one.
    if (listen(socket_, 4) != 0) throw std::runtime_error("cannot listen on port 5000");
  }
  ~ReportListener() { close(socket_); }

  // Everything the program sends over its connection, "" when it ends without connecting.
  std::string Collect(const Program& program) {
    // -1 means the program ended without connecting; the caller then sees no reports at all.
    const int connection = Accept(program);
    if (connection < 0) return "";
    std::string received;
    char buffer[kReportSize];
    // Reads until the program closes its side (recv returns 0) or an error; the buffer is one
    // report long, but a receive may still hold part of one or several, which ParseReports sorts
    // out.
    for (ssize_t got; (got = recv(connection, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, got);
    close(connection);
    return received;
  }

  // Takes the program's connection and closes it at once, as a converter does that goes away.
  void HangUp(const Program& program) {
    // Closing at once makes the program's later sends fail, which is what
    // ListenerThatHangsUpDoesNotStopTheTool checks the tool survives.
    const int connection = Accept(program);
    if (connection >= 0) close(connection);
  }

 private:
  // Waits in 100 ms polls for a pending connection, checking between polls whether the program has
  // ended.
  int Accept(const Program& program) {
    for (;;) {
      pollfd ready{socket_, POLLIN, 0};
      if (poll(&ready, 1, 100) == 1) break;
      if (program.HasEnded()) {
        // One last poll without waiting, for a program that connected and then ended before the
        // check saw its connection.
        if (poll(&ready, 1, 0) == 1) break;
        return -1;
      }
    }
    // The listening socket has a connection waiting, so accept4 does not block; SOCK_CLOEXEC keeps
    // the accepted socket out of any child this process spawns.
    return accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
  }

  int socket_ = -1;
};

// One progress report: the units done so far, the total expected, and the process id of the tool
// that sent it.
struct Report {
  long long current;
  long long total;
  long long process;
};

// The reports of one run. Each must fill one receive of the converter's exactly: "cur:<n> Total:<m>
// pid:<p>" padded with zero bytes to kReportSize, so that a report sent right after another is still
// read on its own. Fails the test on anything else.
std::vector<Report> ParseReports(const std::string& received) {
  // A remainder means a short report; the loop below still reads the whole reports before it.
  EXPECT_EQ(received.size() % kReportSize, 0u) << received.size() << " bytes are not whole reports";
  std::vector<Report> reports;
  for (std::size_t start = 0; start + kReportSize <= received.size(); start += kReportSize) {
    const std::string report = received.substr(start, kReportSize);
    // The report's text ends at its first zero byte; anything non-zero after that would be caught
    // below as bad padding.
    const std::string text = report.substr(0, report.find('\0'));
    std::size_t at = 0;
    // Reads `key` followed by at least one digit at `at`, moving `at` past the digits; returns
    // nothing on a different key or no digits. For "cur:3 Total:24 pid:123" the three calls read
    // 3, 24 and 123.
    const auto keyAndNumber = [&](std::string_view key) -> std::optional<long long> {
      if (text.compare(at, key.size(), key) != 0) return std::nullopt;
      const std::size_t digits = at + key.size();
      // find_first_not_of returns npos when the digits run to the end of the text; min turns that
      // into the text's length.
      const std::size_t end = std::min(text.find_first_not_of("0123456789", digits), text.size());
      if (end == digits) return std::nullopt;
      at = end;
      return std::stoll(text.substr(digits, end - digits));
    };
    const std::optional<long long> current = keyAndNumber("cur:");
    // Each key is tried only after the one before it was read, so a report with its fields out of
    // order fails at the first that is not where expected.
    const std::optional<long long> total = current ? keyAndNumber(" Total:") : std::nullopt;
    const std::optional<long long> process = total ? keyAndNumber(" pid:") : std::nullopt;
    // Rejects trailing text after the pid (at not at the end) and any non-zero byte in the
    // padding; the first bad report ends the parse.
    if (!process || at != text.size() || report.find_first_not_of('\0', text.size()) != std::string::npos) {
      ADD_FAILURE() << "no report padded with zero bytes at byte " << start << ": " << text;
      break;
    }
    reports.push_back({*current, *total, *process});
  }
  return reports;
}

void ExpectReportsRiseToTotal(const std::vector<Report>& reports) {
  ASSERT_FALSE(reports.empty());
  // Starts at 0, so the first report's current must not be negative either.
  long long previous = 0;
  for (const Report& report : reports) {
    EXPECT_GT(report.total, 0);
    // Totals above 65535 fail: the test holds every total to what fits in 16 bits.
    EXPECT_LE(report.total, 65535);
    EXPECT_LE(report.current, report.total);
    EXPECT_GE(report.current, previous);
    previous = report.current;
  }
  // The last report must say the work is complete; a run whose reports stop short fails here even
  // though every earlier check passed.
  EXPECT_EQ(reports.back().current, reports.back().total);
}

// ---- source clips ---------------------------------------------------------------------------------

struct Clip {
  const char* name;
  const char* extension;
  const char* size;
  const char* rate;
  double seconds;
  // ffmpeg options, such as {"-c:v", "mpeg4"}, spliced into the command as they stand.
  std::vector<std::string> videoCodec;
  // Empty leaves the clip without a sound input; otherwise a 1 kHz sine of the clip's length is
  // added as a second input.
  std::vector<std::string> audioCodec;  // empty: no sound track
};

std::ostream& operator<<(std::ostream& out, const Clip& clip) { return out << clip.name; }

// The six containers the converter accepts, with codecs each takes, odd frame rates, with and without sound.
const Clip kClips[] = {
    {"avi_mpeg4_mp3", ".avi", "320x240", "25", 2.0, {"-c:v", "mpeg4"}, {"-c:a", "libmp3lame"}},
    {"avi_mjpeg_pcm", ".avi", "320x240", "12.5", 1.5, {"-c:v", "mjpeg"}, {"-c:a", "pcm_s16le"}},
    {"avi_silent", ".avi", "320x240", "30000/1001", 1.0, {"-c:v", "mpeg4"}, {}},
    {"mov_mpeg4_aac", ".mov", "320x240", "30000/1001", 2.0, {"-c:v", "mpeg4"}, {"-c:a", "aac"}},
    {"mp4_mpeg4_aac", ".mp4", "640x360", "12.5", 2.0, {"-c:v", "mpeg4"}, {"-c:a", "aac"}},
    {"asf_wmv2_wmav2", ".asf", "320x240", "25", 1.5, {"-c:v", "wmv2"}, {"-c:a", "wmav2"}},
    {"wmv_wmv2_wmav2", ".wmv", "320x240", "30000/1001", 2.0, {"-c:v", "wmv2"}, {"-c:a", "wmav2"}},
    {"3gp_h263_aac", ".3gp", "176x144", "30000/1001", 2.0, {"-c:v", "h263"}, {"-c:a", "aac", "-ac", "1"}},
};

// Gives each test a fresh work folder, where sources are made and tools run, and a separate log
// folder, so that LeftBesides sees only what the tools themselves leave.
class ToolsTest : public ::testing::Test {
 protected:
  // Runs one program to its end in the work folder; an optional PATH replaces the inherited one.
  Finished Run(const std::vector<std::string>& argv,
               const std::optional<std::string>& pathVariable = std::nullopt) {
    Program program(argv, work_.path(), logs_.path(), pathVariable);
    return program.Wait();
  }

  // Writes the clip into the work folder as name plus extension, the container being chosen by
  // ffmpeg from the extension, and throws with ffmpeg's errors if it cannot be made.
  fs::path MakeClip(const Clip& clip) {
    const fs::path file = work_ / (std::string(clip.name) + clip.extension);
    const std::string seconds = std::to_string(clip.seconds);
    // testsrc2 is a moving test picture; -loglevel error keeps the log to errors only.
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                     std::string("testsrc2=size=") + clip.size + ":rate=" + clip.rate +
                                         ":duration=" + seconds};
    if (!clip.audioCodec.empty()) {
      argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=" + seconds});
    }
    argv.insert(argv.end(), clip.videoCodec.begin(), clip.videoCodec.end());
    argv.insert(argv.end(), clip.audioCodec.begin(), clip.audioCodec.end());
    argv.insert(argv.end(), {"-y", file.string()});
    // The temporary Program is waited for at once; its logs go to the log folder, so the work
    // folder holds only the clip.
    const Finished made = Program(argv, work_.path(), logs_.path()).Wait();
    if (made.status != 0) throw std::runtime_error("cannot make " + file.string() + ": " + made.errors);
    return file;
  }

  // Every entry of the work folder but `source`.
  std::set<std::string> LeftBesides(const fs::path& source) {
    // Names only, not paths; subfolders such as "temp" count as entries too.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_.path())) {
      // Compares whole paths, so passing an empty path removes nothing and every entry is
      // returned.
      if (entry.path() != source) names.insert(entry.path().filename().string());
    }
    return names;
  }

  TempDir work_;
  TempDir logs_;
};

// ---- stage 0: the reduced video ------------------------------------------------------------------
// No listener runs in these tests: the tools work on without one.

class ShrinkVideo : public ToolsTest, public ::testing::WithParamInterface<Clip> {};

TEST_P(ShrinkVideo, LeavesAviAt160x120And8FramesPerSecond) {
  const fs::path source = MakeClip(GetParam());
  const Finished run = Run(ShrinkLine(source));
  ASSERT_EQ(run.status, 0) << run.errors;
  // Exactly one new file, named by appending "xrftemp.avi" to the source's whole file name,
  // extension included.
  EXPECT_EQ(LeftBesides(source), std::set<std::string>{source.filename().string() + "xrftemp.avi"});

  const fs::path reduced = source.string() + "xrftemp.avi";
  const auto video = ProbeStream(reduced, "v:0", logs_.path());
  EXPECT_EQ(video.at("width"), "160");
  EXPECT_EQ(video.at("height"), "120");
  EXPECT_EQ(video.at("avg_frame_rate"), "8/1");
  // Within one frame of the clip's length at 8 frames per second: a 1.5 s clip gives 12 frames, a
  // 2.0 s clip 16.
  EXPECT_NEAR(std::stod(video.at("nb_frames")), GetParam().seconds * 8, 1.0);
  // An empty map: ffprobe found no audio stream in the reduced video.
  EXPECT_TRUE(ProbeStream(reduced, "a", logs_.path()).empty()) << "the frame dump needs no sound";
}

INSTANTIATE_TEST_SUITE_P(Containers, ShrinkVideo, ::testing::ValuesIn(kClips),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- stage 1: the sound --------------------------------------------------------------------------

class ExtractSound : public ToolsTest, public ::testing::WithParamInterface<Clip> {};

// A clip with sound must give a raw MPEG audio stream at 32 kbit/s in one channel; a clip without
// sound must give a file of zero bytes and still a zero exit.
TEST_P(ExtractSound, LeavesBareMp3At32KbitMonoOrAnEmptyFileForNoSound) {
  const fs::path source = MakeClip(GetParam());
  const fs::path mp3 = source.string() + ".mp3";
  // An earlier job's sound must not pass for this film's.
  testing_support::WriteFileText(mp3, "an earlier run's sound");
  // Stage 1 writes its result next to the source, under the source's name plus ".mp3".
  const Finished run = Run(SoundLine(source));
  if (GetParam().audioCodec.empty()) {
    // No failure: an empty sound file tells the converter that the film has no sound.
    EXPECT_EQ(run.status, 0);
    // The tool's notice of the missing sound, which a log can show though the run succeeds.
    EXPECT_NE(run.errors.find("no audio stream"), std::string::npos) << run.errors;
    EXPECT_EQ(LeftBesides(source), std::set<std::string>{mp3.filename().string()});
    EXPECT_EQ(fs::file_size(mp3), 0u);
    return;
  }
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(LeftBesides(source), std::set<std::string>{mp3.filename().string()});

  const std::vector<std::uint8_t> bytes = ReadFileBytes(mp3);
  ASSERT_GT(bytes.size(), 4u);
  // No ID3 tag before the stream, and no Xing or Info header in its first 200 bytes: the file must
  // begin with an ordinary audio frame.
  EXPECT_NE(std::string(bytes.begin(), bytes.begin() + 3), "ID3");
  const std::string firstFrame(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 200));
  EXPECT_EQ(firstFrame.find("Xing"), std::string::npos);
  EXPECT_EQ(firstFrame.find("Info"), std::string::npos);

  // Frames from the first byte on, all alike but for the bit rate (or the reader says where not).
  EXPECT_TRUE(ParseMpegAudioFrameHeader(std::span<const std::uint8_t, 4>(bytes.data(), 4)).has_value());
  // The converter's own reader walks every frame; any problem it meets is reported as text, which
  // must be empty.
  const MpegAudioSummary stream = ReadMp3(bytes);
  EXPECT_EQ(FindingText(stream.problem, EnglishCatalogue()), "");
  ASSERT_TRUE(stream.first.has_value());
  EXPECT_EQ(stream.first->layer, 3);
  EXPECT_EQ(stream.lowestBitRate, 32000u);
  EXPECT_EQ(stream.highestBitRate, 32000u);
  EXPECT_EQ(stream.first->mode, ChannelMode::kMono);
  // Frames without padding, so every frame at one bit rate has the same size.
  EXPECT_EQ(stream.paddedFrames, 0u) << "padding=0";
  EXPECT_NEAR(stream.seconds, GetParam().seconds, 0.25);
}

INSTANTIATE_TEST_SUITE_P(Containers, ExtractSound, ::testing::ValuesIn(kClips),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- stage 2 and the bitmaps ---------------------------------------------------------------------

struct DumpCase {
  const char* name;
  bool throughMencoder;  // the reduced video of stage 0, else a clip of another codec named like one
};

std::ostream& operator<<(std::ostream& out, const DumpCase& c) { return out << c.name; }

class DumpFrames : public ToolsTest, public ::testing::WithParamInterface<DumpCase> {};

TEST_P(DumpFrames, WritesNumberedJpegsThatDjpegTurnsIntoBothBitmaps) {
  // A clip of another shape and frame rate than stage 0 gives, so that the dump really works from
  // the reduced video.
  const Clip clip{"clip", ".mp4", "320x240", "30000/1001", 2.0, {"-c:v", "mpeg4"}, {}};
  const fs::path source = MakeClip(clip);
  // Either stage 0 makes the reduced video from the clip, or ffmpeg writes an MPEG-4 AVI under the
  // same name.
  if (GetParam().throughMencoder) {
    const Finished shrunk = Run(ShrinkLine(source));
    ASSERT_EQ(shrunk.status, 0) << shrunk.errors;
  } else {
    // Name and extension together give "clip.mp4xrftemp.avi", the name stage 0 would give the
    // reduced video of "clip.mp4".
    const Clip mpeg4{"clip.mp4xrftemp", ".avi", "160x120", "8", 2.0, {"-c:v", "mpeg4"}, {}};
    MakeClip(mpeg4);
  }
  const fs::path temp = work_ / "temp";
  const std::string reduced = source.string() + "xrftemp.avi";
  // ffprobe's frame count of the dump's input is the number of images the dump must write.
  const int expected = std::stoi(ProbeStream(reduced, "v:0", logs_.path()).at("nb_frames"));
  const Finished run = Run(DumpLine(source));
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(CountFrameImages(temp), expected);

  // The first and the last frame, as numbered by the dump, each turned into both bitmaps.
  for (int frame : {1, expected}) {
    const Finished palette = Run(PaletteBitmapLine(frame));
    const Finished trueColor = Run(TrueColorBitmapLine(frame));
    ASSERT_EQ(palette.status, 0) << palette.errors;
    ASSERT_EQ(trueColor.status, 0) << trueColor.errors;
    // The palette bitmap is named after the image plus ".bmp", the true-colour one plus "_24.bmp",
    // both in the same temp folder.
    const BitmapInfo eight = ReadBitmapInfo(temp / (FrameName(frame) + ".jpg.bmp"));
    const BitmapInfo twentyFour = ReadBitmapInfo(temp / (FrameName(frame) + ".jpg_24.bmp"));
    EXPECT_EQ(eight.width, 160);
    // A negative height marks a bitmap stored top row first, so only its size is checked.
    EXPECT_EQ(std::abs(eight.height), 120);
    EXPECT_EQ(eight.bitsPerPixel, 8);
    EXPECT_EQ(eight.compression, 0u);
    EXPECT_EQ(twentyFour.width, 160);
    EXPECT_EQ(std::abs(twentyFour.height), 120);
    EXPECT_EQ(twentyFour.bitsPerPixel, 24);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, DumpFrames,
                         ::testing::Values(DumpCase{"ReducedMjpeg", true}, DumpCase{"OtherCodec", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolsTest, DumpCreatesTheFrameFolderUnderTheCurrentDirectory) {
  const Clip clip{"clip", ".avi", "160x120", "8", 1.0, {"-c:v", "mjpeg"}, {}};
  const fs::path source = MakeClip(clip);
  // Only the reduced video's name exists, so the dump can find its input without stage 0 having
  // run.
  fs::rename(source, source.string() + "xrftemp.avi");
  // The dump itself must create "temp" in its working folder.
  ASSERT_FALSE(fs::exists(work_ / "temp"));
  const Finished run = Run(DumpLine(source));
  ASSERT_EQ(run.status, 0) << run.errors;
  // One second at 8 frames per second.
  EXPECT_EQ(CountFrameImages(work_ / "temp"), 8);
}

TEST_F(ToolsTest, DumpRefusesAFrameFolderThatAlreadyHoldsFrameImages) {
  const Clip clip{"clip", ".avi", "160x120", "8", 1.0, {"-c:v", "mjpeg"}, {}};
  const fs::path source = MakeClip(clip);
  fs::rename(source, source.string() + "xrftemp.avi");
  // Someone's own image under a frame's name: neither counted with this film's frames nor lost.
  fs::create_directory(work_ / "temp");
  // An image already in temp under the first frame's name.
  testing_support::WriteFileText(work_ / "temp" / "00000001.jpg", "not a frame of this film");

  const Finished run = Run(DumpLine(source));
  // The dump refuses the folder rather than writing over or mixing in with the image already
  // there.
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.errors.find("already holds frame images"), std::string::npos) << run.errors;
  EXPECT_EQ(testing_support::ReadFileText(work_ / "temp" / "00000001.jpg"), "not a frame of this film");
  // The folder still holds that one image and no frame of the film.
  EXPECT_EQ(CountFrameImages(work_ / "temp"), 1);
}

// The frame dump reads the frame count of an AVI's video from its headers; every other file is left
// to ffprobe.
using FileBytes = std::vector<std::uint8_t>;

struct AviCase {
  const char* name;
  // The bytes to read, from those of the reduced video, of its source (an MPEG-4 AVI) and of an AVI
  // of sound alone.
  FileBytes (*bytes)(FileBytes reduced, FileBytes source, FileBytes sound);
  // When true, ReadAviVideoInfo must give a frame count that ffprobe confirms; when false it must
  // give nothing at all.
  bool read;  // else nothing is returned and ffprobe has to look
};

std::ostream& operator<<(std::ostream& out, const AviCase& c) { return out << c.name; }

class AviHeaders : public ToolsTest, public ::testing::WithParamInterface<AviCase> {};

TEST_P(AviHeaders, GiveTheFrameCountOfAnAvisVideoOrNothing) {
  // An MPEG-4 AVI of 2.5 s, which stage 0 shrinks into the reduced video used by most cases.
  const fs::path source = MakeClip({"clip", ".avi", "320x240", "25", 2.5, {"-c:v", "mpeg4"}, {}});
  // "-vn" as the video options drops the picture, so this AVI holds a sound stream alone.
  const fs::path sound = MakeClip({"sound", ".avi", "320x240", "25", 1.0, {"-vn"}, {"-c:a", "pcm_s16le"}});
  ASSERT_EQ(Run(ShrinkLine(source)).status, 0);
  const fs::path reduced = source.string() + "xrftemp.avi";
  const fs::path file = work_ / "read.avi";
  // Each case builds its file from the bytes of the three made files.
  testing_support::WriteFileBytes(
      file, GetParam().bytes(ReadFileBytes(reduced), ReadFileBytes(source), ReadFileBytes(sound)));

  // The reader under test, which works from the AVI's headers, not by running a tool.
  const std::optional<tools::MediaInfo> info = tools::ReadAviVideoInfo(file.string());
  // Fails when headers that should be read are refused, or broken ones read.
  ASSERT_EQ(info.has_value(), GetParam().read);
  if (!info) return;
  EXPECT_TRUE(info->readable);
  EXPECT_TRUE(info->hasVideo);
  // The header's count must match ffprobe's count of frames in the same file.
  EXPECT_EQ(info->VideoFrameCount(), std::stoll(ProbeStream(file, "v:0", logs_.path()).at("nb_frames")));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, AviHeaders,
    ::testing::Values(
        AviCase{"MadeByMencoder", [](FileBytes reduced, FileBytes, FileBytes) { return reduced; }, true},
        AviCase{"OtherCodec", [](FileBytes, FileBytes source, FileBytes) { return source; }, true},
        AviCase{"SoundOnly", [](FileBytes, FileBytes, FileBytes sound) { return sound; }, false},
        AviCase{"TruncatedInItsHeaders",
                [](FileBytes reduced, FileBytes, FileBytes) {
                  // 100 bytes end inside the first stream's list, so its headers are cut off.
                  reduced.resize(100);  // inside the first stream's list
                  return reduced;
                },
                false},
        AviCase{"OtherRiffForm",
                [](FileBytes reduced, FileBytes, FileBytes) {
                  // Bytes 8 to 11 of a RIFF file give its form type; "WAVE" there makes the file
                  // something other than an AVI.
                  std::copy_n("WAVE", 4, reduced.begin() + 8);
                  return reduced;
                },
                false},
        AviCase{"ChunkRunsPastItsList",
                [](FileBytes reduced, FileBytes, FileBytes) {
                  // The size of the first stream's list, which follows the 56 bytes of 'avih'.
                  std::fill_n(reduced.begin() + 92, 4, 0xF0);
                  // 12 bytes of RIFF header, 12 of the 'hdrl' list header, 8 of the 'avih' header
                  // and its 56 bytes put the 'strl' list at 88, with its size at 92; 0xF0F0F0F0
                  // runs far past the enclosing list.
                  return reduced;
                },
                false},
        AviCase{"NotRiff",
                [](FileBytes, FileBytes, FileBytes) {
                  // No RIFF header at all.
                  const std::string text = "this is no video at all";
                  return FileBytes(text.begin(), text.end());
                },
                false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolsTest, SourceNameWithSpacesColonAndPercentGoesThroughAllStages) {
  // A space, a colon and a percent sign in the name, each of which a command line or a tool's
  // option parsing could split or read as a format.
  const Clip clip{"my film: 100%", ".avi", "320x240", "25", 1.0, {"-c:v", "mpeg4"}, {"-c:a", "libmp3lame"}};
  const fs::path source = MakeClip(clip);
  // The stages in the converter's order, each depending on the file the one before it leaves.
  for (const auto& line : {ShrinkLine(source), SoundLine(source), DumpLine(source)}) {
    const Finished run = Run(line);
    ASSERT_EQ(run.status, 0) << run.errors;
  }
  // A 1 s clip gives 8 frames.
  EXPECT_EQ(CountFrameImages(work_ / "temp"), 8);
  const MpegAudioSummary sound = ReadMp3(ReadFileBytes(source.string() + ".mp3"));
  EXPECT_EQ(FindingText(sound.problem, EnglishCatalogue()), "");
  EXPECT_EQ(sound.highestBitRate, 32000u);
}

// ---- progress reports ----------------------------------------------------------------------------

struct StageCase {
  const char* name;
  int stage;
};

std::ostream& operator<<(std::ostream& out, const StageCase& c) { return out << c.name; }

class StageReports : public ToolsTest, public ::testing::WithParamInterface<StageCase> {};

TEST_P(StageReports, RiseToTotalAndEndWithCurEqualToTotal) {
  const Clip clip{"clip", ".mov", "320x240", "30000/1001", 3.0, {"-c:v", "mpeg4"}, {"-c:a", "aac"}};
  const fs::path source = MakeClip(clip);
  // The dump reads the reduced video, so stage 0 has to run before stage 2 can be measured.
  if (GetParam().stage == 2) {
    ASSERT_EQ(Run(ShrinkLine(source)).status, 0);
  }
  // Indexed by the stage number of the case: 0 shrinks, 1 extracts the sound, 2 dumps frames.
  const std::vector<std::string> lines[] = {ShrinkLine(source), SoundLine(source), DumpLine(source)};

  // Listening before the tool starts, so that its first report is not lost.
  ReportListener listener;
  Program tool(lines[GetParam().stage], work_.path(), logs_.path());
  // Collect returns when the tool closes its connection; only then is the tool waited for.
  const std::string received = listener.Collect(tool);
  const Finished run = tool.Wait();
  ASSERT_EQ(run.status, 0) << run.errors;

  // Every report must parse before the rising check; ASSERT_NO_FATAL_FAILURE stops the test if
  // that check's empty-reports assertion fails.
  const std::vector<Report> reports = ParseReports(received);
  ASSERT_NO_FATAL_FAILURE(ExpectReportsRiseToTotal(reports));
  // Each report names the tool's process, by which the converter tells tools that run at once apart.
  for (const Report& report : reports) EXPECT_EQ(report.process, tool.pid());
  if (GetParam().stage == 0) {
    // The total counts the frames of the reduced video: 3 s times 8 frames per second is 24, give
    // or take one.
    EXPECT_NEAR(reports.back().total, 24, 1);  // 3 s at 8 frames per second
  } else if (GetParam().stage == 2) {
    EXPECT_EQ(reports.back().total, CountFrameImages(work_ / "temp"));
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, StageReports,
                         ::testing::Values(StageCase{"ShrinkVideo", 0}, StageCase{"ExtractSound", 1},
                                           StageCase{"DumpFrames", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolsTest, ListenerThatHangsUpDoesNotStopTheTool) {
  const Clip clip{"clip", ".mov", "320x240", "30000/1001", 3.0, {"-c:v", "mpeg4"}, {}};
  const fs::path source = MakeClip(clip);
  ReportListener listener;
  // Stage 0 on a silent 3 s clip.
  Program tool(ShrinkLine(source), work_.path(), logs_.path());
  // The listener takes the connection and closes it; the tool must then finish its work
  // regardless.
  listener.HangUp(tool);
  const Finished run = tool.Wait();
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_TRUE(fs::exists(source.string() + "xrftemp.avi"));
}

// ---- refusals and failures -----------------------------------------------------------------------

struct Refusal {
  const char* name;
  std::vector<std::string> argv;
  const char* message;
};

std::ostream& operator<<(std::ostream& out, const Refusal& r) { return out << r.name; }

class RefusedLine : public ToolsTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedLine, SaysWhyExitsNonzeroAndWritesNothing) {
  // Each line runs in an empty work folder, so the named input files do not exist; the refusal
  // must come before any attempt to read them.
  const Finished run = Run(GetParam().argv);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.errors.find(GetParam().message), std::string::npos) << run.errors;
  // The empty path matches no entry, so the work folder must hold nothing at all.
  EXPECT_TRUE(LeftBesides({}).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Tools, RefusedLine,
    ::testing::Values(
        Refusal{"MencoderUnknownOption", {kMencoder, "in.avi", "-o", "out.avi", "-nosound"}, "unknown option -nosound"},
        Refusal{"UnknownLameSetting", {kMencoder, "in.avi", "-of", "rawaudio", "-lameopts", "cbr:br=32", "q=2", "-o", "o.mp3"}, "q=2"},
        Refusal{"OtherAudioCodec", {kMencoder, "in.avi", "-oac", "pcm", "-o", "out.avi"}, "-oac pcm"},
        Refusal{"OtherFilter", {kMencoder, "in.avi", "-vf", "crop=10:10", "-o", "out.avi"}, "-vf crop=10:10"},
        Refusal{"FrameRateNotANumber", {kMencoder, "in.avi", "-ofps", "fast", "-o", "out.avi"}, "-ofps fast"},
        Refusal{"NoOutput", {kMencoder, "in.avi", "-ofps", "8"}, "no output file"},
        Refusal{"TwoInputs", {kMencoder, "a.avi", "b.avi", "-o", "out.avi"}, "only one input file"},
        Refusal{"OptionWithoutValue", {kMencoder, "in.avi", "-o"}, "-o needs a value"},
        Refusal{"MplayerUnknownOption", {kMplayer, "in.avi", "-vo", "jpeg", "-framedrop"}, "unknown option -framedrop"},
        Refusal{"OtherVideoOutput", {kMplayer, "in.avi", "-vo", "png"}, "-vo png"},
        Refusal{"MplayerNoInput", {kMplayer, "-vo", "jpeg"}, "no input file"}));

struct ToolCase {
  const char* name;
  std::vector<std::string> (*line)(const fs::path&);
  const char* output;  // the file the line names as its output, if any
};

std::ostream& operator<<(std::ostream& out, const ToolCase& c) { return out << c.name; }

// The output names of the two stages that name one, for a source called "film.avi"; the dump
// writes into a folder instead.
const ToolCase kToolCases[] = {{"ShrinkVideo", ShrinkLine, "film.avixrftemp.avi"},
                               {"ExtractSound", SoundLine, "film.avi.mp3"},
                               {"DumpFrames", DumpLine, nullptr}};

class FailingRun : public ToolsTest, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(FailingRun, WithoutFfmpegSaysSo) {
  const fs::path source = work_ / "film.avi";
  // The contents are never read: ffmpeg is not found first.
  testing_support::WriteFileText(source, "not read");
  fs::create_directory(work_ / "empty");
  // PATH is just an empty folder, so no ffmpeg can be found by name.
  const Finished run = Run(GetParam().line(source), (work_ / "empty").string());
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.errors.find("ffmpeg not found"), std::string::npos) << run.errors;
  // Only the empty folder is left: no output file, and no temp folder for the dump.
  EXPECT_EQ(LeftBesides(source), std::set<std::string>{"empty"});
}

TEST_P(FailingRun, OnAnUnreadableSourcePassesOnFfmpegsErrorAndLeavesNoOutput) {
  const fs::path source = work_ / "film.avi";
  // Text, not media, so ffmpeg fails with its "Invalid data" message, which the tool must pass on.
  testing_support::WriteFileText(source, "this is no video at all");
  // The frame dump's input, and for the other two an earlier run's output under their output's name.
  testing_support::WriteFileText(work_ / "film.avixrftemp.avi", "nor is this");
  testing_support::WriteFileText(work_ / "film.avi.mp3", "nor this");
  const Finished run = Run(GetParam().line(source));
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.errors.find("Invalid data"), std::string::npos) << run.errors;
  // The two stages with a named output must remove the earlier file of that name; the dump must
  // leave no frame images.
  if (GetParam().output != nullptr) {
    EXPECT_FALSE(fs::exists(work_ / GetParam().output)) << "a failed run leaves no output";
  } else {
    EXPECT_EQ(CountFrameImages(work_ / "temp"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, FailingRun, ::testing::ValuesIn(kToolCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- stage 0: how a run tells its cause and its caveats ------------------------------------------

// Runs ffmpeg quietly in the work folder; fails the test when it fails.
void MakeWithFfmpeg(const std::vector<std::string>& arguments, const fs::path& folder) {
  // -y overwrites a file of the same name, and -hide_banner with -loglevel error keeps the error
  // log to real errors.
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // Both working and log folder are `folder`, so these runs leave nothing in the work folder.
  const Finished made = Program(argv, folder, folder).Wait();
  ASSERT_EQ(made.status, 0) << made.errors;
}

// The last line a run wrote to its standard error.
std::string LastLine(const std::string& text) {
  // Trailing newlines go first, so the last line with text is found; without any newline, rfind
  // gives npos, npos + 1 wraps to 0 and the whole text is returned.
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  return trimmed.substr(trimmed.rfind('\n') + 1);
}

// Every notice line of a run, without the marker.
std::vector<std::string> Notices(const std::string& errors) {
  std::vector<std::string> notices;
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) {
    // Lines that begin with the tool's notice marker, which is cut off; all other error lines are
    // skipped.
    if (line.starts_with(kToolNoticeMarker)) notices.push_back(line.substr(kToolNoticeMarker.size()));
  }
  return notices;
}

struct NoFilmCase {
  const char* name;
  // Writes the source, named .mp4 as the converter would take it.
  void (*make)(const fs::path& source, const fs::path& folder);
};

std::ostream& operator<<(std::ostream& out, const NoFilmCase& c) { return out << c.name; }

class NoFilm : public ToolsTest, public ::testing::WithParamInterface<NoFilmCase> {};

TEST_P(NoFilm, EndsWithNotVideoAndLeavesNoOutput) {
  const fs::path source = work_ / "film.mp4";
  // Sources are made in the log folder's ffmpeg run, so only the source is in the work folder; an
  // assertion failure inside make ends the test.
  ASSERT_NO_FATAL_FAILURE(GetParam().make(source, logs_.path()));
  // An earlier run's output under the output's name, which the refusal must remove.
  testing_support::WriteFileText(work_ / "film.mp4xrftemp.avi", "an earlier run's video");
  const Finished run = Run(ShrinkLine(source));
  // A distinct exit code that lets the converter tell a source without film from other failures.
  EXPECT_EQ(run.status, kToolNotVideo) << run.errors;
  EXPECT_NE(LastLine(run.errors), "") << "a reason for the log";
  // Neither the earlier output nor anything new is left.
  EXPECT_TRUE(LeftBesides(source).empty()) << "a failed run leaves no output";
}

// A picture made by ffmpeg under a name of its kind, then given the film's name.
template <const char* kExtension>
void Picture(const fs::path& source, const fs::path& folder) {
  // ffmpeg chooses the image format by the file's extension, so each template instance writes a
  // real picture of its kind.
  const fs::path picture = folder / (std::string("picture") + kExtension);
  MakeWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240", "-frames:v", "1", picture.string()}, folder);
  // Copied to the ".mp4" name, so the tool cannot tell the file by its name.
  fs::copy_file(picture, source);
}
// Arrays at namespace scope can be template arguments; a string literal cannot.
constexpr char kPng[] = ".png";
constexpr char kJpeg[] = ".jpg";
constexpr char kGif[] = ".gif";

INSTANTIATE_TEST_SUITE_P(
    Sources, NoFilm,
    ::testing::Values(
        NoFilmCase{"PngNamedMp4", Picture<kPng>}, NoFilmCase{"JpegNamedMp4", Picture<kJpeg>},
        NoFilmCase{"OneFrameGifNamedMp4", Picture<kGif>},
        NoFilmCase{"OneFrameFilm",
                   [](const fs::path& source, const fs::path& folder) {
                     // A real MPEG-4 film with a single frame.
                     MakeWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-frames:v", "1",
                                     "-c:v", "mpeg4", source.string()},
                                    folder);
                   }},
        NoFilmCase{"SongWithCoverPicture",
                   [](const fs::path& source, const fs::path& folder) {
                     Picture<kPng>(folder / "cover.png", folder);
                     const fs::path song = folder / "song.mp3";
                     // A sound stream with a PNG picture attached as its cover, a video stream
                     // that is not film.
                     MakeWithFfmpeg({"-f", "lavfi", "-i", "sine=duration=2", "-i", (folder / "cover.png").string(),
                                     "-map", "0", "-map", "1", "-c:a", "libmp3lame", "-c:v", "png",
                                     "-disposition:v", "attached_pic", song.string()},
                                    folder);
                     fs::copy_file(song, source);
                   }},
        NoFilmCase{"SoundOnly",
                   [](const fs::path& source, const fs::path& folder) {
                     // An MP4 with sound alone.
                     MakeWithFfmpeg({"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "aac", source.string()}, folder);
                   }},
        NoFilmCase{"NoMediaAtAll",
                   [](const fs::path& source, const fs::path&) {
                     // No container at all.
                     testing_support::WriteFileText(source, "this is no video at all");
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolsTest, ShrinkOntoAFullDiskEndsWithDiskFullAndLeavesNoOutput) {
  // Every write to /dev/full fails with ENOSPC, as on a full file system; ffmpeg itself still exits
  // with 0 after a trailer it could not write.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const Clip clip{"clip", ".mp4", "320x240", "25", 1.0, {"-c:v", "mpeg4"}, {}};
  const fs::path source = MakeClip(clip);
  // Stage 0 writes its output through this link into /dev/full.
  fs::create_symlink("/dev/full", source.string() + "xrftemp.avi");
  const Finished run = Run(ShrinkLine(source));
  EXPECT_EQ(run.status, kToolDiskFull) << run.errors;
  // The system's own text for ENOSPC must appear in the error log.
  EXPECT_NE(run.errors.find(std::strerror(ENOSPC)), std::string::npos) << run.errors;
  EXPECT_TRUE(LeftBesides(source).empty()) << "a failed run leaves no output";
}

TEST_F(ToolsTest, ShrinkThatFailsOtherwiseEndsWithFfmpegsReasonLast) {
  const Clip clip{"clip", ".mp4", "320x240", "25", 1.0, {"-c:v", "mpeg4"}, {}};
  const fs::path source = MakeClip(clip);
  // An output that can't be opened: a folder under its name.
  fs::create_directory(source.string() + "xrftemp.avi");
  // Opening the output where a folder stands fails with EISDIR, an error other than a full disk.
  const Finished run = Run(ShrinkLine(source));
  EXPECT_EQ(run.status, kToolFailed) << run.errors;
  // The reason must be the last line of the error log, where a caller reading only the last line
  // finds it.
  EXPECT_NE(LastLine(run.errors).find(std::strerror(EISDIR)), std::string::npos) << run.errors;
}

// A 10 s film whose file ends early, as a download that stopped: its index (first in the file)
// still claims all of it. Intra frames of near equal size, so the share kept is the share decoded.
struct CutCase {
  const char* name;
  double kept;  // of the frames' bytes
  bool shorter;
};

std::ostream& operator<<(std::ostream& out, const CutCase& c) { return out << c.name; }

class CutShort : public ToolsTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutShort, StillConvertsAndTellsWhenMuchShorterThanClaimed) {
  // Made in the log folder, so only the cut copy is in the work folder.
  const fs::path whole = logs_ / "whole.mp4";
  // "-g 1" makes every frame an intra frame, and "+faststart" moves 'moov' before 'mdat', so the
  // index survives the cut.
  MakeWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=10", "-c:v", "mpeg4", "-g", "1",
                  "-q:v", "5", "-movflags", "+faststart", whole.string()},
                 logs_.path());
  std::vector<std::uint8_t> bytes = ReadFileBytes(whole);
  // The 'mdat' box: the last one, after 'moov'.
  std::size_t at = 0;
  std::size_t mdat = 0;
  // Walks the top-level boxes by their big-endian 32-bit sizes; the last 'mdat' seen is kept.
  while (at + 8 <= bytes.size()) {
    if (std::string(bytes.begin() + at + 4, bytes.begin() + at + 8) == "mdat") mdat = at;
    // A box size of 0 would leave `at` in place and loop for ever; ffmpeg writes real sizes here.
    at += (std::size_t{bytes[at]} << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
  }
  // 'mdat' cannot stand at 0, since other boxes come first; 0 means none was found.
  ASSERT_GT(mdat, 0u);
  // Keeps the 8 bytes of the 'mdat' header and the given share of its payload: with 0.375, about
  // three eighths of the frames remain.
  bytes.resize(mdat + 8 + static_cast<std::size_t>((bytes.size() - mdat - 8) * GetParam().kept));
  const fs::path source = work_ / "film.mp4";
  testing_support::WriteFileBytes(source, bytes);

  const Finished run = Run(ShrinkLine(source));
  ASSERT_EQ(run.status, 0) << run.errors;
  const int frames = std::stoi(ProbeStream(source.string() + "xrftemp.avi", "v:0", logs_.path()).at("nb_frames"));
  // 10 s at 8 frames per second is 80 frames; three eighths of them is 30, within 3.
  EXPECT_NEAR(frames, GetParam().kept * 80, 3);
  const std::vector<std::string> notices = Notices(run.errors);
  if (!GetParam().shorter) {
    EXPECT_TRUE(notices.empty()) << run.errors;
    return;
  }
  ASSERT_EQ(notices.size(), 1u) << run.errors;
  char expected[64];
  // The claimed length with three decimals and the length kept: 30 frames give "10.000 3.750".
  std::snprintf(expected, sizeof expected, "%s 10.000 %.3f", std::string(kShorterThanClaimed).c_str(), frames / 8.0);
  EXPECT_EQ(notices[0], expected);
}

INSTANTIATE_TEST_SUITE_P(Downloads, CutShort,
                         ::testing::Values(CutCase{"ThreeEighths", 0.375, true}, CutCase{"NineTenthsAndMore", 0.95, false},
                                           CutCase{"Whole", 1.0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Inserts a Dolby Vision configuration box ('dvcC') into the first sample entry of an MP4 whose
// 'moov' comes after its 'mdat', as ffmpeg writes it, so that no chunk offset moves.
std::vector<std::uint8_t> WithDolbyVisionRecord(std::vector<std::uint8_t> file, int profile, int compatibility) {
  // A box's size, read big-endian from its first four bytes.
  const auto size = [&](std::size_t at) {
    return (std::size_t{file[at]} << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
  };
  const auto type = [&](std::size_t at) { return std::string(file.begin() + at + 4, file.begin() + at + 8); };
  std::vector<std::size_t> path;  // the boxes that hold the new one, outermost first
  std::size_t begin = 0;
  std::size_t end = file.size();
  // Each step looks only inside the box found before it; "sample entry" takes the first box there,
  // whatever its type.
  for (const std::string wanted : {"moov", "trak", "mdia", "minf", "stbl", "stsd", "sample entry"}) {
    std::size_t at = begin;
    while (at + 8 <= end && type(at) != wanted && wanted != "sample entry") at += size(at);
    // Reached when a box is not found inside its parent; the walk throws rather than editing a
    // file of another layout.
    if (at + 8 > end) throw std::runtime_error("no " + wanted);
    path.push_back(at);
    // An 'stsd' box holds 4 bytes of version and flags and a 4-byte entry count after its 8-byte
    // header, so its entries start at 16.
    begin = at + (wanted == "stsd" ? 16 : 8);
    end = at + size(at);
  }
  // The profile in the top bits, then level, then the three flag bits; profile 5 gives 0x0A35.
  const std::uint16_t bits = static_cast<std::uint16_t>(profile << 9 | 6 << 3 | 1 << 2 | 0 << 1 | 1);  // level 6, RPU, BL
  // A box of 32 bytes: size, type, version bytes 1 and 0, the two bytes of bits, and the
  // compatibility id in the high nibble of the next byte; the rest stays zero.
  std::vector<std::uint8_t> box = {0, 0, 0, 32, 'd', 'v', 'c', 'C', 1, 0, static_cast<std::uint8_t>(bits >> 8),
                                   static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(compatibility << 4)};
  // Pads the box to its declared 32 bytes.
  box.resize(32, 0);
  // The new box goes at the end of the sample entry, after its existing children.
  file.insert(file.begin() + static_cast<std::ptrdiff_t>(end), box.begin(), box.end());
  // Every box on the path, from 'moov' to the sample entry, grows by the box's 32 bytes; the sizes
  // are read before their own rewrite, and boxes outside the path keep theirs.
  for (const std::size_t at : path) {
    const std::size_t grown = size(at) + box.size();
    // Rewrites the size big-endian, most significant byte first.
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(grown >> (24 - 8 * i));
  }
  return file;
}

struct ColourNoticeCase {
  const char* name;
  std::vector<std::string> encoding;
  std::optional<int> dolbyVisionProfile;
  const char* notice;  // "" for none
};

std::ostream& operator<<(std::ostream& out, const ColourNoticeCase& c) { return out << c.name; }

class ColourNotice : public ToolsTest, public ::testing::WithParamInterface<ColourNoticeCase> {};

TEST_P(ColourNotice, ConvertsAndTellsColoursThatCouldNotBeConverted) {
  const ColourNoticeCase& c = GetParam();
  // Made in the log folder; the work folder receives only the source.
  const fs::path made = logs_ / "made.mp4";
  std::vector<std::string> arguments = {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=8:duration=2"};
  arguments.insert(arguments.end(), c.encoding.begin(), c.encoding.end());
  arguments.push_back(made.string());
  ASSERT_NO_FATAL_FAILURE(MakeWithFfmpeg(arguments, logs_.path()));
  const fs::path source = work_ / "film.mp4";
  // With a profile given, the source gets the 'dvcC' record added, compatibility id 0.
  testing_support::WriteFileBytes(source, c.dolbyVisionProfile ? WithDolbyVisionRecord(ReadFileBytes(made), *c.dolbyVisionProfile, 0)
                                                               : ReadFileBytes(made));
  const Finished run = Run(ShrinkLine(source));
  ASSERT_EQ(run.status, 0) << run.errors;
  // 2 s at 8 frames per second: the run must still convert every frame, notice or not.
  EXPECT_EQ(ProbeStream(source.string() + "xrftemp.avi", "v:0", logs_.path()).at("nb_frames"), "16");
  const std::vector<std::string> notices = Notices(run.errors);
  // An empty notice in the case means no notice line may appear at all.
  EXPECT_EQ(notices, c.notice[0] == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.notice}) << run.errors;
}

// 10-bit HEVC tagged with BT.2020 primaries and the PQ (SMPTE ST 2084) transfer curve.
const std::vector<std::string> kHevcPq = {"-pix_fmt", "yuv420p10le", "-c:v", "libx265", "-preset", "ultrafast",
                                          "-x265-params", "log-level=error", "-color_primaries", "bt2020",
                                          "-color_trc", "smpte2084", "-colorspace", "bt2020nc"};

INSTANTIATE_TEST_SUITE_P(
    Sources, ColourNotice,
    ::testing::Values(
        ColourNoticeCase{"DolbyVisionProfile5", kHevcPq, 5, "colours dolby-vision 5"},
        ColourNoticeCase{"Pq", kHevcPq, std::nullopt, ""},
        ColourNoticeCase{"DciTransfer",
                         {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-color_trc", "smpte428"},
                         std::nullopt,
                         "colours unknown smpte428"},
        ColourNoticeCase{"Sdr", {"-pix_fmt", "yuv420p", "-c:v", "libx264"}, std::nullopt, ""},
        // zimg takes BT.2020's constant-luminance matrix only with BT.2020's own curve.
        ColourNoticeCase{"HlgWithConstantLuminanceMatrix",
                         {"-pix_fmt", "yuv420p10le", "-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                          "log-level=error", "-color_primaries", "bt2020", "-color_trc", "arib-std-b67",
                          "-colorspace", "bt2020c"},
                         std::nullopt,
                         "colours unknown bt2020c"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the real clip -------------------------------------------------------------------------------

TEST_F(ToolsTest, RealClipGoesThroughAllStages) {
  // Skips rather than fails where the sample is not present.
  if (!fs::exists(kRealSample)) GTEST_SKIP() << kRealSample << " is missing";
  const fs::path source = work_ / kRealSample.filename();
  fs::copy_file(kRealSample, source);

  const Finished shrunk = Run(ShrinkLine(source));
  ASSERT_EQ(shrunk.status, 0) << shrunk.errors;
  const auto video = ProbeStream(source.string() + "xrftemp.avi", "v:0", logs_.path());
  EXPECT_EQ(video.at("width"), "160");
  EXPECT_EQ(video.at("height"), "120");
  const int frames = std::stoi(video.at("nb_frames"));
  // About 40 seconds at 8 frames per second, within 4 frames.
  EXPECT_NEAR(frames, 40 * 8, 4);

  const Finished sound = Run(SoundLine(source));
  EXPECT_EQ(sound.status, 0);
  // The sample has no sound: stage 1 leaves an empty file and a notice.
  EXPECT_NE(sound.errors.find("no audio stream"), std::string::npos) << sound.errors;
  EXPECT_EQ(fs::file_size(source.string() + ".mp3"), 0u);

  const Finished dumped = Run(DumpLine(source));
  ASSERT_EQ(dumped.status, 0) << dumped.errors;
  EXPECT_EQ(CountFrameImages(work_ / "temp"), frames);
  // Every 53rd frame, from the first, gets a palette bitmap.
  for (int frame = 1; frame <= frames; frame += 53) {
    ASSERT_EQ(Run(PaletteBitmapLine(frame)).status, 0);
    EXPECT_EQ(ReadBitmapInfo(work_ / "temp" / (FrameName(frame) + ".jpg.bmp")).width, 160);
  }
}

// ---- process hygiene -----------------------------------------------------------------------------

// The children of every thread of `parent`, by command name.
std::map<std::string, pid_t> ChildrenOf(pid_t parent) {
  // A command name seen twice keeps only the last process of that name.
  std::map<std::string, pid_t> children;
  std::error_code ignored;
  // The error code keeps a parent that has already ended from throwing; its children are then an
  // empty map.
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(parent) + "/task", ignored)) {
    std::ifstream list(task.path() / "children");
    for (pid_t child = 0; list >> child;) {
      std::string command;
      // A child that ends between the two reads leaves the name empty and is skipped.
      std::ifstream("/proc/" + std::to_string(child) + "/comm") >> command;
      if (!command.empty()) children[command] = child;
    }
  }
  return children;
}

// 'Z' for a zombie, '\0' when the process is gone.
char ProcessState(pid_t pid) {
  // An ended and reaped process has no stat file, so the first read fails and '\0' is returned.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return '\0';
  // The command name sits in parentheses and may itself hold ')', so the last one is found; the
  // state letter follows it after a space.
  const auto paren = line.rfind(')');
  return paren + 2 < line.size() ? line[paren + 2] : '\0';
}

// Waits (boundedly) until the process has ended; a zombie has.
bool Ends(pid_t pid) {
  // 250 checks 20 ms apart: about five seconds before a process counts as still running.
  for (int tries = 0; tries < 250; ++tries) {
    const char state = ProcessState(pid);
    if (state == '\0' || state == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// However the converter dies (here by SIGKILL, which it can't catch), its tool ends, and the tool's
// ffmpeg and probe with it.
TEST_F(ToolsTest, ToolEndsWithTheProgramThatStartedIt) {
  const fs::path source = work_ / "clip.avi";
  testing_support::WriteFileText(source, "video");
  // An ffmpeg and an ffprobe that never finish, and a frame that never arrives, so that each tool is
  // still at work when its starter dies.
  const fs::path standIns = logs_ / "bin";
  // The folder put in front of PATH, holding scripts named ffmpeg and ffprobe.
  fs::create_directory(standIns);
  for (const char* program : {"ffmpeg", "ffprobe"}) {
    // Each script replaces itself with a 60 s sleep, so whatever runs it stays busy.
    testing_support::WriteFileText(standIns / program, "#!/bin/sh\nexec sleep 60\n");
    // owner_all makes the scripts executable.
    fs::permissions(standIns / program, fs::perms::owner_all);
  }
  const fs::path pidFile = logs_ / "tool-pid";
  struct Case {
    std::vector<std::string> line;
    bool startsHelpers;  // ffmpeg or its probe; the bitmap tool waits for its frame itself
  };
  // Stage 0, the dump, and a palette bitmap of frame 1, each killed in turn through its own
  // starter.
  for (const Case& c : {Case{ShrinkLine(source), true}, Case{DumpLine(source), true}, Case{PaletteBitmapLine(1), false}}) {
    // Each case writes the tool's pid anew; the earlier one must not be read.
    fs::remove(pidFile);
    if (!c.startsHelpers) {
      // After the frame dump, which would take the frame for one of someone else's.
      fs::create_directory(work_ / "temp");
      // A named pipe under the first frame's name: opening it to read blocks until a writer comes,
      // which never happens.
      ASSERT_EQ(mkfifo((work_ / "temp" / "00000001.jpg").c_str(), 0600), 0);
    }
    // The shell starts the tool in the background, writes its pid to the file and waits; "$@" is
    // the tool's line, after "sh" as the shell's own name.
    std::vector<std::string> starter = {"/bin/sh", "-c", "\"$@\" & echo $! > '" + pidFile.string() + "'; wait", "sh"};
    starter.insert(starter.end(), c.line.begin(), c.line.end());
    // The scripts' folder goes first on PATH, ahead of the real tools.
    Program program(starter, work_.path(), logs_.path(), standIns.string() + ":" + std::getenv("PATH"));
    std::map<std::string, pid_t> children;
    pid_t tool = 0;
    // Polls until the tool's pid is known and, for the stages that run ffmpeg or ffprobe, until a
    // child of it exists.
    for (int tries = 0; tries < 250 && (tool == 0 || (c.startsHelpers && children.empty())); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // The trailing newline marks a pid that the shell has finished writing.
      if (tool == 0 && fs::exists(pidFile) && ReadFileText(pidFile).ends_with("\n")) tool = std::stoi(ReadFileText(pidFile));
      if (tool != 0) children = ChildrenOf(tool);
    }
    ASSERT_NE(tool, 0) << c.line[0] << " did not start";
    // The bitmap tool must start no children; the others must have at least one.
    ASSERT_EQ(children.empty(), !c.startsHelpers) << c.line[0];

    // Only the starting shell is killed; the tool and its children must end on their own.
    kill(program.pid(), SIGKILL);
    program.Wait();
    // The tool ending as a zombie counts as ended.
    EXPECT_TRUE(Ends(tool)) << c.line[0] << " outlived the program that started it";
    for (const auto& [command, pid] : children) EXPECT_TRUE(Ends(pid)) << command << " of " << c.line[0] << " still runs";
  }
}

struct KilledCase {
  const char* name;
  std::vector<std::string> (*line)(const fs::path&);
  bool realSample;                    // else a clip with sound
  bool probeNeverAnswers;             // an ffprobe that sleeps
  std::vector<std::string> children;  // the tool's children by the time it is killed
};

std::ostream& operator<<(std::ostream& out, const KilledCase& c) { return out << c.name; }

class KilledTool : public ToolsTest, public ::testing::WithParamInterface<KilledCase> {};

TEST_P(KilledTool, TakesItsFfmpegAndItsProbeWithIt) {
  const KilledCase& c = GetParam();
  fs::path source;
  if (c.realSample) {
    // Skips rather than fails where the sample is not present.
    if (!fs::exists(kRealSample)) GTEST_SKIP() << kRealSample << " is missing";
    source = work_ / kRealSample.filename();
    fs::copy_file(kRealSample, source);
  } else {
    // A clip of 30 seconds with sound, long enough that the tool is still at work when it is
    // killed.
    source = MakeClip(Clip{"song", ".mp4", "160x120", "8", 30.0, {"-c:v", "mpeg4"}, {"-c:a", "aac"}});
  }
  const fs::path standIns = logs_ / "bin";
  fs::create_directory(standIns);
  // Only this case's ffprobe sleeps; otherwise the real tools on PATH run.
  if (c.probeNeverAnswers) {
    testing_support::WriteFileText(standIns / "ffprobe", "#!/bin/sh\nexec sleep 60\n");
    fs::permissions(standIns / "ffprobe", fs::perms::owner_all);
  }
  ReportListener listener;  // so that the tool holds a socket its children must not inherit
  Program tool(c.line(source), work_.path(), logs_.path(), standIns.string() + ":" + std::getenv("PATH"));

  std::map<std::string, pid_t> children;
  const auto allThere = [&] {
    // True once every child named for this case has been seen.
    return std::all_of(c.children.begin(), c.children.end(), [&](const std::string& name) { return children.contains(name); });
  };
  // Polls about five seconds for the expected children to start.
  for (int tries = 0; tries < 250 && !allThere(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    children = ChildrenOf(tool.pid());
  }
  // A child that never appears fails the test here, before the tool is killed.
  for (const std::string& name : c.children) ASSERT_TRUE(children.contains(name)) << name << " never started";
  for (const auto& [command, pid] : children) {
    // Children in the tool's process group end with any kill sent to that group.
    EXPECT_EQ(getpgid(pid), getpgid(tool.pid())) << "a kill of the tool's group must reach " << command;
    std::error_code gone;  // a child that has just ended has no descriptors left to look at
    // Each open descriptor appears as a link under /proc; a socket's link reads "socket:[inode]".
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", gone)) {
      std::error_code ignored;
      EXPECT_FALSE(fs::read_symlink(fd.path(), ignored).string().starts_with("socket:"))
          << command << " inherited a socket";
    }
  }

  // SIGKILL cannot be caught, so the tool gets no chance to clean up or stop its children.
  kill(tool.pid(), SIGKILL);
  // 128 plus the signal number, as Program::Wait reports a program ended by a signal.
  EXPECT_EQ(tool.Wait().status, 128 + SIGKILL);
  for (const auto& [command, pid] : children) EXPECT_TRUE(Ends(pid)) << command << " still runs";
  // At most the run's own output, cut short, which the converter removes; nothing of the tool's own.
  const std::set<std::string> outputs = {source.filename().string() + "xrftemp.avi", source.filename().string() + ".mp3"};
  // Only these two names, a cut-short output at most, may remain besides the source.
  for (const std::string& name : LeftBesides(source)) EXPECT_TRUE(outputs.contains(name)) << name;
}

// Both runs probe first, then run ffmpeg: the video run's filters follow the source's colours, the
// sound run's its sound tracks and when they start.
INSTANTIATE_TEST_SUITE_P(
    Runs, KilledTool,
    ::testing::Values(KilledCase{"SoundWhileProbing", SoundLine, false, true, {"sleep"}},
                      KilledCase{"SoundWhileFfmpegRuns", SoundLine, false, false, {"ffmpeg"}},
                      KilledCase{"VideoWhileProbing", ShrinkLine, true, true, {"sleep"}},
                      KilledCase{"VideoWhileFfmpegRuns", ShrinkLine, true, false, {"ffmpeg"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An ffmpeg ended by a signal (the kernel's out-of-memory killer, say) ends the run as if the tool
// itself had been: the converter tells a killed run, not a source that is no video, and no cut-short
// output stays.
TEST_F(ToolsTest, FfmpegKilledMidRunEndsTheRunAsKilled) {
  // A 2 s clip with sound, so both stage 0 and stage 1 reach ffmpeg.
  const fs::path source = MakeClip(Clip{"song", ".mp4", "160x120", "8", 2.0, {"-c:v", "mpeg4"}, {"-c:a", "aac"}});
  const fs::path standIns = logs_ / "bin";
  fs::create_directory(standIns);
  // The run that writes the output dies; probes of the source work as ever.
  testing_support::WriteFileText(standIns / "ffmpeg",
                                 "#!/bin/sh\ncase \"$*\" in *xrftemp.avi*|*.mp4.mp3*) kill -KILL $$;; esac\n"
                                 "exec /usr/bin/ffmpeg \"$@\"\n");
  // owner_all makes the script executable.
  fs::permissions(standIns / "ffmpeg", fs::perms::owner_all);
  // The same script covers both stages, each of whose outputs matches one of its patterns.
  for (const auto& line : {ShrinkLine(source), SoundLine(source)}) {
    const Finished run = Run(line, standIns.string() + ":" + std::getenv("PATH"));
    // The tool must report its ffmpeg's death by signal as its own.
    EXPECT_EQ(run.status, 128 + SIGKILL) << line[0] << ": " << run.errors;
    // The cut-short output must be gone: the work folder holds only the source.
    EXPECT_EQ(LeftBesides(source), std::set<std::string>{}) << line[0];
  }
}

}  // namespace
