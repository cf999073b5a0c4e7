#include "support/rgb565_quantizer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

namespace tools {

namespace {

constexpr int kRedBits = 5;
constexpr int kGreenBits = 6;
constexpr int kBlueBits = 5;
constexpr int kRedLevels = 1 << kRedBits;
constexpr int kGreenLevels = 1 << kGreenBits;
constexpr int kBlueLevels = 1 << kBlueBits;
constexpr int kRgb565Colours = 1 << (kRedBits + kGreenBits + kBlueBits);

// Lloyd passes after the cuts. Measured on film frames: the first pass gains most, the third little.
constexpr int kRefinementPasses = 3;

// For each 8-bit value, the level of `bits` bits whose shown value is nearest; the lower on a tie.
template <int bits>
constexpr std::array<std::uint8_t, 256> NearestLevels() {
  std::array<std::uint8_t, 256> nearest{};
  unsigned level = 0;
  for (int value = 0; value < 256; ++value) {
    while (level + 1 < (1u << bits) &&
           std::abs(WidenLevel(level + 1, bits) - value) < std::abs(WidenLevel(level, bits) - value)) {
      ++level;
    }
    nearest[value] = static_cast<std::uint8_t>(level);
  }
  return nearest;
}

constexpr std::array<std::uint8_t, 256> kNearestRed = NearestLevels<kRedBits>();
constexpr std::array<std::uint8_t, 256> kNearestGreen = NearestLevels<kGreenBits>();
constexpr std::array<std::uint8_t, 256> kNearestBlue = NearestLevels<kBlueBits>();

int RedLevel(std::uint16_t rgb565) { return rgb565 >> (kGreenBits + kBlueBits); }
int GreenLevel(std::uint16_t rgb565) { return (rgb565 >> kBlueBits) & (kGreenLevels - 1); }
int BlueLevel(std::uint16_t rgb565) { return rgb565 & (kBlueLevels - 1); }

// Sums over a set of pixels: their count, their channels and their squared channels.
struct Moment {
  std::int64_t weight = 0;
  std::int64_t blue = 0;
  std::int64_t green = 0;
  std::int64_t red = 0;
  std::int64_t squares = 0;

  Moment& operator+=(const Moment& other) {
    weight += other.weight;
    blue += other.blue;
    green += other.green;
    red += other.red;
    squares += other.squares;
    return *this;
  }
  Moment& operator-=(const Moment& other) {
    weight -= other.weight;
    blue -= other.blue;
    green -= other.green;
    red -= other.red;
    squares -= other.squares;
    return *this;
  }
  friend Moment operator+(Moment a, const Moment& b) { return a += b; }
  friend Moment operator-(Moment a, const Moment& b) { return a -= b; }

  void Add(const Bgr& pixel) {
    ++weight;
    blue += pixel.blue;
    green += pixel.green;
    red += pixel.red;
    squares += pixel.blue * pixel.blue + pixel.green * pixel.green + pixel.red * pixel.red;
  }
  // The part of the squares that the mean accounts for: weight × |mean|².
  double Explained() const {
    if (weight == 0) return 0;
    const auto b = static_cast<double>(blue), g = static_cast<double>(green), r = static_cast<double>(red);
    return (b * b + g * g + r * r) / static_cast<double>(weight);
  }
  // The squared error of the pixels against their mean.
  double Error() const { return static_cast<double>(squares) - Explained(); }
  // The RGB565 colour nearest to the mean.
  std::uint16_t NearestToMean() const {
    const auto mean = [this](std::int64_t sum) { return static_cast<std::uint8_t>((sum + weight / 2) / weight); };
    return NearestRgb565({mean(blue), mean(green), mean(red)});
  }
};

// The picture's distinct nearest RGB565 colours, each with the moments of its pixels.
struct Histogram {
  std::vector<std::uint16_t> colours;   // in the order they first appear
  std::vector<Moment> moments;          // of the pixels of each colour
  std::vector<std::uint16_t> pixelColours;  // each pixel's colour
};

Histogram BuildHistogram(const TrueColorPicture& picture) {
  Histogram histogram;
  histogram.pixelColours.reserve(picture.pixels.size());
  std::vector<std::int32_t> slot(kRgb565Colours, -1);
  for (const Bgr& pixel : picture.pixels) {
    const std::uint16_t colour = NearestRgb565(pixel);
    histogram.pixelColours.push_back(colour);
    if (slot[colour] < 0) {
      slot[colour] = static_cast<std::int32_t>(histogram.colours.size());
      histogram.colours.push_back(colour);
      histogram.moments.emplace_back();
    }
    histogram.moments[static_cast<std::size_t>(slot[colour])].Add(pixel);
  }
  return histogram;
}

// A box of the RGB565 cube: the levels above each lower bound up to and including the upper bound.
struct Box {
  std::array<int, 3> lower{};  // red, green, blue
  std::array<int, 3> upper{};
  int Volume() const { return (upper[0] - lower[0]) * (upper[1] - lower[1]) * (upper[2] - lower[2]); }
};

// The moments of the RGB565 cube summed from its origin, so that any box's sum takes eight look-ups
// (Wu's cumulative moments). Level 0 of each axis is an empty plane below the first level.
class CumulativeMoments {
 public:
  explicit CumulativeMoments(const Histogram& histogram) : sums_(kRed * kGreen * kBlue) {
    for (std::size_t i = 0; i < histogram.colours.size(); ++i) {
      const std::uint16_t colour = histogram.colours[i];
      At(RedLevel(colour) + 1, GreenLevel(colour) + 1, BlueLevel(colour) + 1) = histogram.moments[i];
    }
    for (int r = 1; r < kRed; ++r) {
      for (int g = 1; g < kGreen; ++g) {
        Moment row;
        for (int b = 1; b < kBlue; ++b) {
          row += At(r, g, b);
          At(r, g, b) = row + At(r, g - 1, b) + At(r - 1, g, b) - At(r - 1, g - 1, b);
        }
      }
    }
  }

