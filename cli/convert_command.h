#pragma once

// frameloom-cli convert [--tools DIR] [--] SOURCE TARGET: one conversion.
// frameloom-cli convert [--tools DIR] --output-dir DIR [--overwrite] [--] SOURCE...: a batch, one
// conversion after another into DIR.

#include <string_view>
#include <vector>

int RunConvert(const std::vector<std::string_view>& arguments);
