#pragma once

#include <string>

// The usage lines and the help behind them, on standard output.
void PrintHelp();
// Prints the problem and the usage lines to standard error; returns the usage exit status.
int UsageError(const std::string& problem);
