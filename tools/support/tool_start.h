#pragma once

// What every tool does first: it ends with the program that started it, and takes its command line.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "protocol/tool_results.h"
#include "support/child_process.h"

namespace tools {

// The arguments that `parse` makes of the command line; nothing when it refuses them, which has then
// been told on standard error as "<tool>: <why>".
template <typename Arguments>
std::optional<Arguments> StartTool(const char* toolName, int argc, char** argv,
                                   std::optional<Arguments> (*parse)(const std::vector<std::string>&, std::string&)) {
  EndWithParent();
  std::string error;
  std::optional<Arguments> arguments = parse(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!arguments) std::fprintf(stderr, "%s: %s\n", toolName, error.c_str());
  return arguments;
}

}  // namespace tools
