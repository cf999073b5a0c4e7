// frameloom-cli inspect and decode on a film converted with the real tools, and on files that are
// broken or in the way.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "cli/frame_images.h"
#include "cli_runner.h"
#include "codec/frame_coder.h"
#include "container/container_header.h"
#include "container/mox_reader.h"
#include "platform/unique_fd.h"
#include "support/bitmap_builder.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileText;
using testing_support::TempDir;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

RgbImage ReadPng(const fs::path& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) return {};
  png.format = PNG_FORMAT_RGB;
  RgbImage image{png.width, png.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
  if (png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) == 0) return {};
  return image;
}

std::string Probe(const fs::path& video, const std::string& entries) {
  const std::string command = "ffprobe -v error -show_entries " + entries + " -of csv=p=0 '" + video.string() + "'";
  std::string text;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char block[256];
    while (std::fgets(block, sizeof block, pipe) != nullptr) text += block;
    pclose(pipe);
  }
  return text;
}

// Two seconds of a moving test picture with a tone, converted once for all cases.
class ReadBackTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempDir;
    const std::string make =
        "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 "
        "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -c:v mpeg4 -c:a aac -shortest '" +
        (*folder_ / "clip.mp4").string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const CliRun convert = RunCli(folder_->path(), "convert clip.mp4 clip.mox");
    ASSERT_EQ(convert.status, 0) << convert.err;
  }
  static void TearDownTestSuite() { delete folder_; }

  static TempDir* folder_;
};
TempDir* ReadBackTest::folder_ = nullptr;

TEST_F(ReadBackTest, ARealConversionInspectsClean) {
  const CliRun text = RunCli(folder_->path(), "inspect clip.mox");
  EXPECT_EQ(text.status, 0) << text.out;
  EXPECT_TRUE(Contains(text.out, "header      magic XRF, 16 frames, 8 frames/s, 160 x 120, audioOffset ")) << text.out;
  EXPECT_TRUE(Contains(text.out, "of MPEG-2 layer III, 32 kbit/s, mono, 24000 Hz, ")) << text.out;
  EXPECT_TRUE(Contains(text.out, "duration    pictures 2.000 s (16 frames / 8), sound ")) << text.out;
  EXPECT_TRUE(text.out.ends_with("verdict     complete and consistent\n")) << text.out;

  const CliRun json = RunCli(folder_->path(), "inspect --json clip.mox");
  EXPECT_EQ(json.status, 0);
  EXPECT_TRUE(json.out.starts_with("{\n  \"complete\": true,\n  \"problem\": null,\n")) << json.out;
  EXPECT_TRUE(Contains(json.out, "\"frameCount\": 16, \"framesPerSecond\": 8, \"width\": 160, \"height\": 120"))
      << json.out;
  EXPECT_TRUE(Contains(json.out, "{\"frame\": 1, \"offset\": 54, ")) << json.out;
  EXPECT_TRUE(Contains(json.out,
                       "\"version\": \"MPEG-2\", \"layer\": 3, \"lowestBitRate\": 32000, \"highestBitRate\": 32000, "
                       "\"mode\": \"mono\", \"sampleRate\": 24000"))
      << json.out;
}

TEST_F(ReadBackTest, DecodeWritesTheFramesASheetAndAPreview) {
  TempDir out;
  const fs::path film = *folder_ / "clip.mox";
  const CliRun run =
      RunCli(out.path(), "decode --sheet sheet.png --preview preview.mp4 '" + film.string() + "' frames");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "16 frames written to frames\ncontact sheet of 16 frames written to sheet.png\n"
            "preview written to preview.mp4\n");

  // Each PNG is the picture the reader decodes, skips resolved from the frame before.
  std::vector<Picture> pictures;
  InspectMoxFile(film.string(), [&](std::size_t, const Picture& picture) { pictures.push_back(picture); });
  ASSERT_EQ(pictures.size(), 16u);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%08zu.png", i + 1);
    const RgbImage png = ReadPng(out / "frames" / name);
    EXPECT_EQ(png.width, 160u) << name;
    EXPECT_EQ(png.pixels, ToRgbImage(pictures[i], 160, 120).pixels) << name;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(out / "frames"), fs::directory_iterator()), 16);

  const RgbImage sheet = ReadPng(out / "sheet.png");
  EXPECT_EQ(sheet.width, 8 * 164 + 4u);
  EXPECT_EQ(sheet.height, 2 * (120 + 18 + 4) + 4u);

  // Pictures at 8 frames per second for exactly the film's two seconds, and its sound beside them.
  EXPECT_EQ(Probe(out / "preview.mp4", "stream=codec_name,width,height,r_frame_rate"), "h264,160,120,8/1\nmp3,0/0\n");
  EXPECT_EQ(Probe(out / "preview.mp4", "stream=start_time").substr(0, 9), "0.000000\n");
  EXPECT_EQ(Probe(out / "preview.mp4", "stream=duration").substr(0, 9), "2.000000\n");
}

