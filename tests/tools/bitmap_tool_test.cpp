// The bitmap tool, djpeg.exe, as the converter runs it: its two command lines and nothing else,
// both bitmaps as other readers see them, a palette the player shows without loss, what a broken
// JPEG leaves, and the quantiser itself on pictures made to measure. The bitmaps are parsed here
// independently of the tool.

#include "job/job_files.h"
#include "job/tool_commands.h"
#include "platform/process.h"
#include "support/picture.h"
#include "support/rgb565_quantizer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using tools::Bgr;
using tools::TrueColorPicture;

const std::string kDjpeg = testing_support::BitmapTool().string();
constexpr char kCjpeg[] = "cjpeg";
// libjpeg-turbo's own djpeg: the decoder the 24-bit bitmap must agree with, and the general-purpose
// quantiser that the 256-colour bitmap must beat.
constexpr char kLibjpegDjpeg[] = "djpeg";
constexpr char kUsage[] = "djpeg.exe: usage: [-colors 256] -bmp -outfile OUTPUT INPUT";

struct Finished {
  int status = -1;
  std::string errors;
};

// Runs argv in `folder` (a bare program name from PATH), keeping its standard error.
Finished RunIn(const fs::path& folder, const std::vector<std::string>& argv) {
  const fs::path errors = folder / ".errors";
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
  int waitStatus = 0;
  waitpid(pid, &waitStatus, 0);
  Finished finished{WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus),
                    testing_support::ReadFileText(errors)};
  fs::remove(errors);
  return finished;
}

// Every name in the folder.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// ---- pictures -------------------------------------------------------------------------------------

constexpr int kWidth = 160;
constexpr int kHeight = 120;

std::uint8_t Clamp(double value) { return static_cast<std::uint8_t>(std::lround(std::fmin(255, std::fmax(0, value)))); }

// Shaded round shapes, a hard edge and sensor grain, the way a frame of a film has them.
TrueColorPicture PhotoLike() {
  TrueColorPicture picture{kWidth, kHeight, {}};
  std::uint32_t noise = 12345;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      noise = noise * 1103515245 + 12345;
      const double grain = static_cast<double>((noise >> 16) % 17) - 8;
      const double dx = x - 60, dy = y - 55;
      const double ball = std::exp(-(dx * dx + dy * dy) / 900.0);
      const bool wall = x > 115;
      const double red = wall ? 70 + y * 0.5 : 40 + 180 * ball + 30 * std::sin(x / 13.0);
      const double green = wall ? 90 + y * 0.4 : 60 + 120 * ball + 40 * std::sin(y / 11.0 + x / 29.0);
      const double blue = wall ? 120 - y * 0.3 : 90 + 60 * std::cos((x + y) / 17.0) - 50 * ball;
      picture.pixels.push_back({Clamp(blue + grain), Clamp(green + grain), Clamp(red + grain)});
    }
  }
  return picture;
}

// A sky that darkens slowly across and down the frame: bands show at once where a palette is short.
TrueColorPicture SlowGradient() {
  TrueColorPicture picture{kWidth, kHeight, {}};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      picture.pixels.push_back({Clamp(230 - y * 0.8 - x * 0.2), Clamp(150 - y * 0.5 + x * 0.1), Clamp(60 + x * 0.6)});
    }
  }
  return picture;
}

// A JPEG of the picture at full colour resolution, as the frame dump writes them.
void WriteJpeg(const TrueColorPicture& picture, const fs::path& jpeg) {
  std::string ppm = "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
  for (const Bgr& pixel : picture.pixels) ppm += {static_cast<char>(pixel.red), static_cast<char>(pixel.green), static_cast<char>(pixel.blue)};
  const fs::path ppmFile = jpeg.string() + ".ppm";
  testing_support::WriteFileText(ppmFile, ppm);
  const Finished made =
      RunIn(jpeg.parent_path(), {kCjpeg, "-quality", "95", "-sample", "1x1", "-outfile", jpeg.string(), ppmFile.string()});
  fs::remove(ppmFile);
  if (made.status != 0) throw std::runtime_error("cjpeg failed: " + made.errors);
}

