#pragma once

// How the tools report their progress to the converter, written once for both sides (the listener in
// job/ and the tools' reporter): while a tool runs, one TCP connection to 127.0.0.1:5000 carrying plain
// text reports, "cur:" followed by the count done so far and "Total:" by the count that ends the
// stage, and "pid:" by the tool's process id. The converter takes each receive of at most kReportSize bytes as one report, read up to its
// first zero byte, and its bar holds only the low 16 bits of a total. The tools write each report at
// once and padded with zero bytes to kReportSize, so that it fills one receive exactly: two reports
// sent in quick succession are never glued into one receive, whose first keys alone would count.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::uint16_t kProgressPort = 5000;
inline constexpr std::string_view kCurrentKey = "cur:";
inline constexpr std::string_view kTotalKey = "Total:";
// Which process of a tool sent the report: tools that run at once each report on a connection of
// their own, and a connection is told apart by this.
inline constexpr std::string_view kProcessKey = "pid:";
inline constexpr std::size_t kReportSize = 260;
// The largest total the bar can show: a tool scales a larger count down to it.
inline constexpr std::int64_t kLargestTotal = 65535;

// 127.0.0.1:5000, the only address the listener takes connections on.
inline sockaddr_in ProgressAddress() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kProgressPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}
