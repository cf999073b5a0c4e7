#pragma once

// The result of an operation that either succeeds or fails with a reason to tell the user.

#include <optional>
#include <string>
#include <utility>

class [[nodiscard]] Status {
 public:
  // Success.
  Status() = default;
  static Status Failure(std::string reason) {
    Status status;
    status.reason_ = std::move(reason);
    return status;
  }

  bool Ok() const { return !reason_.has_value(); }
  // Why it failed; only for a failure.
  const std::string& Reason() const { return *reason_; }

 private:
  std::optional<std::string> reason_;
};