// ---- reading bitmaps ------------------------------------------------------------------------------

std::uint32_t Field(const std::vector<std::uint8_t>& file, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | file.at(at + static_cast<std::size_t>(i));
  return value;
}

struct Bitmap {
  int bitCount = 0;
  std::vector<Bgr> palette;  // 8 bits only
  TrueColorPicture picture;  // the palette's colours for 8 bits
};

// An uncompressed 8- or 24-bit bitmap.
Bitmap ReadBitmap(const fs::path& file) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(file);
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') throw std::runtime_error(file.string() + " is no bitmap");
  EXPECT_EQ(Field(bytes, 2, 4), bytes.size()) << "file size field";
  EXPECT_EQ(Field(bytes, 30, 4), 0u) << "compression";
  Bitmap bitmap;
  bitmap.bitCount = static_cast<int>(Field(bytes, 28, 2));
  const auto width = static_cast<std::int32_t>(Field(bytes, 18, 4));
  const auto height = static_cast<std::int32_t>(Field(bytes, 22, 4));
  const std::size_t paletteAt = 14 + Field(bytes, 14, 4);
  const std::size_t pixelsAt = Field(bytes, 10, 4);
  if (bitmap.bitCount == 8) {
    for (std::size_t i = 0; i < 256; ++i) {
      bitmap.palette.push_back({bytes.at(paletteAt + 4 * i), bytes.at(paletteAt + 4 * i + 1), bytes.at(paletteAt + 4 * i + 2)});
    }
  }
  const std::size_t stride = (static_cast<std::size_t>(bitmap.bitCount) * static_cast<std::size_t>(width) + 31) / 32 * 4;
  const int rows = std::abs(height);
  bitmap.picture = {width, rows, {}};
  for (int y = 0; y < rows; ++y) {
    const std::size_t row = pixelsAt + stride * static_cast<std::size_t>(height > 0 ? rows - 1 - y : y);
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
      bitmap.picture.pixels.push_back(bitmap.bitCount == 8
                                          ? bitmap.palette.at(bytes.at(row + x))
                                          : Bgr{bytes.at(row + 3 * x), bytes.at(row + 3 * x + 1), bytes.at(row + 3 * x + 2)});
    }
  }
  return bitmap;
}

// The picture as ffmpeg reads the file.
std::vector<Bgr> ReadWithFfmpeg(const fs::path& file) {
  const fs::path raw = file.string() + ".raw";
  const Finished read = RunIn(file.parent_path(), {"ffmpeg", "-nostdin", "-loglevel", "error", "-i",
                                                   file.string(), "-f", "rawvideo", "-pix_fmt", "bgr24", "-y", raw.string()});
  EXPECT_EQ(read.status, 0) << read.errors;
  const std::vector<std::uint8_t> bytes = ReadFileBytes(raw);
  fs::remove(raw);
  std::vector<Bgr> pixels;
  for (std::size_t at = 0; at + 3 <= bytes.size(); at += 3) pixels.push_back({bytes[at], bytes[at + 1], bytes[at + 2]});
  return pixels;
}

// What the player shows for a palette entry: the top 5, 6 and 5 bits the codec keeps, widened again.
Bgr Shown(const Bgr& entry) {
  const int red = entry.red >> 3, green = entry.green >> 2, blue = entry.blue >> 3;
  return {static_cast<std::uint8_t>(blue << 3 | blue >> 2), static_cast<std::uint8_t>(green << 2 | green >> 4),
          static_cast<std::uint8_t>(red << 3 | red >> 2)};
}

double Psnr(const std::vector<Bgr>& a, const std::vector<Bgr>& b) {
  double squares = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (const int difference : {a[i].blue - b[i].blue, a[i].green - b[i].green, a[i].red - b[i].red}) {
      squares += difference * difference;
    }
  }
  return 10 * std::log10(255.0 * 255.0 * 3.0 * static_cast<double>(a.size()) / squares);
}

std::vector<Bgr> ShownPixels(const Bitmap& indexed) {
  std::vector<Bgr> shown;
  for (const Bgr& pixel : indexed.picture.pixels) shown.push_back(Shown(pixel));
  return shown;
}

