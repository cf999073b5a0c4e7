#pragma once

// How many processors this process may keep busy at once: those it may run on (its affinity), and
// no more than a control group's CPU quota allows, where one is set.

#include <optional>
#include <string_view>

unsigned UsableCpus();

// The processors a quota gives, from a control group's "cpu.max" ("<quota> <period>" in microseconds,
// or "max <period>" for none); nothing when it sets none.
std::optional<double> CpuQuota(std::string_view cpuMax);
