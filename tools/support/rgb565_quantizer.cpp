#include "support/rgb565_quantizer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <new>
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

// Lloyd passes after the cuts. On film and test-pattern frames the first pass gains up to 0.1 dB,
// a second 0.02 dB at most, and costs a tenth of the run.
constexpr int kRefinementPasses = 1;

// std::abs is no constant expression in the C++20 of every compiler.
constexpr int Distance(int a, int b) { return a < b ? b - a : a - b; }

// For each 8-bit value, the level of `bits` bits whose shown value is nearest; the lower on a tie.
template <int bits>
constexpr std::array<std::uint8_t, 256> NearestLevels() {
  std::array<std::uint8_t, 256> nearest{};
  unsigned level = 0;
  for (int value = 0; value < 256; ++value) {
    while (level + 1 < (1u << bits) &&
           Distance(WidenLevel(level + 1, bits), value) < Distance(WidenLevel(level, bits), value)) {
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

// Sums over a set of pixels: their count and their channels.
struct Moment {
  std::int64_t weight = 0;
  std::int64_t blue = 0;
  std::int64_t green = 0;
  std::int64_t red = 0;

  Moment& operator+=(const Moment& other) {
    weight += other.weight;
    blue += other.blue;
    green += other.green;
    red += other.red;
    return *this;
  }
  friend Moment operator-(Moment a, const Moment& b) {
    a.weight -= b.weight;
    a.blue -= b.blue;
    a.green -= b.green;
    a.red -= b.red;
    return a;
  }

  void Add(const Bgr& pixel) {
    ++weight;
    blue += pixel.blue;
    green += pixel.green;
    red += pixel.red;
  }
  // weight × |mean|²: the pixels' squared distances from black less their squared error against
  // their mean. Comparing these compares squared errors without the squares.
  double Explained() const {
    if (weight == 0) return 0;
    const auto b = static_cast<double>(blue), g = static_cast<double>(green), r = static_cast<double>(red);
    return (b * b + g * g + r * r) / static_cast<double>(weight);
  }
  // The RGB565 colour nearest to the mean.
  std::uint16_t NearestToMean() const {
    const auto mean = [this](std::int64_t sum) { return static_cast<std::uint8_t>((sum + weight / 2) / weight); };
    return NearestRgb565({mean(blue), mean(green), mean(red)});
  }
};

// The picture's distinct nearest RGB565 colours, each with the moments of its pixels.
struct Histogram {
  std::vector<std::uint16_t> colours;      // in the order they first appear
  std::vector<Moment> moments;             // of the pixels of each colour
  std::vector<std::uint16_t> pixelColour;  // each pixel's colour, as its place in `colours`
};

// In a run this short the first touch of each memory page, a page fault, weighs: the table from
// colour to place comes from calloc, whose fresh pages stay unmapped until used.
Histogram BuildHistogram(const TrueColorPicture& picture) {
  Histogram histogram;
  histogram.pixelColour.resize(picture.pixels.size());
  // Room for every colour the picture can have; the pages it never fills are never touched.
  const std::size_t mostColours = std::min<std::size_t>(picture.pixels.size(), kRgb565Colours);
  histogram.colours.reserve(mostColours);
  histogram.moments.reserve(mostColours);
  // 0 for a colour not seen yet, else its place + 1.
  const std::unique_ptr<std::uint32_t, decltype(&std::free)> placePlusOne(
      static_cast<std::uint32_t*>(std::calloc(kRgb565Colours, sizeof(std::uint32_t))), &std::free);
  if (!placePlusOne) throw std::bad_alloc();
  for (std::size_t p = 0; p < picture.pixels.size(); ++p) {
    const std::uint16_t colour = NearestRgb565(picture.pixels[p]);
    std::uint32_t& place = placePlusOne.get()[colour];
    if (place == 0) {
      histogram.colours.push_back(colour);
      histogram.moments.emplace_back();
      place = static_cast<std::uint32_t>(histogram.colours.size());
    }
    histogram.moments[place - 1].Add(picture.pixels[p]);
    histogram.pixelColour[p] = static_cast<std::uint16_t>(place - 1);
  }
  return histogram;
}

int Level(std::uint16_t rgb565, int axis) {
  return axis == 0 ? RedLevel(rgb565) : axis == 1 ? GreenLevel(rgb565) : BlueLevel(rgb565);
}

// A box of the RGB565 cube, held as the colours in it: a range of the cutter's colours.
struct Box {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::array<int, 3> lowest{};  // bounds of the red, green and blue levels of its colours
  std::array<int, 3> highest{};
  Moment sum;
  double coloursExplained = 0;  // Explained() of each colour in it, summed
  // What cutting it can gain: its colours' squared error against the box's mean, less their own
  // spread, which no cut removes. 0 for a single colour, which is never cut.
  double Gain() const { return end - begin > 1 ? coloursExplained - sum.Explained() : 0; }
};

// Wu's variance-minimising cuts, over the picture's colours rather than the whole cube: the box that
// gains most is cut across the axis and at the level that leave the least squared error in its two
// halves, until there are as many boxes as wanted or every box is a single colour.
class Cutter {
 public:
  Cutter(const Histogram& histogram, std::size_t count) : count_(count) {
    colours_.reserve(histogram.colours.size());
    boxes_.reserve(count);
    gains_.reserve(count);
    Box whole;
    whole.end = histogram.colours.size();
    whole.lowest = {kRedLevels, kGreenLevels, kBlueLevels};
    for (std::size_t i = 0; i < histogram.colours.size(); ++i) {
      const Colour colour{histogram.colours[i], static_cast<std::uint32_t>(i), histogram.moments[i],
                          histogram.moments[i].Explained()};
      colours_.push_back(colour);
      whole.sum += colour.moment;
      whole.coloursExplained += colour.explained;
      for (int axis = 0; axis < 3; ++axis) {
        whole.lowest[axis] = std::min(whole.lowest[axis], Level(colour.rgb565, axis));
        whole.highest[axis] = std::max(whole.highest[axis], Level(colour.rgb565, axis));
      }
    }
    Add(whole);
  }

  // Up to `count` boxes, each giving the RGB565 colour nearest to its pixels' mean; `boxOf` tells
  // each colour's box.
  std::vector<std::uint16_t> Palette(std::vector<std::uint8_t>& boxOf) {
    while (boxes_.size() < count_ && !gains_.empty()) {
      std::pop_heap(gains_.begin(), gains_.end());
      const std::size_t cut = gains_.back().second;
      gains_.pop_back();
      Box upper = Cut(boxes_[cut]);
      Add(std::move(upper));
      if (boxes_[cut].Gain() > 0) Push(cut);
    }
    std::vector<std::uint16_t> palette;
    boxOf.resize(colours_.size());
    for (const Box& box : boxes_) {
      for (std::size_t i = box.begin; i < box.end; ++i) boxOf[colours_[i].place] = static_cast<std::uint8_t>(palette.size());
      palette.push_back(box.sum.NearestToMean());
    }
    return palette;
  }

 private:
  struct Colour {
    std::uint16_t rgb565;
    std::uint32_t place;  // in the histogram
    Moment moment;
    double explained;
  };

  void Push(std::size_t box) {
    gains_.emplace_back(boxes_[box].Gain(), box);
    std::push_heap(gains_.begin(), gains_.end());
  }
  void Add(Box box) {
    boxes_.push_back(std::move(box));
    if (boxes_.back().Gain() > 0) Push(boxes_.size() - 1);
  }

  // Cuts `box`, which holds two colours or more, keeps the lower half in it and returns the upper.
  Box Cut(Box& box) {
    double bestExplained = -1;
    int bestAxis = 0;
    int bestLevel = 0;
    Moment bestLower;
    std::array<Moment, kGreenLevels> atLevel;
    for (int axis = 0; axis < 3; ++axis) {
      std::fill(atLevel.begin() + box.lowest[axis], atLevel.begin() + box.highest[axis] + 1, Moment{});
      for (std::size_t i = box.begin; i < box.end; ++i) {
        atLevel[static_cast<std::size_t>(Level(colours_[i].rgb565, axis))] += colours_[i].moment;
      }
      // The halves' squared errors are the fixed squares less what their means explain.
      Moment lower;
      for (int level = box.lowest[axis]; level < box.highest[axis]; ++level) {
        // A level without colours cuts where the level below it does.
        if (atLevel[static_cast<std::size_t>(level)].weight == 0) continue;
        lower += atLevel[static_cast<std::size_t>(level)];
        const double explained = lower.Explained() + (box.sum - lower).Explained();
        if (explained > bestExplained) {
          bestExplained = explained;
          bestAxis = axis;
          bestLevel = level;
          bestLower = lower;
        }
      }
    }
    const auto split = std::partition(colours_.begin() + static_cast<std::ptrdiff_t>(box.begin),
                                      colours_.begin() + static_cast<std::ptrdiff_t>(box.end),
                                      [&](const Colour& colour) { return Level(colour.rgb565, bestAxis) <= bestLevel; });
    Box upper = box;
    upper.begin = static_cast<std::size_t>(split - colours_.begin());
    upper.lowest[bestAxis] = bestLevel + 1;
    upper.sum = box.sum - bestLower;
    box.end = upper.begin;
    box.highest[bestAxis] = bestLevel;
    box.sum = bestLower;
    box.coloursExplained = 0;
    for (std::size_t i = box.begin; i < box.end; ++i) box.coloursExplained += colours_[i].explained;
    upper.coloursExplained -= box.coloursExplained;
    return upper;
  }

  const std::size_t count_;
  std::vector<Colour> colours_;
  std::vector<Box> boxes_;
  std::vector<std::pair<double, std::size_t>> gains_;  // a heap of the boxes worth cutting, by gain
};

// The nearest palette entry to a colour, by the shown values. The entries are kept in order of their
// channels' sum, the colour's position along the grey axis: an entry whose position alone is farther
// than the best entry found cannot be nearer, so the search goes out from a good guess (the entry
// chosen in the pass before) in both directions until the positions are that far.
class NearestEntry {
 public:
  explicit NearestEntry(const std::vector<std::uint16_t>& palette) {
    for (std::size_t i = 0; i < palette.size(); ++i) {
      const Bgr shown = ShownColour(palette[i]);
      const Colour colour{static_cast<float>(shown.blue), static_cast<float>(shown.green), static_cast<float>(shown.red)};
      entries_.push_back({Position(colour), colour, static_cast<int>(i)});
    }
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
      return a.position != b.position ? a.position < b.position : a.index < b.index;
    });
    place_.resize(entries_.size());
    for (std::size_t at = 0; at < entries_.size(); ++at) place_[static_cast<std::size_t>(entries_[at].index)] = at;
  }

  struct Colour {
    float blue, green, red;
  };

  int Find(const Colour& colour, int guess) const {
    const float position = Position(colour);
    const auto start = entries_.begin() + static_cast<std::ptrdiff_t>(place_[static_cast<std::size_t>(guess)]);
    float bestDistance = Distance(start->colour, colour);
    int best = guess;
    // False once the entry lies beyond the colour, in the direction of the search, by as much as the
    // best distance: every entry after it does too.
    const auto consider = [&](const Entry& entry, float beyond) {
      if (beyond > 0 && beyond * beyond >= bestDistance) return false;
      const float distance = Distance(entry.colour, colour);
      if (distance < bestDistance || (distance == bestDistance && entry.index < best)) {
        bestDistance = distance;
        best = entry.index;
      }
      return true;
    };
    for (auto up = start + 1; up != entries_.end() && consider(*up, up->position - position); ++up) {
    }
    for (auto down = start; down != entries_.begin() && consider(*(down - 1), position - (down - 1)->position); --down) {
    }
    return best;
  }

 private:
  struct Entry {
    float position;
    Colour colour;
    int index;
  };
  // The projection on the grey axis, a unit vector: two colours are at least this far apart.
  static float Position(const Colour& c) { return (c.blue + c.green + c.red) * 0.57735027f; }
  static float Distance(const Colour& a, const Colour& b) {
    const float db = a.blue - b.blue, dg = a.green - b.green, dr = a.red - b.red;
    return db * db + dg * dg + dr * dr;
  }
  std::vector<Entry> entries_;
  std::vector<std::size_t> place_;  // where each entry stands in entries_
};

// Each distinct colour's entry, chosen by the mean of its pixels; `entries` holds the guesses.
void AssignEntries(const Histogram& histogram, const std::vector<std::uint16_t>& palette,
                   std::vector<std::uint8_t>& entries) {
  const NearestEntry nearest(palette);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Moment& moment = histogram.moments[i];
    const auto weight = static_cast<float>(moment.weight);
    const NearestEntry::Colour mean{static_cast<float>(moment.blue) / weight, static_cast<float>(moment.green) / weight,
                                    static_cast<float>(moment.red) / weight};
    entries[i] = static_cast<std::uint8_t>(nearest.Find(mean, entries[i]));
  }
}

// Lloyd's passes: every colour goes to its nearest entry, every entry moves to the RGB565 colour
// nearest to the mean of the pixels that chose it; an entry that none chose stays.
void Refine(const Histogram& histogram, std::vector<std::uint16_t>& palette, std::vector<std::uint8_t>& entries) {
  for (int pass = 0; pass < kRefinementPasses; ++pass) {
    AssignEntries(histogram, palette, entries);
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
    palette = Cutter(histogram, kPaletteSize).Palette(entries);
    Refine(histogram, palette, entries);
    AssignEntries(histogram, palette, entries);
  }

  IndexedPicture indexed;
  indexed.width = picture.width;
  indexed.height = picture.height;
  for (std::size_t e = 0; e < palette.size(); ++e) indexed.palette[e] = ShownColour(palette[e]);
  // A pixel takes its colour's entry.
  indexed.indices.resize(histogram.pixelColour.size());
  std::transform(histogram.pixelColour.begin(), histogram.pixelColour.end(), indexed.indices.begin(),
                 [&](std::uint16_t colour) { return entries[colour]; });
  return indexed;
}

}  // namespace tools
