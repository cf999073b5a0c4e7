#include "cli/batch_view.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <utility>

#include "texts/report_text.h"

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
    : JobView(verbose), progressOut_(progressOut), terminal_(progressIsTerminal), files_(sourceBytes.size()),
      timeLeft_(sourceBytes) {}

void BatchView::BeginFile(std::size_t index, std::string name) {
  file_ = index;
  name_ = std::move(name);
  staged_ = false;
  timeLeft_.BeginFile(index);
  lastDraw_ = {};
  Draw();
}

void BatchView::EndFile(bool converted) {
  timeLeft_.EndFile(converted);
  staged_ = false;
}

void BatchView::SkipFile(std::size_t index) {
  timeLeft_.BeginFile(index);
  timeLeft_.EndFile(false);
}

void BatchView::OnStage(Stage stage) {
  staged_ = true;
  stage_ = stage;
  timeLeft_.OnStage(stage);
  lastDraw_ = {};
  Draw();
}

void BatchView::OnProgress(std::uint64_t done, std::uint64_t total) {
  timeLeft_.OnProgress(done, total);
  Draw();
}

void BatchView::Draw() {
  if (!terminal_) return;
  const auto now = Clock::now();
  if (now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;

  const double fraction = timeLeft_.FractionDone();
  std::string status = std::to_string(static_cast<int>(fraction * 100)) + "%  " + std::to_string(file_ + 1) + "/" +
                       std::to_string(files_) + "  ";
  if (staged_) status += std::string(StageText(stage_)) + "  ";
  const double elapsed = std::chrono::duration<double>(now - batchStart_).count();
  if (const std::optional<double> left = timeLeft_.SecondsLeft(elapsed)) status += MinutesAndSeconds(*left) + " left  ";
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