TEST_F(ReadBackTest, DecodeReplacesNothing) {
  TempDir out;
  const std::string film = "'" + (*folder_ / "clip.mox").string() + "'";
  fs::create_directory(out / "frames");
  testing_support::WriteFileText(out / "frames" / "00000016.png", "mine");
  testing_support::WriteFileText(out / "sheet.png", "mine too");
  const std::pair<std::string, std::string> cases[] = {
      {"decode " + film + " frames", "frames/00000016.png exists already"},
      {"decode --sheet sheet.png " + film, "sheet.png exists already"},
      {"decode --preview sheet.png " + film, "sheet.png exists already"},
  };
  for (const auto& [arguments, message] : cases) {
    const CliRun run = RunCli(out.path(), arguments);
    EXPECT_EQ(run.status, 1) << arguments;
    EXPECT_TRUE(Contains(run.err, message)) << arguments << ": " << run.err;
  }
  EXPECT_EQ(ReadFileText(out / "frames" / "00000016.png"), "mine");
  EXPECT_EQ(ReadFileText(out / "sheet.png"), "mine too");
  EXPECT_EQ(std::distance(fs::directory_iterator(out / "frames"), fs::directory_iterator()), 1);
}

// A program named ffmpeg in the folder decode runs in, which must never run in place of the real one.
struct DecoyFfmpeg {
  explicit DecoyFfmpeg(const fs::path& folder) : ran(folder / "decoy-ran") {
    testing_support::WriteFileText(folder / "ffmpeg", "#!/bin/sh\ntouch '" + ran.string() + "'\nexit 1\n");
    fs::permissions(folder / "ffmpeg", fs::perms::owner_all);
  }
  fs::path ran;
};

// decode run with this PATH.
CliRun DecodeWithPath(const fs::path& folder, const std::string& path, const std::string& arguments) {
  return RunCli(folder, "PATH='" + path + "' '" + std::string(FRAMELOOM_CLI) + "' decode " + arguments, "/usr/bin/env");
}

// The preview's ffmpeg comes from PATH's absolute folders only, as the converter's does: a relative
// folder (".", an empty entry, or any other) would run a program of whatever folder decode runs in.
TEST_F(ReadBackTest, PreviewRunsOnlyAnFfmpegOfPathsAbsoluteFolders) {
  const std::pair<const char*, int> cases[] = {
      {".:/usr/bin:/bin", 0},
      {":/usr/bin:/bin", 0},
      {"decoys:/usr/bin:/bin", 0},
      {".:decoys", 1},
  };
  for (const auto& [path, status] : cases) {
    SCOPED_TRACE(path);
    TempDir out;
    const DecoyFfmpeg here(out.path());
    fs::create_directory(out / "decoys");
    const DecoyFfmpeg inDecoys(out / "decoys");
    const auto before = testing_support::FolderContents(out.path());
    const CliRun run = DecodeWithPath(out.path(), path, "--preview preview.mp4 '" + (*folder_ / "clip.mox").string() + "'");
    EXPECT_EQ(run.status, status) << run.err;
    EXPECT_FALSE(fs::exists(here.ran));
    EXPECT_FALSE(fs::exists(inDecoys.ran));
    if (status == 0) {
      EXPECT_EQ(Probe(out / "preview.mp4", "stream=codec_name"), "h264\nmp3\n");
    } else {
      EXPECT_TRUE(Contains(run.err, "can't make the preview: no ffmpeg in PATH's absolute folders")) << run.err;
      EXPECT_EQ(testing_support::FolderContents(out.path()), before);
    }
  }
}

