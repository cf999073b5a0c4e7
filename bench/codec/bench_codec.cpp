// Reading and coding 160 × 120 frames: the frame stage reads each frame's two bitmaps
// (BM_ReadFrameBitmaps), then the coder codes what they hold (BM_EncodeFrame).

#include <benchmark/benchmark.h>

#include <random>
#include <span>
#include <vector>

#include "codec/bitmap_input.h"
#include "codec/frame_coder.h"
#include "support/bitmap_builder.h"

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kPixels = kWidth * kHeight;

using codec_testing::Bgr;

// An uncompressed bottom-up bitmap of kWidth × kHeight, its pixels given top row first.
std::vector<std::uint8_t> Bitmap(std::uint16_t bitCount, const std::vector<Bgr>& palette,
                                 const std::vector<std::uint8_t>& indices, const std::vector<Bgr>& colours) {
  return codec_testing::BuildBitmap({.width = kWidth,
                                     .height = kHeight,
                                     .bitCount = bitCount,
                                     .palette = palette,
                                     .indices = indices,
                                     .colours = colours,
                                     .padByte = 0});
}

struct FrameFiles {
  std::vector<std::uint8_t> indexed;
  std::vector<std::uint8_t> trueColor;
};

// Frames of a scene, given the palette index and the true colour of every pixel.
template <typename Pixel>
FrameFiles MakeFrame(const std::vector<Bgr>& palette, Pixel pixel) {
  std::vector<std::uint8_t> indices;
  std::vector<Bgr> colours;
  for (int p = 0; p < kPixels; ++p) {
    const auto [index, colour] = pixel(p % kWidth, p / kWidth);
    indices.push_back(index);
    colours.push_back(colour);
  }
  return {Bitmap(8, palette, indices, {}), Bitmap(24, {}, {}, colours)};
}

std::vector<Bgr> GreyRamp() {
  std::vector<Bgr> palette;
  for (int i = 0; i < 256; ++i) palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i)});
  return palette;
}

struct Index {
  std::uint8_t index;
  Bgr colour;
};

// A smooth gradient, dithered as a 256-colour reduction leaves it, with a box that moves by 4 pixels
// a frame and noise that changes a few true colours from one frame to the next.
FrameFiles TypicalFrame(int frame) {
  const std::vector<Bgr> palette = GreyRamp();
  std::mt19937 random(static_cast<unsigned>(frame));
  std::mt19937 dither(1);
  return MakeFrame(palette, [&](int x, int y) {
    const bool box = x >= 40 + 4 * frame && x < 80 + 4 * frame && y >= 30 && y < 80;
    const int shade = box ? 240 : (x + y) * 255 / (kWidth + kHeight) + static_cast<int>(dither() % 3);
    const auto index = static_cast<std::uint8_t>(std::min(shade, 255));
    Bgr colour = palette[index];
    if (random() % 20 == 0) colour.red = static_cast<std::uint8_t>(colour.red ^ 0x80);
    return Index{index, colour};
  });
}

FrameFiles UnchangedFrame() {
  const std::vector<Bgr> palette = GreyRamp();
  return MakeFrame(palette, [&](int x, int y) {
    const auto index = static_cast<std::uint8_t>((x + y) % 256);
    return Index{index, palette[index]};
  });
}

// No two neighbours in pixel order alike.
FrameFiles NoNeighboursFrame() {
  const std::vector<Bgr> palette = GreyRamp();
  return MakeFrame(palette, [&](int x, int y) {
    const auto index = static_cast<std::uint8_t>((x + y * kWidth) % 2 == 0 ? 10 : 200);
    return Index{index, palette[index]};
  });
}

std::vector<FrameFiles> Scene(int scene) {
  switch (scene) {
    case 0:
      return {UnchangedFrame()};
    case 1:
      return {NoNeighboursFrame()};
    default:
      return {TypicalFrame(0), TypicalFrame(1)};
  }
}

const char* SceneName(int scene) {
  static const char* const kNames[] = {"unchanged", "no_neighbours", "typical"};
  return kNames[scene];
}

bool Read(const FrameFiles& files, FramePlanes& frame) {
  return !ReadFrameBitmaps(files.indexed, std::span<const std::uint8_t>(files.trueColor), frame).Any();
}

void BM_EncodeFrame(benchmark::State& state) {
  state.SetLabel(SceneName(static_cast<int>(state.range(0))));
  std::vector<FramePlanes> frames;
  for (const FrameFiles& files : Scene(static_cast<int>(state.range(0)))) {
    if (!Read(files, frames.emplace_back())) return state.SkipWithError("frame not read");
  }
  FrameCoder coder;
  std::vector<std::uint8_t> chunk;
  // The first frame, with no frame before it to skip against, is not measured.
  if (!coder.Code(frames[0].indexed, frames[0].trueColours, chunk)) state.SkipWithError("first frame not coded");
  std::size_t frame = 1;
  for (auto _ : state) {
    // Each frame is coded as it came from its bitmaps, as in the frame stage: a copy, made outside the
    // time measured, whose true colours the coder keeps.
    state.PauseTiming();
    FramePlanes planes = frames[frame++ % frames.size()];
    state.ResumeTiming();
    if (!coder.Code(planes.indexed, std::move(planes.trueColours), chunk)) state.SkipWithError("frame not coded");
    benchmark::DoNotOptimize(chunk.data());
  }
}
BENCHMARK(BM_EncodeFrame)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_ReadFrameBitmaps(benchmark::State& state) {
  const std::vector<FrameFiles> frames = Scene(static_cast<int>(state.range(0)));
  state.SetLabel(SceneName(static_cast<int>(state.range(0))));
  FramePlanes planes;
  std::size_t frame = 0;
  for (auto _ : state) {
    if (!Read(frames[frame++ % frames.size()], planes)) state.SkipWithError("frame not read");
  }
}
BENCHMARK(BM_ReadFrameBitmaps)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