// ---- the command lines ----------------------------------------------------------------------------

struct LineCase {
  const char* name;
  std::vector<std::string> arguments;  // after the program; "in.jpg" is a frame, "out.bmp" is no file yet
  int bitCount;                         // of the bitmap written, 0 when the line is refused
};

std::ostream& operator<<(std::ostream& out, const LineCase& c) { return out << c.name; }

class BitmapToolLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(BitmapToolLine, MakesItsBitmapOrIsRefusedWithTheUsage) {
  TempDir folder;
  WriteJpeg(PhotoLike(), folder / "in.jpg");
  std::vector<std::string> argv = {kDjpeg};
  argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  const Finished run = RunIn(folder.path(), argv);
  if (GetParam().bitCount == 0) {
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.errors, std::string(kUsage) + "\n");
    EXPECT_EQ(Names(folder.path()), std::set<std::string>{"in.jpg"});
    return;
  }
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  const Bitmap bitmap = ReadBitmap(folder / "out.bmp");
  EXPECT_EQ(bitmap.bitCount, GetParam().bitCount);
  EXPECT_EQ(bitmap.picture.width, kWidth);
  EXPECT_EQ(bitmap.picture.height, kHeight);
  EXPECT_EQ(Names(folder.path()), (std::set<std::string>{"in.jpg", "out.bmp"}));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BitmapToolLine,
    ::testing::Values(
        LineCase{"PaletteBitmap", {"-colors", "256", "-bmp", "-outfile", "out.bmp", "in.jpg"}, 8},
        LineCase{"TrueColorBitmap", {"-bmp", "-outfile", "out.bmp", "in.jpg"}, 24},
        LineCase{"OtherColourCount", {"-colors", "128", "-bmp", "-outfile", "out.bmp", "in.jpg"}, 0},
        LineCase{"OptionsInAnotherOrder", {"-bmp", "-colors", "256", "-outfile", "out.bmp", "in.jpg"}, 0},
        LineCase{"OtherFormat", {"-gif", "-outfile", "out.bmp", "in.jpg"}, 0},
        LineCase{"NoOutput", {"-bmp", "in.jpg"}, 0},
        LineCase{"NoInput", {"-bmp", "-outfile", "out.bmp"}, 0},
        LineCase{"TwoInputs", {"-bmp", "-outfile", "out.bmp", "in.jpg", "in.jpg"}, 0},
        LineCase{"NoArguments", {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the bitmaps of a frame -----------------------------------------------------------------------

struct FrameCase {
  const char* name;
  TrueColorPicture (*picture)();
  // PSNR of the 256-colour bitmap as the player shows it against the decoded JPEG. The tool gets
  // 35.0 and 41.3 dB; libjpeg's own quantiser (median cut with Floyd-Steinberg dither, its palette cut
  // to RGB565 afterwards) 31.0 and 37.4 dB.
  double floorDb;
};

std::ostream& operator<<(std::ostream& out, const FrameCase& c) { return out << c.name; }

class FrameBitmaps : public ::testing::TestWithParam<FrameCase> {
 protected:
  void SetUp() override {
    fs::create_directory(folder_ / "temp");
    WriteJpeg(GetParam().picture(), folder_ / "temp" / "00000001.jpg");
  }

  // The converter's two runs for frame 1, or libjpeg's djpeg with the same arguments.
  Finished MakeBitmap(bool indexed, const std::string& program = kDjpeg) {
    std::vector<std::string> argv =
        (indexed ? PaletteBitmapCommand(FRAMELOOM_TOOLS_DIR, 1) : TrueColorBitmapCommand(FRAMELOOM_TOOLS_DIR, 1)).arguments;
    argv.insert(argv.begin(), program);
    return RunIn(folder_.path(), argv);
  }

  const std::string kIndexed = RelativeFramePath(1, kPaletteBitmapSuffix);
  const std::string kTrueColor = RelativeFramePath(1, kTrueColorBitmapSuffix);
  TempDir folder_;
};

TEST_P(FrameBitmaps, HoldTheDecodedJpegAsFfmpegReadsThemAndTheSameBytesEveryRun) {
  ASSERT_EQ(MakeBitmap(true).status, 0);
  ASSERT_EQ(MakeBitmap(false).status, 0);
  const std::vector<std::uint8_t> indexedBytes = ReadFileBytes(folder_ / kIndexed);
  const std::vector<std::uint8_t> trueColorBytes = ReadFileBytes(folder_ / kTrueColor);
  const Bitmap indexed = ReadBitmap(folder_ / kIndexed);
  const Bitmap trueColor = ReadBitmap(folder_ / kTrueColor);
  EXPECT_EQ(indexed.bitCount, 8);
  EXPECT_EQ(trueColor.bitCount, 24);
  EXPECT_EQ(ReadWithFfmpeg(folder_ / kIndexed), indexed.picture.pixels);
  EXPECT_EQ(ReadWithFfmpeg(folder_ / kTrueColor), trueColor.picture.pixels);

  // The 24-bit bitmap is the JPEG exactly as libjpeg decodes it: the skips of the frame coder
  // compare these pixels from frame to frame.
  const fs::path reference = folder_ / "reference.bmp";
  ASSERT_EQ(RunIn(folder_.path(), {kLibjpegDjpeg, "-bmp", "-outfile", reference.string(), "./temp/00000001.jpg"}).status, 0);
  EXPECT_EQ(trueColor.picture.pixels, ReadBitmap(reference).picture.pixels);

  ASSERT_EQ(MakeBitmap(true).status, 0);
  ASSERT_EQ(MakeBitmap(false).status, 0);
  EXPECT_EQ(ReadFileBytes(folder_ / kIndexed), indexedBytes);
  EXPECT_EQ(ReadFileBytes(folder_ / kTrueColor), trueColorBytes);
}

TEST_P(FrameBitmaps, PaletteIsShownUnchangedAndKeepsThePictureAboveTheFloor) {
  ASSERT_EQ(MakeBitmap(true).status, 0);
  ASSERT_EQ(MakeBitmap(false).status, 0);
  const Bitmap indexed = ReadBitmap(folder_ / kIndexed);
  const Bitmap trueColor = ReadBitmap(folder_ / kTrueColor);
  for (std::size_t i = 0; i < indexed.palette.size(); ++i) {
    EXPECT_EQ(Shown(indexed.palette[i]), indexed.palette[i]) << "entry " << i;
  }
  const double psnr = Psnr(ShownPixels(indexed), trueColor.picture.pixels);
  EXPECT_GE(psnr, GetParam().floorDb);

  ASSERT_EQ(MakeBitmap(true, kLibjpegDjpeg).status, 0);
  EXPECT_LT(Psnr(ShownPixels(ReadBitmap(folder_ / kIndexed)), trueColor.picture.pixels), GetParam().floorDb)
      << "the floor must be one a general-purpose quantiser misses";
}

INSTANTIATE_TEST_SUITE_P(Pictures, FrameBitmaps,
                         ::testing::Values(FrameCase{"PhotoLike", PhotoLike, 34.0},
                                           FrameCase{"SlowGradient", SlowGradient, 40.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- broken frames --------------------------------------------------------------------------------

struct BrokenCase {
  const char* name;
  // The input file's bytes from those of a good JPEG; none: there is no input file.
  std::optional<std::vector<std::uint8_t>> (*input)(std::vector<std::uint8_t> jpeg);
  const char* output;
  const char* reason;
};

std::ostream& operator<<(std::ostream& out, const BrokenCase& c) { return out << c.name; }

class BrokenFrame : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenFrame, FailsWithItsReasonAndLeavesNoBitmap) {
  TempDir folder;
  const fs::path good = folder / "good.jpg";
  WriteJpeg(PhotoLike(), good);
  const std::optional<std::vector<std::uint8_t>> input = GetParam().input(ReadFileBytes(good));
  fs::remove(good);
  if (input) testing_support::WriteFileBytes(folder / "in.jpg", *input);
  // An earlier run's bitmap under the output's name must not pass for this frame's.
  testing_support::WriteFileText(folder / "out.bmp", "an earlier frame");
  const std::set<std::string> before = Names(folder.path());

  for (const bool indexed : {true, false}) {
    std::vector<std::string> argv = {kDjpeg};
    if (indexed) argv.insert(argv.end(), {"-colors", "256"});
    argv.insert(argv.end(), {"-bmp", "-outfile", GetParam().output, "in.jpg"});
    const Finished run = RunIn(folder.path(), argv);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.errors.starts_with("djpeg.exe: ")) << run.errors;
    EXPECT_NE(run.errors.find(GetParam().reason), std::string::npos) << run.errors;
    std::set<std::string> left = before;
    left.erase(GetParam().output);
    EXPECT_EQ(Names(folder.path()), left);
  }
}

using Bytes = std::vector<std::uint8_t>;

INSTANTIATE_TEST_SUITE_P(
    Inputs, BrokenFrame,
    ::testing::Values(
        BrokenCase{"Missing", [](Bytes) -> std::optional<Bytes> { return std::nullopt; }, "out.bmp",
                   "cannot open in.jpg: No such file or directory"},
        BrokenCase{"NotAJpeg", [](Bytes) -> std::optional<Bytes> { return Bytes{'B', 'M', 0, 0}; }, "out.bmp",
                   "in.jpg is not a readable JPEG: Not a JPEG file"},
        BrokenCase{"CutShort",
                   [](Bytes jpeg) -> std::optional<Bytes> {
                     jpeg.resize(jpeg.size() / 2);
                     return jpeg;
                   },
                   "out.bmp", "in.jpg is not a readable JPEG: Premature end of JPEG file"},
        // A header that claims 20000 x 20000 pixels: refused before anything is sized for it.
        BrokenCase{"SizeBeyondAFrame",
                   [](Bytes jpeg) -> std::optional<Bytes> {
                     // The frame header (SOF): marker, length, precision, then height and width.
                     for (std::size_t at = 0; at + 9 <= jpeg.size(); ++at) {
                       if (jpeg[at] == 0xFF && jpeg[at + 1] >= 0xC0 && jpeg[at + 1] <= 0xC2) {
                         const std::uint8_t size[] = {0x4E, 0x20, 0x4E, 0x20};
                         std::copy_n(size, 4, jpeg.begin() + static_cast<std::ptrdiff_t>(at + 5));
                         break;
                       }
                     }
                     return jpeg;
                   },
                   "out.bmp", "in.jpg is not a readable JPEG: 20000 x 20000 pixels, more than a frame can have"},
        BrokenCase{"OutputFolderMissing", [](Bytes jpeg) -> std::optional<Bytes> { return jpeg; }, "nowhere/out.bmp",
                   "cannot write nowhere/out.bmp: No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the quantiser --------------------------------------------------------------------------------

TEST(Rgb565Quantizer, PictureOfAtMost256ColoursComesOutExactly) {
  // 256 RGB565 colours, each on two pixels that stray from it by a step that does not change which
  // colour is nearest.
  TrueColorPicture picture{32, 16, {}};
  for (unsigned i = 0; i < 256; ++i) {
    const auto rgb565 = static_cast<std::uint16_t>((i % 32) << 11 | ((i * 7) % 64) << 5 | i / 8);
    const Bgr exact = tools::ShownColour(rgb565);
    Bgr strayed = exact;
    for (std::uint8_t* channel : {&strayed.blue, &strayed.green, &strayed.red}) {
      const std::uint8_t kept = *channel;
      *channel = static_cast<std::uint8_t>(kept < 128 ? kept + 1 : kept - 1);
      if (tools::NearestRgb565(strayed) != rgb565) *channel = kept;
    }
    ASSERT_EQ(tools::NearestRgb565(exact), rgb565);
    picture.pixels.push_back(exact);
    picture.pixels.push_back(strayed);
  }
  const tools::IndexedPicture indexed = tools::QuantizeForRgb565(picture);
  ASSERT_EQ(indexed.indices.size(), picture.pixels.size());
  for (std::size_t p = 0; p < picture.pixels.size(); ++p) {
    EXPECT_EQ(indexed.palette[indexed.indices[p]], tools::ShownColour(tools::NearestRgb565(picture.pixels[p]))) << p;
  }
}

}  // namespace