// Two outputs that would be one file, however they are spelt, are refused before anything is made:
// the second would fail on the first after all the work, and a failing decode would remove both.
TEST_F(ReadBackTest, DecodeRefusesTwoOutputsOfOneFile) {
  const std::string film = "'" + (*folder_ / "clip.mox").string() + "'";
  const std::pair<std::string, std::string> cases[] = {
      {"--sheet x.png --preview x.png " + film, "--sheet x.png and --preview x.png name the same file"},
      {"--sheet x.png --preview ./x.png " + film, "--sheet x.png and --preview ./x.png name the same file"},
      {"--sheet x.png --preview sub/../x.png " + film, "--sheet x.png and --preview sub/../x.png name the same file"},
      {"--sheet x.png --preview here/x.png " + film, "--sheet x.png and --preview here/x.png name the same file"},
      {"--sheet link.png --preview x.png " + film, "--sheet link.png and --preview x.png name the same file"},
      {"--sheet a.png --preview b.png " + film, "--sheet a.png and --preview b.png name the same file"},
      {"--preview frames " + film + " frames/", "--preview frames and OUTDIR frames/ name the same file"},
      {"--sheet here/frames/00000002.png " + film + " frames",
       "--sheet here/frames/00000002.png is among the frames' names in OUTDIR frames"},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(arguments);
    TempDir out;
    fs::create_directory(out / "sub");
    fs::create_directory_symlink(".", out / "here");
    fs::create_symlink("x.png", out / "link.png");
    testing_support::WriteFileText(out / "a.png", "mine");
    fs::create_hard_link(out / "a.png", out / "b.png");
    const auto before = testing_support::FolderContents(out.path());
    const CliRun run = RunCli(out.path(), "decode " + arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.starts_with("frameloom-cli: " + message + "\n")) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(testing_support::FolderContents(out.path()), before);
  }
}

// A decode that fails once some of its outputs are in place takes those out again, the frames also
// from a folder of the user's that they went into: here something of the user's appears at the
// preview's name while ffmpeg makes it.
TEST_F(ReadBackTest, DecodeThatFailsRemovesEveryOutputItMade) {
  for (const bool framesFolderThere : {false, true}) {
    SCOPED_TRACE(framesFolderThere);
    TempDir out;
    if (framesFolderThere) {
      fs::create_directory(out / "frames");
      testing_support::WriteFileText(out / "frames" / "notes.txt", "mine");
    }
    const auto before = testing_support::FolderContents(out.path());
    TempDir tools;
    testing_support::WriteFileText(tools / "ffmpeg",
                                   "#!/bin/sh\ncat > /dev/null\necho mine > '" + (out / "preview.mp4").string() + "'\n");
    fs::permissions(tools / "ffmpeg", fs::perms::owner_all);
    const CliRun run =
        DecodeWithPath(out.path(), tools.path().string() + ":/usr/bin:/bin",
                       "--sheet sheet.png --preview preview.mp4 '" + (*folder_ / "clip.mox").string() + "' frames");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "frameloom-cli: can't put preview.mp4 in place: something appeared there meanwhile\n");
    EXPECT_EQ(run.out, "");
    auto after = testing_support::FolderContents(out.path());
    EXPECT_EQ(after["preview.mp4"], "mine\n");
    after.erase("preview.mp4");
    EXPECT_EQ(after, before);
  }
}

