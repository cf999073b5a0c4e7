#pragma once

// What an operation of the engine that may fail returns: success, or the report of why it failed.

#include <optional>
#include <utility>

#include "job/report.h"

class [[nodiscard]] Status {
 public:
  // Success.
  Status() = default;
  Status(Report failure) : failure_(std::move(failure)) {}  // NOLINT: a failure is a status

  bool Ok() const { return !failure_.has_value(); }
  // Why it failed; only for a failure.
  const Report& Failure() const { return *failure_; }

 private:
  std::optional<Report> failure_;
};
