#pragma once

// A command's front matter, the same for every command: its options parsed, its usage errors told,
// its help printed.

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The usage lines and the help behind them, on standard output.
void PrintHelp();
// One command's usage lines and help ("convert", "inspect" or "decode"), on standard output.
void PrintCommandHelp(std::string_view command);
// Prints the problem and the usage lines to standard error; returns the usage exit status.
int UsageError(const std::string& problem);

// An option of a command: a flag, or one that takes the next argument as its value.
struct CommandOption {
  std::string_view name;       // "--tools"
  std::string_view valueKind;  // what the value names ("a folder"), for the usage error; empty for a flag
};

// A command's arguments, sorted by its options.
class CommandArguments {
 public:
  bool Has(std::string_view flag) const { return flags_.contains(flag); }
  // The option's value, the last one given; none when it was not.
  std::optional<std::string> Value(std::string_view option) const;
  // The arguments that are no option nor an option's value, in order.
  const std::vector<std::string>& Operands() const { return operands_; }

 private:
  friend std::optional<int> ParseCommand(std::string_view, std::span<const CommandOption>,
                                         const std::vector<std::string_view>&, CommandArguments&);

  std::set<std::string_view, std::less<>> flags_;
  std::map<std::string_view, std::string, std::less<>> values_;
  std::vector<std::string> operands_;
};

// Sorts the arguments of `command` by its options into `parsed`: "--" ends the options, "--help" or
// "-h" asks for the command's help, which is printed, and another argument that begins with "-" (but
// "-" itself) is an unknown option, told with the usage lines as an option without its value is.
// The exit status to end with when the help was printed or a usage error told; none when the command
// is to run.
std::optional<int> ParseCommand(std::string_view command, std::span<const CommandOption> options,
                                const std::vector<std::string_view>& arguments, CommandArguments& parsed);