TEST_F(ReadBackTest, BrokenFilesAreNamedAndExitWithOne) {
  TempDir out;
  auto bytes = testing_support::ReadFileBytes(*folder_ / "clip.mox");
  bytes.resize(bytes.size() - 10);  // a copy cut short
  testing_support::WriteFileBytes(out / "cut.mox", bytes);
  std::fill(bytes.begin(), bytes.begin() + 54, 0);  // and one never finished
  testing_support::WriteFileBytes(out / "unfinished.mox", bytes);

  const CliRun cut = RunCli(out.path(), "inspect cut.mox");
  EXPECT_EQ(cut.status, 1);
  EXPECT_TRUE(Contains(cut.out, "verdict     NOT SOUND: sound: the last frame is cut short")) << cut.out;
  const CliRun cutJson = RunCli(out.path(), "inspect --json cut.mox");
  EXPECT_EQ(cutJson.status, 1);
  EXPECT_TRUE(cutJson.out.starts_with("{\n  \"complete\": false,\n  \"problem\": \"sound: the last frame is cut short"))
      << cutJson.out;
  // decode refuses what inspect refuses, before it writes anything.
  const CliRun cutDecode = RunCli(out.path(), "decode --sheet sheet.png --preview preview.mp4 cut.mox frames");
  EXPECT_EQ(cutDecode.status, 1);
  EXPECT_TRUE(Contains(cutDecode.err, "cut.mox: sound: the last frame is cut short")) << cutDecode.err;
  EXPECT_EQ(cutDecode.out, "");
  EXPECT_FALSE(fs::exists(out / "frames"));
  EXPECT_FALSE(fs::exists(out / "sheet.png"));
  EXPECT_FALSE(fs::exists(out / "preview.mp4"));

  const CliRun unfinished = RunCli(out.path(), "inspect unfinished.mox");
  EXPECT_EQ(unfinished.status, 1);
  EXPECT_TRUE(Contains(unfinished.out, "verdict     NOT SOUND: no magic: the header is still the zero placeholder"))
      << unfinished.out;
  const CliRun unfinishedDecode = RunCli(out.path(), "decode unfinished.mox more");
  EXPECT_EQ(unfinishedDecode.status, 1);
  EXPECT_TRUE(Contains(unfinishedDecode.err, "no magic")) << unfinishedDecode.err;
  EXPECT_FALSE(fs::exists(out / "more"));

  const CliRun missing = RunCli(out.path(), "inspect nowhere.mox");
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(Contains(missing.out, "can't read nowhere.mox: No such file or directory")) << missing.out;
}

// A silent film of noise, `frames` long, made by the converter's own coder and header.
void MakeNoiseFilm(const fs::path& path, std::size_t frames) {
  FrameCoder coder;
  std::vector<std::uint8_t> film(ContainerHeader::kSize), chunk;
  unsigned state = 7;
  for (std::size_t number = 0; number < frames; ++number) {
    codec_testing::Frame frame{160, 120, std::vector<std::uint16_t>(256), {}, {}};
    for (auto& entry : frame.palette) entry = static_cast<std::uint16_t>(state = state * 1103515245 + 12345);
    for (int p = 0; p < 160 * 120; ++p) frame.indices.push_back(static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 16));
    ASSERT_TRUE(coder.Code(codec_testing::Planes(frame).indexed, std::nullopt, chunk));
    film.insert(film.end(), chunk.begin(), chunk.end());
  }
  ContainerHeader header;
  header.Fill(static_cast<std::uint32_t>(frames), 8, 160, 120, static_cast<std::uint32_t>(film.size()));
  std::copy_n(header.Bytes(), ContainerHeader::kSize, film.begin());
  testing_support::WriteFileBytes(path, film);
}

// Starts decode of the film in `folder` into all three outputs there, its standard error into the
// void, and sends it `signal` once it has written some of its frames; the status waitpid tells.
int DecodeUntilSignalled(const fs::path& folder, int signal) {
  const std::string arguments[] = {"decode", "--sheet", "sheet.png", "--preview", "preview.mp4", "noise.mox", "frames"};
  std::vector<char*> argv = {const_cast<char*>(FRAMELOOM_CLI)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t decode = 0;
  const int error = posix_spawn(&decode, FRAMELOOM_CLI, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  const auto written = [&] {
    std::size_t pngs = 0;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) pngs += entry.path().extension() == ".png";
    return pngs;
  };
  for (int i = 0; i < 3000 && written() < 20; ++i) usleep(2000);
  kill(decode, signal);
  int status = 0;
  return waitpid(decode, &status, 0) == decode ? status : -1;
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A decode that a signal cancels leaves nothing behind, not even under names of its own, and the next
// decode into the same names is not refused.
TEST(DecodeCancelTest, NothingLeftAndTheNextDecodeRuns) {
  TempDir out;
  MakeNoiseFilm(out / "noise.mox", 400);
  const int status = DecodeUntilSignalled(out.path(), SIGTERM);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(Names(out.path()), std::vector<std::string>{"noise.mox"});

  const CliRun again = RunCli(out.path(), "decode --sheet sheet.png noise.mox frames");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(out / "frames"), fs::directory_iterator()), 400);
  EXPECT_TRUE(fs::exists(out / "sheet.png"));
}

