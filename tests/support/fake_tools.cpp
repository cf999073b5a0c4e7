#include "support/fake_tools.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/test_support.h"

namespace job_testing {

namespace {

// One shell case arm per frame: frame 3 with ".jpg.bmp" gives "  ./temp/00000003.jpg.bmp) action
// ;;". An empty set gives no arms.
std::string CaseLines(const std::set<int>& frames, const char* suffix, const std::string& action) {
  std::string lines;
  for (int frame : frames) {
    char name[64];
    std::snprintf(name, sizeof name, "./temp/%08d%s", frame, suffix);
    lines += std::string("  ") + name + ") " + action + " ;;\n";
  }
  return lines;
}

void WriteScript(const std::filesystem::path& path, const std::string& body, const std::filesystem::path& log) {
  // One write per run, so that two runs at once never mix their lines.
  const std::string script = "#!/bin/sh\n"
                             "line=; for a in \"$0\" \"$@\"; do line=\"$line[$a]\"; done; printf '%s\\n' \"$line\" >> '" +
                             log.string() + "'\n" + body;
  testing_support::WriteFileText(path, script);
  // Sets owner read, write and execute only, which is what lets the scripts run.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// The path after "-o" or "-outfile", in shell.
constexpr char kFindOutput[] =
    "out=; prev=\n"
    "for a in \"$@\"; do case \"$prev\" in -o|-outfile) out=$a ;; esac; prev=$a; done\n";

// What a run does first, as the options ask: wait for the hold file, fail with a reason, or stall
// until it is killed (leaving its process id, so that a test can tell it is gone afterwards).
std::string Before(const FakeToolsOptions& options, const std::string& run, const std::filesystem::path& pidFile) {
  std::string lines;
  if (options.stageToHold == run) {
    // Polls every 0.02 s with no time limit.
    lines += "while [ ! -e '" + options.holdFile.string() + "' ]; do sleep 0.02; done\n";
  }
  if (options.stageToFail == run) {
    // A status above 128 becomes a signal to the script itself: 137 gives "kill -9 $$", while 1
    // gives "exit 1".
    const std::string end = options.failureStatus > 128 ? "kill -" + std::to_string(options.failureStatus - 128) + " $$"
                                                        : "exit " + std::to_string(options.failureStatus);
    lines += "echo '" + options.failureReason + "' >&2; " + end + "\n";
  }
  if (options.stageToStall == run) {
    // Written aside and renamed, so that a reader never finds it half written when a frame's two
    // runs stall at once.
    const std::string pid = "'" + pidFile.string() + "'";
    // exec keeps the same process id, so the recorded id belongs to the sleeping process that a
    // test must kill.
    const std::string stall = "echo $$ > " + pid + ".$$; mv -f " + pid + ".$$ " + pid + "; exec sleep 60";
    // With stallOnlyFor set, only runs whose joined arguments contain that text stall.
    lines += options.stallOnlyFor.empty() ? stall + "\n"
                                          : "case \"$*\" in *'" + options.stallOnlyFor + "'*) " + stall + " ;; esac\n";
  }
  return lines;
}

// The sound tool's part, writing to "$out", which the job made empty before.
std::string SoundLines(FakeSound sound, const std::filesystem::path& wholeSound) {
  switch (sound) {
    case FakeSound::kWhole: return "cp '" + wholeSound.string() + "' \"$out\"";
    case FakeSound::kNone: return ":";
    case FakeSound::kVanishes: return "rm \"$out\"";
    // 150 bytes is less than the 208 of the two frames, so the file ends inside the second frame.
    case FakeSound::kCutShort: return "head -c 150 '" + wholeSound.string() + "' > \"$out\"";
  }
  // Not reached for the listed kinds.
  return {};
}

}  // namespace

const std::vector<std::uint8_t>& FakeSoundBytes() {
  // Two MPEG-1 layer III frames at 32 kbit/s and 44.1 kHz, 104 bytes each, their bodies numbered.
  static const std::vector<std::uint8_t> bytes = [] {
    constexpr std::size_t kFrameBytes = 104;
    std::vector<std::uint8_t> frames;
    for (int frame = 0; frame < 2; ++frame) {
      frames.insert(frames.end(), {0xFF, 0xFB, 0x10, 0xC4});
      // Body bytes run 4 to 103 in the first frame and 108 to 207 in the second, all distinct, so
      // a dropped or reordered byte shows.
      for (std::size_t i = 4; i < kFrameBytes; ++i) frames.push_back(static_cast<std::uint8_t>(frame * kFrameBytes + i));
    }
    return frames;
  }();
  return bytes;
}

std::filesystem::path FrameJpeg(int width, int height) {
  // One folder per test process; an image of a given size is made on the first call and reused
  // afterwards.
  const auto folder = std::filesystem::temp_directory_path() / ("frameloom-job-fixture-" + std::to_string(getpid()));
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const auto jpeg = folder / ("frame-" + size + ".jpg");
  if (std::filesystem::exists(jpeg)) return jpeg;
  std::filesystem::create_directories(folder);
  std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Red rises across the picture and green down it; blue alternates between 200 and 40 in
      // diagonal bands 32 pixels wide.
      ppm += static_cast<char>(x * 255 / (width - 1));
      ppm += static_cast<char>(y * 255 / (height - 1));
      ppm += static_cast<char>((x + y) % 64 < 32 ? 200 : 40);
    }
  }
  const auto picture = folder / ("frame-" + size + ".ppm");
  testing_support::WriteFileText(picture, ppm);
  const std::string command = "cjpeg -quality 90 -outfile '" + jpeg.string() + "' '" + picture.string() + "'";
  // A nonzero status, whether cjpeg failed or could not be run, throws with the command.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("cjpeg failed: " + command);
  return jpeg;
}

