/*
 * Counts the processors this process may use: its affinity set, or the hardware count if that
 * can't be read. That count is capped by the smallest CPU quota of its control groups and never
 * falls below one. Quotas come from walking each cpu or unified group listed in /proc/self/cgroup
 * up to the root, and a file that can't be read or parsed adds none.
 */
#include "platform/cpus.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr char kControlGroups[] = "/sys/fs/cgroup";

// A missing or unreadable file gives an empty string, which every parse below rejects.
std::string FileText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::optional<double> Number(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  double value = 0;
  const std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), value);
  // Only a number filling the whole trimmed text counts, so "max" and an empty file give nothing.
  if (read.ec != std::errc() || read.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// The smallest quota of the process's control group and those above it: the unified hierarchy's
// "cpu.max", or the first version's "cpu" controller's quota and period.
std::optional<double> ControlGroupQuota() {
  std::istringstream groups(FileText("/proc/self/cgroup"));
  std::optional<double> smallest;
  const auto take = [&](std::optional<double> quota) {
    if (quota && (!smallest || *quota < *smallest)) smallest = quota;
  };
  for (std::string line; std::getline(groups, line);) {
    // "<id>:<controllers>:<path>"; the unified hierarchy has id 0 and no controllers.
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    const bool unified = controllers.empty();
    std::istringstream names(controllers);
    bool cpu = false;
    for (std::string name; std::getline(names, name, ',');) cpu = cpu || name == "cpu";
    if (!unified && !cpu) continue;
    for (;;) {
      if (unified) {
        take(CpuQuota(FileText(kControlGroups + path + "/cpu.max")));
      } else {
        const std::string folder = std::string(kControlGroups) + "/cpu" + path;
        const std::optional<double> quota = Number(FileText(folder + "/cpu.cfs_quota_us"));
        const std::optional<double> period = Number(FileText(folder + "/cpu.cfs_period_us"));
        // A quota or period of zero or below is dropped; 150000 over 100000 gives 1.5 processors.
        if (quota && period && *quota > 0 && *period > 0) take(*quota / *period);
      }
      if (path.empty() || path == "/") break;
      // "/a/b" becomes "/a", then "", which reads the hierarchy's root before the loop stops.
      path = path.substr(0, path.rfind('/'));
    }
  }
  return smallest;
}

}  // namespace

std::optional<double> CpuQuota(std::string_view cpuMax) {
  const std::size_t space = cpuMax.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::optional<double> quota = Number(cpuMax.substr(0, space));
  const std::optional<double> period = Number(cpuMax.substr(space + 1));
  // "200000 100000" gives 2; "max 100000" fails at "max" and gives nothing.
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  return *quota / *period;
}

unsigned UsableCpus() {
  cpu_set_t set;
  unsigned cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set))
                                                              : std::thread::hardware_concurrency();
  if (const std::optional<double> quota = ControlGroupQuota()) {
    // Part of a processor rounds up: a quota of 1.5 allows 2, and 0.2 still allows 1.
    cpus = std::min(cpus, static_cast<unsigned>(std::max(1.0, std::ceil(*quota))));
  }
  // Guards against an empty set or a hardware count of 0.
  return std::max(cpus, 1u);
}
