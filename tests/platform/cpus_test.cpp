// How many processors this process may keep busy: its affinity, and a control group's quota.

#include <gtest/gtest.h>

#include <sched.h>

#include <optional>
#include <string>

#include "platform/cpus.h"

namespace {

TEST(CpuQuotaTest, ProcessorsOfAQuota) {
  const std::pair<std::string, std::optional<double>> cases[] = {
      {"max 100000\n", std::nullopt}, {"200000 100000\n", 2.0}, {"150000 100000", 1.5},
      {"50000 100000\n", 0.5},        {"", std::nullopt},       {"garbage", std::nullopt},
      {"0 100000", std::nullopt},     {"100000 0", std::nullopt}};
  for (const auto& [cpuMax, processors] : cases) EXPECT_EQ(CpuQuota(cpuMax), processors) << cpuMax;
}

// A process kept to one processor (taskset, a container's cpuset) may use that one, whatever the
// machine has.
TEST(UsableCpusTest, FollowTheAffinity) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &all)) continue;
    CPU_SET(cpu, &one);
    break;
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(UsableCpus(), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_LE(UsableCpus(), static_cast<unsigned>(CPU_COUNT(&all)));
}

}  // namespace