std::vector<std::string> ProgressiveDump(int frames, int waitBefore, const std::string& waitStep) {
  std::vector<std::string> steps;
  for (int frame = 1; frame <= frames; ++frame) {
    // Frames start at 1, so a waitBefore of 0 never adds the step. ProgressiveDump(2, 2, "wait:x")
    // gives a copy, "cur:1 Total:2", "wait:x", a copy, "cur:2 Total:2".
    if (frame == waitBefore) steps.push_back(waitStep);
    char image[32];
    // Relative to the reporter's working directory, the same temp/ the frame tool writes.
    std::snprintf(image, sizeof image, "temp/%08d.jpg", frame);
    steps.push_back("copy:" + FrameJpeg().string() + ":" + image);
    steps.push_back("cur:" + std::to_string(frame) + " Total:" + std::to_string(frames));
  }
  return steps;
}

void WriteFakeTools(const std::filesystem::path& folder, const FakeToolsOptions& options) {
  const auto tools = folder / "Tools";
  std::filesystem::create_directories(tools);
  const auto log = folder / "tool-log";
  const auto sound = folder / "fake-sound.mp3";
  const auto stalled = StalledToolPidFile(folder);
  testing_support::WriteFileBytes(sound, FakeSoundBytes());

  // A run's reporter steps, as a command that fails the run when one fails.
  const auto reporter = [&](const std::string& run) {
    const auto steps = options.reporterSteps.find(run);
    if (steps == options.reporterSteps.end()) return std::string();
    // "|| exit 1" ends the run as failed when a reporter step times out.
    std::string command = "'" + std::string(FRAMELOOM_FAKE_REPORTER) + "'";
    for (const std::string& step : steps->second) command += " '" + step + "'";
    return command + " || exit 1\n";
  };
  // In the video branch, the appear pattern puts a slash before the name, so it matches a path
  // component rather than any text ending in it.
  WriteScript(tools / "mencoder.exe",
              std::string(kFindOutput) +
                  "case \"$*\" in\n"
                  "  *-ofps*)\n" + Before(options, "0", stalled) + "echo video > \"$out\"\n" +
                  (options.appearFor.empty() ? ""
                                             : "case \"$*\" in *'/" + options.appearFor + "'*) printf new > '" +
                                                   options.appearing.string() + "' ;; esac\n") +
                  (options.noticeOfStage0.empty() ? "" : "echo '" + options.noticeOfStage0 + "' >&2\n") + reporter("0") +
                  ";;\n"
                  "  *rawaudio*)\n" + Before(options, "1", stalled) + SoundLines(options.sound, sound) + "\n" +
                  reporter("1") + " ;;\n"
                  "esac\n",
              log);

  // The frames of each size, as names for a shell loop.
  std::string frames;
  std::string smallerFrames;
  for (int frame = 1; frame <= options.frames; ++frame) {
    // Gap frames get no image at all.
    if (options.missingFrames.count(frame) != 0) continue;
    char name[32];
    std::snprintf(name, sizeof name, "%08d.jpg ", frame);
    (options.smallerFrames.count(frame) != 0 ? smallerFrames : frames) += name;
  }
  // Given steps for "2", the reporter writes the images instead of the copy loops. Before comes
  // last, so a held, failed or stalled frame run already has its images.
  WriteScript(tools / "mplayer.exe",
              "mkdir -p temp\n" +
                  (options.reporterSteps.count("2") != 0
                       ? reporter("2")
                       : "for f in " + frames + "; do cp '" + FrameJpeg().string() + "' temp/$f; done\n"
                         "for f in " + smallerFrames + "; do cp '" + FrameJpeg(80, 60).string() + "' temp/$f; done\n") +
                  Before(options, "2", stalled),
              log);

  const std::string bitmapTool = "'" + testing_support::BitmapTool().string() + "'";
  // A shell case takes its first matching arm, so a frame in several sets gets the first listed:
  // refused, then cut, then no true colour, then no palette. Slow frames only sleep and still
  // reach the real tool.
  WriteScript(tools / "djpeg.exe",
              std::string(kFindOutput) + Before(options, "djpeg", stalled) + "case \"$out\" in\n" +
                  CaseLines(options.refusedBitmaps, ".jpg.bmp", "echo 'not a bitmap' > \"$out\"; exit 0") +
                  CaseLines(options.cutBitmaps, ".jpg.bmp", bitmapTool + " \"$@\" && truncate -s 300 \"$out\"; exit") +
                  CaseLines(options.missingTrueColor, ".jpg_24.bmp", "exit 0") +
                  CaseLines(options.missingPalette, ".jpg.bmp", "exit 0") +
                  "esac\n"
                  // Slow frames finish after the frames started after them.
                  "case \"$out\" in\n" + CaseLines(options.slowFrames, ".jpg.bmp", "sleep 0.3") +
                  CaseLines(options.slowFrames, ".jpg_24.bmp", "sleep 0.3") + "esac\n"
                  "exec " + bitmapTool + " \"$@\"\n",
              log);
}

std::filesystem::path StalledToolPidFile(const std::filesystem::path& folder) { return folder / "Tools" / "stalled-pid"; }

std::vector<std::vector<std::string>> ReadToolLog(const std::filesystem::path& folder) {
  std::vector<std::vector<std::string>> runs;
  std::ifstream in(folder / "tool-log");
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> arguments;
    // Arguments hold no brackets in these tests, so "][" splits them.
    for (std::size_t start = 1; start < line.size();) {
      const std::size_t end = line.find(']', start);
      arguments.push_back(line.substr(start, end - start));
      start = end + 2;
    }
    runs.push_back(arguments);
  }
  return runs;
}

}  // namespace job_testing