  Moment Sum(const Box& box) const {
    const auto [r0, g0, b0] = box.lower;
    const auto [r1, g1, b1] = box.upper;
    return At(r1, g1, b1) - At(r1, g1, b0) - At(r1, g0, b1) + At(r1, g0, b0) - At(r0, g1, b1) +
           At(r0, g1, b0) + At(r0, g0, b1) - At(r0, g0, b0);
  }

  static Box Whole() { return {{0, 0, 0}, {kRedLevels, kGreenLevels, kBlueLevels}}; }

 private:
  static constexpr int kRed = kRedLevels + 1;
  static constexpr int kGreen = kGreenLevels + 1;
  static constexpr int kBlue = kBlueLevels + 1;
  Moment& At(int r, int g, int b) { return sums_[static_cast<std::size_t>((r * kGreen + g) * kBlue + b)]; }
  const Moment& At(int r, int g, int b) const {
    return sums_[static_cast<std::size_t>((r * kGreen + g) * kBlue + b)];
  }
  std::vector<Moment> sums_;
};

// The cut of `box` across one axis that leaves the least squared error in its two halves, or nothing
// when every cut leaves one half without pixels.
std::optional<std::pair<Box, Box>> BestCut(const CumulativeMoments& moments, const Box& box) {
  const Moment whole = moments.Sum(box);
  double bestExplained = 0;
  std::optional<std::pair<Box, Box>> best;
  for (int axis = 0; axis < 3; ++axis) {
    for (int cut = box.lower[axis] + 1; cut < box.upper[axis]; ++cut) {
      Box low = box;
      low.upper[axis] = cut;
      const Moment lowSum = moments.Sum(low);
      const Moment highSum = whole - lowSum;
      if (lowSum.weight == 0 || highSum.weight == 0) continue;
      // The halves' errors are their squares less what their means explain; the squares are fixed.
      const double explained = lowSum.Explained() + highSum.Explained();
      if (explained > bestExplained) {
        Box high = box;
        high.lower[axis] = cut;
        bestExplained = explained;
        best.emplace(low, high);
      }
    }
  }
  return best;
}

// Wu's cuts: the box with the largest squared error is cut in two until there are `count` boxes or
// none can be cut further. Each box gives the RGB565 colour nearest to its pixels' mean.
std::vector<std::uint16_t> CutPalette(const Histogram& histogram, std::size_t count) {
  const CumulativeMoments moments(histogram);
  const auto cuttableError = [&](const Box& box) { return box.Volume() > 1 ? moments.Sum(box).Error() : 0.0; };
  std::vector<Box> boxes = {CumulativeMoments::Whole()};
  std::vector<double> errors = {cuttableError(boxes[0])};
  while (boxes.size() < count) {
    const auto largest = static_cast<std::size_t>(std::max_element(errors.begin(), errors.end()) - errors.begin());
    if (errors[largest] <= 0) break;
    const std::optional<std::pair<Box, Box>> halves = BestCut(moments, boxes[largest]);
    if (!halves) {
      errors[largest] = 0;
      continue;
    }
    boxes[largest] = halves->first;
    errors[largest] = cuttableError(halves->first);
    boxes.push_back(halves->second);
    errors.push_back(cuttableError(halves->second));
  }
  std::vector<std::uint16_t> palette;
  for (const Box& box : boxes) palette.push_back(moments.Sum(box).NearestToMean());
  return palette;
}

// The nearest palette entry to a colour, by the shown values. The entries are kept in order of green,
// so that the search can stop where green alone is farther than the best entry found.
class NearestEntry {
 public:
  explicit NearestEntry(const std::vector<std::uint16_t>& palette) {
    for (std::size_t i = 0; i < palette.size(); ++i) {
      const Bgr shown = ShownColour(palette[i]);
      entries_.push_back({static_cast<float>(shown.green), static_cast<float>(shown.blue),
                          static_cast<float>(shown.red), static_cast<int>(i)});
    }
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
      return a.green != b.green ? a.green < b.green : a.index < b.index;
    });
  }

