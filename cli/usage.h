#pragma once

#include <string>
#include <string_view>

// The usage lines and the help behind them, on standard output.
void PrintHelp();
// One command's usage lines and help ("convert", "inspect" or "decode"), on standard output.
void PrintCommandHelp(std::string_view command);
// Prints the problem and the usage lines to standard error; returns the usage exit status.
int UsageError(const std::string& problem);
