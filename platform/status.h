#pragma once

// The result of an operation that either succeeds or fails with a reason to tell the user.

#include <optional>
#include <string>
#include <utility>

class [[nodiscard]] Status {
 public:
  // Success.
  Status() = default;
  // A failure, and the errno value behind it where one is (0 where none is), for a caller that acts
  // on the cause rather than only telling it.
  static Status Failure(std::string reason, int error = 0) {
    Status status;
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
