#pragma once

// One progress report as the listener receives it: the bytes of one receive, in which "cur:" and
// "Total:" may each be followed by a number.

#include <cstdint>
#include <string_view>

// The values shown so far. Until a report names the total, the range stays the one the dialog opens
// with, so that a tool that reports only "cur:" is shown as a percentage.
struct ProgressValues {
  std::int32_t current = 0;
  std::int32_t total = 100;
  std::int32_t process = 0;  // the tool's process id, once a report has named it
};

// Updates `held` from one received report ("cur:", "Total:" and "pid:"). A zero byte ends the report early; only each key's first
// occurrence counts, and a key that is absent leaves its value as it was. A number is white space, an
// optional sign and decimal digits (none give 0), wrapping at 32 bits.
void ParseProgressReport(std::string_view report, ProgressValues& held);
