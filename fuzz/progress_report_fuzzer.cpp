// The progress listener's reading of the reports a tool sends on the port. Input: the bytes of one
// connection, taken as receives of kReportSize bytes, as when the tool writes faster than the
// listener reads.

#include <algorithm>
#include <charconv>

#include "protocol/progress_protocol.h"
#include "job/progress_report.h"
#include "support/fuzz_support.h"

namespace {

// When `key` is in the report and followed by at most 9 digits and nothing else of the number, the
// value those digits spell; -1 when the key is absent; -2 when the number is anything else.
std::int64_t PlainValue(std::string_view report, std::string_view key) {
  const std::size_t at = report.find(key);
  if (at == std::string_view::npos) return -1;
  const std::string_view rest = report.substr(at + key.size());
  const std::size_t digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
  if (digits == 0 || digits > 9) return -2;
  std::int64_t value = 0;
  std::from_chars(rest.data(), rest.data() + digits, value);
  return value;
}

void CheckKey(std::string_view report, std::string_view key, std::int32_t before, std::int32_t after) {
  const std::int64_t expected = PlainValue(report, key);
  if (expected == -1) FUZZ_CHECK(after == before);
  if (expected >= 0) FUZZ_CHECK(after == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view connection(reinterpret_cast<const char*>(data), size);
  ProgressValues held;
  for (std::size_t at = 0; at < connection.size(); at += kReportSize) {
    const std::string_view received = connection.substr(at, kReportSize);
    const ProgressValues before = held;
    ParseProgressReport(received, held);
    const std::string_view report = received.substr(0, received.find('\0'));
    CheckKey(report, "cur:", before.current, held.current);
    CheckKey(report, "Total:", before.total, held.total);
  }
  return 0;
}
