#pragma once

// The tools' side of the progress connection (protocol/progress_protocol.h): "cur:<n> Total:<m>" reports.

#include <chrono>
#include <cstdint>

#include "platform/unique_fd.h"

namespace tools {

class ProgressReporter {
 public:
  // Connects once. When nothing listens the tool works on without reports. Reports come at most every
  // `minimumGap`.
  explicit ProgressReporter(std::chrono::milliseconds minimumGap = kMinimumGap);
  ProgressReporter(const ProgressReporter&) = delete;
  ProgressReporter& operator=(const ProgressReporter&) = delete;

  // Reports `current` of `total`, at most every minimum gap; a report that comes sooner is dropped, as
  // is one without a known total (0).
  void Report(std::int64_t current, std::int64_t total);
  // The closing report, cur equal to Total, sent at once.
  void Finish(std::int64_t total);

  // As often as a bar needs.
  static constexpr std::chrono::milliseconds kMinimumGap{200};

 private:
  void Send(std::int64_t current, std::int64_t total);

  std::chrono::milliseconds minimumGap_;
  UniqueFd socket_;
  bool sentAny_ = false;
  std::chrono::steady_clock::time_point lastSent_;
};

}  // namespace tools
