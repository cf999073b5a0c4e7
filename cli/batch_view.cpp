#include "cli/batch_view.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <utility>

#include "job/stage_text.h"

namespace {

constexpr int kBarWidth = 20;
// On a narrow terminal the bar gives way first, so that the name keeps this many columns.
constexpr int kNameColumns = 24;
constexpr int kShortestBar = 5;
// A terminal line is redrawn at most this often, and always when a stage or a file begins.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kDefaultColumns = 80;
constexpr char kEllipsis[] = "\u2026";

int TerminalColumns(std::FILE* terminal) {
  winsize size{};
  if (ioctl(fileno(terminal), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultColumns;
  return size.ws_col;
}

// The columns a terminal gives one UTF-8 character: two from U+1100 on, where the wide Hangul, CJK
// and fullwidth forms begin; near enough for the names of files.
int Columns(char32_t codePoint) { return codePoint >= 0x1100 ? 2 : 1; }

struct Character {
  std::size_t start;  // byte
  int columns;
};

std::vector<Character> Characters(const std::string& text) {
  std::vector<Character> characters;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      codePoint = codePoint << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    characters.push_back({i, Columns(codePoint)});
    i += length;
  }
  return characters;
}

int ColumnsOf(const std::string& text) {
  int columns = 0;
  for (const Character& character : Characters(text)) columns += character.columns;
  return columns;
}

// The end of `text` that fits in `columns`, with an ellipsis before it when cut: a file's name tells
// itself apart by its end (an episode number, the type).
std::string FitFromTheEnd(const std::string& text, int columns) {
  if (ColumnsOf(text) <= columns) return text;
  if (columns < 1) return {};
  const std::vector<Character> characters = Characters(text);
  int used = 1;  // the ellipsis
  std::size_t start = text.size();
  for (auto it = characters.rbegin(); it != characters.rend() && used + it->columns <= columns; ++it) {
    used += it->columns;
    start = it->start;
  }
  return kEllipsis + text.substr(start);
}

std::string MinutesAndSeconds(double seconds) {
  const long whole = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

}  // namespace

BatchView::BatchView(std::FILE* progressOut, bool progressIsTerminal, bool verbose,
                     std::vector<std::uintmax_t> sourceBytes)
    : JobView(verbose), progressOut_(progressOut), terminal_(progressIsTerminal) {
  // An empty source still takes its turn; it weighs a byte, so that a batch of them moves too.
  for (const std::uintmax_t bytes : sourceBytes) weights_.push_back(std::max<double>(static_cast<double>(bytes), 1));
  for (const double weight : weights_) totalWeight_ += weight;
}

void BatchView::BeginFile(std::size_t index, std::string name) {
  file_ = index;
  name_ = std::move(name);
  staged_ = false;
  done_ = total_ = 0;
  lastDraw_ = {};
  Draw();
}

void BatchView::EndFile() {
  endedWeight_ += weights_[file_];
  staged_ = false;
  done_ = total_ = 0;
}

void BatchView::SkipFile(std::size_t index) { totalWeight_ -= weights_[index]; }

void BatchView::OnStage(Stage stage) {
  staged_ = true;
  stage_ = stage;
  // What the progress held belongs to the stage before.
  done_ = total_ = 0;
  lastDraw_ = {};
  Draw();
}

void BatchView::OnProgress(std::uint64_t done, std::uint64_t total) {
  done_ = done;
  total_ = total;
  Draw();
}

double BatchView::BytesDone() const {
  double done = endedWeight_;
  if (!staged_) return done;
  if (stage_ == Stage::kComplete) return done + weights_[file_];
  // Within the frame stage, the share of its steps done; the tool stages before it count for
  // nothing, as their share of a file's time is not known.
  if (stage_ == Stage::kCodeFrames && total_ > 0) {
    done += weights_[file_] * static_cast<double>(std::min(done_, total_)) / static_cast<double>(total_);
  }
  return done;
}

void BatchView::Draw() {
  if (!terminal_) return;
  const auto now = Clock::now();
  if (now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;

  const double done = BytesDone();
  const double fraction = totalWeight_ > 0 ? std::min(done / totalWeight_, 1.0) : 0;
  std::string status = std::to_string(static_cast<int>(fraction * 100)) + "%  " + std::to_string(file_ + 1) + "/" +
                       std::to_string(weights_.size()) + "  ";
  if (staged_) status += std::string(StageText(stage_)) + "  ";
  const double elapsed = std::chrono::duration<double>(now - batchStart_).count();
  if (done > 0 && elapsed > 0) {
    status += MinutesAndSeconds(elapsed * (totalWeight_ - std::min(done, totalWeight_)) / done) + " left  ";
  }
  // The line never wraps, or the next one would not draw over it: the name takes what is left.
  const int columns = TerminalColumns(progressOut_) - 1;
  const int room = columns - static_cast<int>(status.size()) - std::min(ColumnsOf(name_), kNameColumns) - 3;
  const int barWidth = std::min(kBarWidth, room);
  std::string line = barWidth >= kShortestBar ? TerminalLine::Bar(fraction, barWidth) + " " : "";
  line += status;
  line_.Draw(line + FitFromTheEnd(name_, columns - static_cast<int>(line.size())));
}

void BatchView::ClearProgressLine() {
  line_.Clear();
  lastDraw_ = {};
}
