#pragma once

// A Tools folder of stand-ins for the three tools, written as shell scripts by the tests: each logs
// the arguments it received and leaves the files a case asks for, so that a job runs in a second
// without ffmpeg. The frame images are real JPEGs, and djpeg.exe runs the build's own.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace job_testing {

// What the stand-in sound tool leaves in the sound file that the job made for it.
enum class FakeSound {
  kWhole,     // two whole MP3 frames (FakeSoundBytes)
  kNone,      // nothing: the file stays empty, as for a source without sound
  kVanishes,  // the file is gone, although the tool ends well
  kCutShort,  // the MP3 stops inside a frame, although the tool ends well
};

struct FakeToolsOptions {
  int frames = 8;                   // frame images the frame tool writes, numbered from 1
  std::set<int> missingFrames;      // numbers it skips, for a gap
  FakeSound sound = FakeSound::kWhole;
  std::set<int> refusedBitmaps;     // frames whose 256-colour bitmap is not a bitmap at all
  std::set<int> cutBitmaps;         // frames whose 256-colour bitmap is cut short after 300 bytes
  std::set<int> smallerFrames;      // frames whose image is 80 × 60 instead of 160 × 120
  std::set<int> missingTrueColor;   // frames whose 24-bit bitmap is never made, though the tool ends well
  std::set<int> missingPalette;     // frames whose 256-colour bitmap is never made, though the tool ends well
  std::set<int> slowFrames;         // frames whose bitmap runs take a while, so that later frames finish first
  std::string stageToStall;         // "0", "1", "2" or "djpeg": that run waits until it is killed
  std::string stallOnlyFor;         // when set, only runs whose arguments hold this text stall
  std::string stageToFail;          // that run writes failureReason to standard error and exits with failureStatus
  std::string failureReason;
  int failureStatus = 1;            // above 128: the run is ended by the signal 128 less
  std::string noticeOfStage0;       // a line the video run writes to standard error before it ends well
  std::string stageToHold;          // that run waits until holdFile exists
  std::filesystem::path holdFile;
  // What a run ("0", "1" or "2") does on one progress connection, in order, after its work and
  // before it ends (support/fake_reporter.cpp): reports, waits for files, files it makes. Given for
  // "2", the steps write the frame images themselves (ProgressiveDump).
  std::map<std::string, std::vector<std::string>> reporterSteps;
  std::string appearFor;            // the video run of the source of this name writes "new" at
  std::filesystem::path appearing;  // this path, as another program would meanwhile

  FakeToolsOptions& Frames(int count) { frames = count; return *this; }
  FakeToolsOptions& Gap(std::set<int> numbers) { missingFrames = std::move(numbers); return *this; }
  FakeToolsOptions& Sound(FakeSound kind) { sound = kind; return *this; }
  FakeToolsOptions& NoSound() { return Sound(FakeSound::kNone); }
  FakeToolsOptions& Refuse(std::set<int> numbers) { refusedBitmaps = std::move(numbers); return *this; }
  FakeToolsOptions& CutShort(std::set<int> numbers) { cutBitmaps = std::move(numbers); return *this; }
  FakeToolsOptions& Smaller(std::set<int> numbers) { smallerFrames = std::move(numbers); return *this; }
  FakeToolsOptions& NoTrueColor(std::set<int> numbers) { missingTrueColor = std::move(numbers); return *this; }
  FakeToolsOptions& NoPalette(std::set<int> numbers) { missingPalette = std::move(numbers); return *this; }
  FakeToolsOptions& Slow(std::set<int> numbers) { slowFrames = std::move(numbers); return *this; }
  FakeToolsOptions& Stall(std::string run) { stageToStall = std::move(run); return *this; }
  // Stalls that stage's run for one source of several (the stages 0 to 2 are given its path).
  FakeToolsOptions& StallFor(std::string run, std::string sourceName) {
    stallOnlyFor = std::move(sourceName);
    return Stall(std::move(run));
  }
  FakeToolsOptions& Fail(std::string run, std::string reason, int status = 1) {
    stageToFail = std::move(run);
    failureReason = std::move(reason);
    failureStatus = status;
    return *this;
  }
  FakeToolsOptions& Notice(std::string line) {
    noticeOfStage0 = std::move(line);
    return *this;
  }
  FakeToolsOptions& Hold(std::string run, std::filesystem::path file) {
    stageToHold = std::move(run);
    holdFile = std::move(file);
    return *this;
  }
  FakeToolsOptions& Steps(std::string run, std::vector<std::string> steps) {
    reporterSteps[std::move(run)] = std::move(steps);
    return *this;
  }
  FakeToolsOptions& Appear(std::string sourceName, std::filesystem::path file) {
    appearFor = std::move(sourceName);
    appearing = std::move(file);
    return *this;
  }
};

inline FakeToolsOptions FakeTools(int frames) { return FakeToolsOptions().Frames(frames); }

// The frame dump's steps that write `frames` images one by one, each reported once it is whole;
// before the image `waitBefore` (none: 0) the dump runs `waitStep` (a reporter step).
std::vector<std::string> ProgressiveDump(int frames, int waitBefore = 0, const std::string& waitStep = {});

// The MP3 bytes the fake sound tool leaves, two whole frames; the job must append them unchanged.
const std::vector<std::uint8_t>& FakeSoundBytes();

// Writes <folder>/Tools/{mencoder,mplayer,djpeg}.exe. Every run appends one line to
// <folder>/tool-log: the program path and each argument in brackets, e.g. "[/x/Tools/djpeg.exe][-bmp]".
void WriteFakeTools(const std::filesystem::path& folder, const FakeToolsOptions& options);

// Where the stalled run writes its process id before it waits.
std::filesystem::path StalledToolPidFile(const std::filesystem::path& folder);

// Each logged run's arguments, the program path first.
std::vector<std::vector<std::string>> ReadToolLog(const std::filesystem::path& folder);

// A JPEG of the size made once with cjpeg from a PPM picture: a colour gradient; 160 × 120 unless
// told otherwise.
std::filesystem::path FrameJpeg(int width = 160, int height = 120);

}  // namespace job_testing
