// The second half of the conversion bench's practical 256-colour ceiling: each frame's palette as an
// offline quantiser chose it (the distinct colours of its quantised frame), moved onto the RGB565
// levels the player shows and refined by Lloyd passes against the frame's true colours, then every
// pixel mapped to its nearest entry.
//
//   rgb565_lloyd WIDTH HEIGHT PASSES REFERENCE.rgb QUANTISED.rgb OUTPUT.rgb
//
// The three files are raw RGB24 frames of WIDTH x HEIGHT, the same number in the first two.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Colour = std::array<int, 3>;

// For each 8-bit value, the nearest value the player shows for a channel of `bits` bits (the level's
// bits repeated into the low bits), the lower on a tie.
std::array<int, 256> NearestShown(int bits) {
  std::array<int, 256> nearest{};
  for (int value = 0; value < 256; ++value) {
    int best = 0;
    for (int level = 0; level < (1 << bits); ++level) {
      const int shown = level << (8 - bits) | level >> (2 * bits - 8);
      if (std::abs(shown - value) < std::abs(best - value)) best = shown;
    }
    nearest[static_cast<std::size_t>(value)] = best;
  }
  return nearest;
}

const std::array<std::array<int, 256>, 3> kNearest = {NearestShown(5), NearestShown(6), NearestShown(5)};

Colour OnLevels(const Colour& colour) {
  Colour shown;
  for (std::size_t c = 0; c < 3; ++c) shown[c] = kNearest[c][static_cast<std::size_t>(colour[c])];
  return shown;
}

// The palette channel by channel, so that the search for a colour's nearest entry runs over all
// entries at once.
struct Palette {
  std::vector<int> channels[3];

  std::size_t size() const { return channels[0].size(); }
  void Add(const Colour& colour) {
    for (std::size_t c = 0; c < 3; ++c) channels[c].push_back(colour[c]);
  }
  void Set(std::size_t entry, const Colour& colour) {
    for (std::size_t c = 0; c < 3; ++c) channels[c][entry] = colour[c];
  }
  std::size_t Nearest(const Colour& colour) const {
    std::size_t best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (std::size_t entry = 0; entry < size(); ++entry) {
      int distance = 0;
      for (std::size_t c = 0; c < 3; ++c) {
        const int difference = channels[c][entry] - colour[c];
        distance += difference * difference;
      }
      if (distance < bestDistance) {
        bestDistance = distance;
        best = entry;
      }
    }
    return best;
  }
};

Colour PixelAt(const std::uint8_t* frame, std::size_t pixel) {
  return {frame[3 * pixel], frame[3 * pixel + 1], frame[3 * pixel + 2]};
}

void Refine(const std::uint8_t* reference, const std::uint8_t* quantised, std::size_t pixels, int passes,
            std::uint8_t* output) {
  std::set<Colour> entries;
  for (std::size_t p = 0; p < pixels; ++p) entries.insert(OnLevels(PixelAt(quantised, p)));
  Palette palette;
  for (const Colour& entry : entries) palette.Add(entry);
  // The passes weigh each distinct colour of the frame by its pixels.
  std::map<Colour, std::int64_t> counts;
  for (std::size_t p = 0; p < pixels; ++p) ++counts[PixelAt(reference, p)];
  const std::vector<std::pair<Colour, std::int64_t>> colours(counts.begin(), counts.end());
  std::vector<std::size_t> nearest(colours.size());
  for (int pass = 0; pass <= passes; ++pass) {
    for (std::size_t i = 0; i < colours.size(); ++i) nearest[i] = palette.Nearest(colours[i].first);
    if (pass == passes) break;
    std::vector<std::array<std::int64_t, 4>> sums(palette.size(), {0, 0, 0, 0});
    for (std::size_t i = 0; i < colours.size(); ++i) {
      const auto& [colour, count] = colours[i];
      for (std::size_t c = 0; c < 3; ++c) sums[nearest[i]][c] += colour[c] * count;
      sums[nearest[i]][3] += count;
    }
    // An entry that no pixel takes keeps its colour.
    for (std::size_t entry = 0; entry < palette.size(); ++entry) {
      const std::int64_t count = sums[entry][3];
      if (count == 0) continue;
      Colour mean;
      for (std::size_t c = 0; c < 3; ++c) mean[c] = static_cast<int>((2 * sums[entry][c] + count) / (2 * count));
      palette.Set(entry, OnLevels(mean));
    }
  }
  std::map<Colour, std::size_t> mapped;
  for (std::size_t i = 0; i < colours.size(); ++i) mapped[colours[i].first] = nearest[i];
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::size_t entry = mapped[PixelAt(reference, p)];
    for (std::size_t c = 0; c < 3; ++c) output[3 * p + c] = static_cast<std::uint8_t>(palette.channels[c][entry]);
  }
}

std::vector<std::uint8_t> ReadAll(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT PASSES REFERENCE.rgb QUANTISED.rgb OUTPUT.rgb\n", argv[0]);
    return 2;
  }
  const std::size_t pixels = std::stoul(argv[1]) * std::stoul(argv[2]);
  const int passes = std::stoi(argv[3]);
  const std::vector<std::uint8_t> reference = ReadAll(argv[4]);
  const std::vector<std::uint8_t> quantised = ReadAll(argv[5]);
  if (pixels == 0 || reference.empty() || reference.size() % (3 * pixels) != 0 || quantised.size() != reference.size()) {
    std::fprintf(stderr, "%s: %s and %s are not the same number of %zu-pixel frames\n", argv[0], argv[4], argv[5], pixels);
    return 1;
  }
  std::vector<std::uint8_t> output(reference.size());
  for (std::size_t at = 0; at < reference.size(); at += 3 * pixels) {
    Refine(reference.data() + at, quantised.data() + at, pixels, passes, output.data() + at);
  }
  std::ofstream file(argv[6], std::ios::binary);
  file.write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(output.size()));
  return file ? 0 : 1;
}
