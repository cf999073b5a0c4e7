#include "job/progress_report.h"

#include "protocol/progress_protocol.h"

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Tools may send any count, so the value wraps at 32 bits rather than overflowing.
std::int32_t ReadNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && IsSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  std::uint32_t value = 0;
  for (; at < text.size() && IsDigit(text[at]); ++at) {
    value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
  }
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

void ReadKey(std::string_view report, std::string_view key, std::int32_t& value) {
  const std::size_t at = report.find(key);
  if (at != std::string_view::npos) value = ReadNumber(report.substr(at + key.size()));
}

}  // namespace

void ParseProgressReport(std::string_view report, ProgressValues& held) {
  // A full receive carries no terminator; a zero byte ends the report early.
  report = report.substr(0, report.find('\0'));
  ReadKey(report, kCurrentKey, held.current);
  ReadKey(report, kTotalKey, held.total);
  ReadKey(report, kProcessKey, held.process);
}