// A decode killed outright leaves its outputs under names of their own; the next decode of the same
// outputs clears them, says so, and ends with only its outputs there.
TEST(DecodeCancelTest, WhatAKilledDecodeLeftIsClearedByTheNext) {
  TempDir out;
  MakeNoiseFilm(out / "noise.mox", 200);
  const int status = DecodeUntilSignalled(out.path(), SIGKILL);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(Names(out.path()).size(), 4u) << "the frames', the sheet's and the preview's own names";

  const CliRun again = RunCli(out.path(), "decode --sheet sheet.png --preview preview.mp4 noise.mox frames");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(Contains(again.err, "frameloom-cli: cleared what an interrupted decode left: ")) << again.err;
  EXPECT_EQ(Names(out.path()), (std::vector<std::string>{"frames", "noise.mox", "preview.mp4", "sheet.png"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(out / "frames"), fs::directory_iterator()), 200);
}

// Only what is sure to be a killed decode's leftover goes: under the output's own pending names, a
// regular file of the user's with no other name (or a folder of the user's holding only such frames),
// that no running decode holds. Whatever else bears such a name is told and left alone.
TEST(DecodeLeftoversTest, OnlyWhatIsSureToBeADecodesOwnIsCleared) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& path, const fs::path& mine)> make;
    bool cleared;
    std::string told;  // the reason told for leaving it alone; empty when nothing is told
  };
  const auto file = [](const fs::path& path, const fs::path&) { testing_support::WriteFileText(path, "half"); };
  const auto frames = [](const fs::path& path, const fs::path&) {
    fs::create_directory(path);
    testing_support::WriteFileText(path / "00000001.png", "half");
  };
  const bool root = geteuid() == 0;
  const Case cases[] = {
      {"sheet.Ab12Cd.part.png", file, true, ""},
      {"frames.Ab12Cd.part", frames, true, ""},
      {"sheet.Link00.part.png", [](const fs::path& path, const fs::path& mine) { fs::create_symlink(mine, path); },
       false, "it is a symbolic link"},
      {"sheet.Hard00.part.png", [](const fs::path& path, const fs::path& mine) { fs::create_hard_link(mine, path); },
       false, "it is a file with other names too"},
      {"sheet.Fifo00.part.png", [](const fs::path& path, const fs::path&) { mkfifo(path.c_str(), 0600); },
       false, "it is not a regular file"},
      {"frames.Note00.part",
       [](const fs::path& path, const fs::path&) {
         fs::create_directory(path);
         testing_support::WriteFileText(path / "notes.txt", "mine");
       },
       false, "it holds notes.txt, which decode does not make"},
      {"frames.Link00.part",
       [](const fs::path& path, const fs::path& mine) {
         fs::create_directory(path);
         fs::create_symlink(mine, path / "00000001.png");
       },
       false, "it holds 00000001.png, a symbolic link"},
      // Given to another user where the test runs as root; otherwise it is the user's own, and goes.
      {"sheet.User00.part.png",
       [root](const fs::path& path, const fs::path&) {
         testing_support::WriteFileText(path, "theirs");
         if (root) {
           EXPECT_EQ(chown(path.c_str(), 65534, 65534), 0);
         }
       },
       !root, root ? "it is another user's" : ""},
      // Names of other patterns, or of other outputs.
      {"sheet.Ab12C.part.png", file, false, ""},
      {"sheet.Ab-2Cd.part.png", file, false, ""},
      {"sheet.Ab12Cd.part.jpg", file, false, ""},
      {"other.Ab12Cd.part.png", file, false, ""},
      {"frames.Ab12Cd.part.png", file, false, ""},
  };
  TempDir out;
  MakeNoiseFilm(out / "noise.mox", 3);
  testing_support::WriteFileText(out / "mine.png", "mine");
  for (const Case& c : cases) c.make(out / c.name, out / "mine.png");
  // One that a running decode holds.
  testing_support::WriteFileText(out / "sheet.Held00.part.png", "being written");
  const UniqueFd held(open((out / "sheet.Held00.part.png").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(flock(held.Get(), LOCK_EX | LOCK_NB), 0);

  const CliRun run = RunCli(out.path(), "decode --sheet sheet.png noise.mox frames");
  ASSERT_EQ(run.status, 0) << run.err;
  std::string cleared;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(fs::symlink_status(out / c.name)), !c.cleared);
    if (c.cleared) cleared += std::string(cleared.empty() ? "" : ", ") + c.name;
    const std::string told = "frameloom-cli: " + std::string(c.name) + " is named as an interrupted decode's leftover, but ";
    EXPECT_EQ(Contains(run.err, told + c.told + "; left alone\n"), !c.told.empty()) << run.err;
  }
  EXPECT_TRUE(Contains(run.err, "frameloom-cli: cleared what an interrupted decode left: ")) << run.err;
  EXPECT_EQ(ReadFileText(out / "mine.png"), "mine");
  EXPECT_EQ(ReadFileText(out / "sheet.Held00.part.png"), "being written");
  EXPECT_FALSE(Contains(run.err, "Held00")) << run.err;
}