  int Find(float blue, float green, float red) const {
    float bestDistance = std::numeric_limits<float>::infinity();
    int best = 0;
    const auto consider = [&](const Entry& entry) {
      const float dg = entry.green - green;
      if (dg * dg >= bestDistance) return false;
      const float db = entry.blue - blue;
      const float dr = entry.red - red;
      const float distance = dg * dg + db * db + dr * dr;
      if (distance < bestDistance || (distance == bestDistance && entry.index < best)) {
        bestDistance = distance;
        best = entry.index;
      }
      return true;
    };
    const auto start = std::lower_bound(entries_.begin(), entries_.end(), green,
                                        [](const Entry& entry, float value) { return entry.green < value; });
    for (auto up = start; up != entries_.end() && consider(*up); ++up) {
    }
    for (auto down = start; down != entries_.begin() && consider(*(down - 1)); --down) {
    }
    return best;
  }

 private:
  struct Entry {
    float green, blue, red;
    int index;
  };
  std::vector<Entry> entries_;
};

// Each distinct colour's entry, chosen by the mean of its pixels.
std::vector<std::uint8_t> AssignEntries(const Histogram& histogram, const std::vector<std::uint16_t>& palette) {
  const NearestEntry nearest(palette);
  std::vector<std::uint8_t> entries;
  entries.reserve(histogram.moments.size());
  for (const Moment& moment : histogram.moments) {
    const auto weight = static_cast<float>(moment.weight);
    entries.push_back(static_cast<std::uint8_t>(nearest.Find(static_cast<float>(moment.blue) / weight,
                                                             static_cast<float>(moment.green) / weight,
                                                             static_cast<float>(moment.red) / weight)));
  }
  return entries;
}

// Lloyd's passes: every entry moves to the RGB565 colour nearest to the mean of the pixels that
// chose it; an entry that none chose stays.
void Refine(const Histogram& histogram, std::vector<std::uint16_t>& palette) {
  for (int pass = 0; pass < kRefinementPasses; ++pass) {
    const std::vector<std::uint8_t> entries = AssignEntries(histogram, palette);
    std::vector<Moment> chosen(palette.size());
    for (std::size_t i = 0; i < entries.size(); ++i) chosen[entries[i]] += histogram.moments[i];
    bool moved = false;
    for (std::size_t e = 0; e < palette.size(); ++e) {
      if (chosen[e].weight == 0) continue;
      const std::uint16_t centre = chosen[e].NearestToMean();
      moved = moved || centre != palette[e];
      palette[e] = centre;
    }
    if (!moved) return;
  }
}

}  // namespace

std::uint16_t NearestRgb565(const Bgr& colour) {
  return static_cast<std::uint16_t>(kNearestRed[colour.red] << (kGreenBits + kBlueBits) |
                                    kNearestGreen[colour.green] << kBlueBits | kNearestBlue[colour.blue]);
}

Bgr ShownColour(std::uint16_t rgb565) {
  return {WidenLevel(static_cast<unsigned>(BlueLevel(rgb565)), kBlueBits),
          WidenLevel(static_cast<unsigned>(GreenLevel(rgb565)), kGreenBits),
          WidenLevel(static_cast<unsigned>(RedLevel(rgb565)), kRedBits)};
}

IndexedPicture QuantizeForRgb565(const TrueColorPicture& picture) {
  const Histogram histogram = BuildHistogram(picture);
  std::vector<std::uint16_t> palette;
  std::vector<std::uint8_t> entries;
  if (histogram.colours.size() <= kPaletteSize) {
    palette = histogram.colours;
    for (std::size_t i = 0; i < palette.size(); ++i) entries.push_back(static_cast<std::uint8_t>(i));
  } else {
    palette = CutPalette(histogram, kPaletteSize);
    Refine(histogram, palette);
    entries = AssignEntries(histogram, palette);
  }

  IndexedPicture indexed;
  indexed.width = picture.width;
  indexed.height = picture.height;
  for (std::size_t e = 0; e < palette.size(); ++e) indexed.palette[e] = ShownColour(palette[e]);
  // Each colour's entry, by the colour: a pixel's entry is its colour's.
  std::vector<std::uint8_t> entryOf(kRgb565Colours);
  for (std::size_t i = 0; i < histogram.colours.size(); ++i) entryOf[histogram.colours[i]] = entries[i];
  indexed.indices.reserve(histogram.pixelColours.size());
  for (const std::uint16_t colour : histogram.pixelColours) indexed.indices.push_back(entryOf[colour]);
  return indexed;
}

}  // namespace tools
