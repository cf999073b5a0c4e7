#pragma once

// The result of a step of the command line that either succeeds or fails with a reason to tell the
// user, in its own words.

#include <optional>
#include <string>
#include <utility>

class [[nodiscard]] CliStatus {
 public:
  // Success.
  CliStatus() = default;
  // A failure, and the errno value behind it where one is (0 where none is), for a caller that acts
  // on the cause rather than only telling it.
  static CliStatus Failure(std::string reason, int error = 0) {
    CliStatus status;
    status.reason_ = std::move(reason);
    status.error_ = error;
    return status;
  }

  bool Ok() const { return !reason_.has_value(); }
  // Why it failed; only for a failure.
  const std::string& Reason() const { return *reason_; }
  int Error() const { return error_; }

 private:
  std::optional<std::string> reason_;
  int error_ = 0;
};
