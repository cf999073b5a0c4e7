#include "cli/batch_view.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <filesystem>

#include "cli/user_texts.h"
#include "container/mox_reader.h"
#include "texts/reader_text.h"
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

// "films/a.avi -> out/a.mox: 480 frames, 60.0 s of sound, 1234567 bytes, 12.3 s", read back from the
// finished file.
void PrintConverted(std::FILE* out, const BatchFile& file, double seconds) {
  const MoxInspection finished = InspectMoxFile(file.target);
  std::fprintf(out, "%s -> %s: %u frames, ", file.source.c_str(), file.target.c_str(), finished.frameCount);
  if (finished.sound.frames > 0) {
    std::fprintf(out, "%.1f s of sound, ", finished.sound.seconds);
  } else {
    std::fputs("no sound, ", out);
  }
  std::fprintf(out, "%llu bytes, %.1f s", static_cast<unsigned long long>(finished.fileSize), seconds);
  if (!finished.Complete()) std::fprintf(out, " (but reading it back: %s)", FindingText(finished.problem, UserCatalogue()).c_str());
  std::fputc('\n', out);
}

}  // namespace

BatchView::BatchView(const Batch& batch, std::FILE* lineOut, std::FILE* progressOut, bool progressIsTerminal,
                     bool verbose)
    : JobView(verbose), batch_(batch), lineOut_(lineOut), progressOut_(progressOut), terminal_(progressIsTerminal) {}

void BatchView::OnFileBegin(std::size_t) {
  lastDraw_ = {};
  Draw();
}

void BatchView::OnFileEnd(std::size_t index) {
  ClearProgressLine();
  const BatchFile& file = batch_.Files()[index];
  const EndedFile ended = batch_.Snapshot().ended[index];
  switch (ended.result.outcome) {
    case JobOutcome::kComplete:
      PrintConverted(lineOut_, file, ended.seconds);
      break;
    case JobOutcome::kSkipped:
      // Its target was there when the batch began, or appeared since (the failure tells so).
      std::fprintf(lineOut_, "%s: skipped, %s %s (--overwrite replaces it)\n", file.source.c_str(), file.target.c_str(),
                   ended.result.failure ? "appeared meanwhile" : "exists");
      break;
    case JobOutcome::kCancelled:
      std::fprintf(lineOut_, "%s: cancelled\n", file.source.c_str());
      break;
    case JobOutcome::kFailed:
      std::fprintf(lineOut_, "%s: failed\n", file.source.c_str());
      break;
  }
  std::fflush(lineOut_);
}

void BatchView::OnStage(Stage) {
  lastDraw_ = {};
  Draw();
}

void BatchView::OnProgress(std::uint64_t, std::uint64_t) { Draw(); }

void BatchView::Draw() {
  if (!terminal_) return;
  const auto now = Clock::now();
  if (now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;

  const BatchSnapshot batch = batch_.Snapshot();
  std::string status = std::to_string(static_cast<int>(batch.fractionDone * 100)) + "%  " +
                       std::to_string(batch.position + 1) + "/" + std::to_string(batch.fileCount) + "  ";
  if (batch.stage) status += std::string(StageText(*batch.stage)) + "  ";
  if (batch.secondsLeft) status += MinutesAndSeconds(*batch.secondsLeft) + " left  ";
  const std::string name = std::filesystem::path(batch_.Files()[batch.position].source).filename().string();
  // The line never wraps, or the next one would not draw over it: the name takes what is left.
  const int columns = TerminalColumns(progressOut_) - 1;
  const int room = columns - static_cast<int>(status.size()) - std::min(ColumnsOf(name), kNameColumns) - 3;
  const int barWidth = std::min(kBarWidth, room);
  std::string line = barWidth >= kShortestBar ? TerminalLine::Bar(batch.fractionDone, barWidth) + " " : "";
  line += status;
  line_.Draw(line + FitFromTheEnd(name, columns - static_cast<int>(line.size())));
}

void BatchView::ClearProgressLine() {
  line_.Clear();
  lastDraw_ = {};
}

void BatchView::PrintSummary() {
  ClearProgressLine();
  const BatchCounts counts = batch_.Snapshot().counts;
  std::fprintf(lineOut_, "%zu converted, %zu failed, %zu skipped", counts.converted, counts.failed, counts.skipped);
  if (counts.notConverted > 0) std::fprintf(lineOut_, ", %zu not converted (cancelled)", counts.notConverted);
  std::fputc('\n', lineOut_);
  std::fflush(lineOut_);
}