// A header that claims frames far beyond what a record holds, and films that are no files: refused
// at once by inspect and by decode, which then sizes nothing after them and writes nothing.
TEST(ReadBackRefusalTest, OversizedFramesAndNonFilesLeaveNoOutput) {
  TempDir out;
  // One frame record of 515 bytes and a fill code, behind a consistent header of 65535 x 65535.
  std::vector<std::uint8_t> chunk(518, 0);
  chunk[0] = 518 & 0xFF;
  chunk[1] = 518 >> 8;
  chunk[2] = 1;
  chunk[515] = 0x2F;
  chunk[516] = 0xFF;
  ContainerHeader header;
  header.Fill(1, 8, 65535, 65535, ContainerHeader::kSize + chunk.size());
  std::vector<std::uint8_t> huge(ContainerHeader::kSize + chunk.size());
  std::copy_n(header.Bytes(), ContainerHeader::kSize, huge.begin());
  std::copy(chunk.begin(), chunk.end(), huge.begin() + ContainerHeader::kSize);
  testing_support::WriteFileBytes(out / "huge.mox", huge);
  ASSERT_EQ(mkfifo((out / "pipe.mox").c_str(), 0600), 0);
  fs::create_directory(out / "folder.mox");

  const std::pair<const char*, const char*> cases[] = {
      {"huge.mox", "frames of 65535 x 65535 pixels are more than a frame record is sure to hold"},
      {"pipe.mox", "can't read pipe.mox: it is not a regular file"},
      {"folder.mox", "can't read folder.mox: it is a folder"},
  };
  for (const auto& [film, reason] : cases) {
    const CliRun inspect = RunCli(out.path(), std::string("inspect ") + film);
    EXPECT_EQ(inspect.status, 1) << film;
    EXPECT_TRUE(Contains(inspect.out, reason)) << film << ": " << inspect.out;
    const CliRun decode = RunCli(out.path(), std::string("decode --sheet sheet.png --preview preview.mp4 ") + film + " frames");
    EXPECT_EQ(decode.status, 1) << film;
    EXPECT_TRUE(Contains(decode.err, reason)) << film << ": " << decode.err;
    EXPECT_FALSE(fs::exists(out / "frames")) << film;
    EXPECT_FALSE(fs::exists(out / "sheet.png")) << film;
    EXPECT_FALSE(fs::exists(out / "preview.mp4")) << film;
  }
}

}  // namespace
