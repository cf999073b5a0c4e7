// The splitting of a tool's command line into its arguments. Input: the command line.

#include <string>
#include <vector>

#include "platform/process.h"
#include "support/fuzz_support.h"

namespace {

// `argument` written so that the splitting gives it back whole: quoted when it is empty or holds a
// blank or a quote, each quote escaped, and the backslashes before an escaped or the closing quote
// doubled.
std::string Quoted(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + '"';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view commandLine(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> arguments;
  {
    const fuzzing::AllocationWatch watch;
    arguments = SplitCommandLine(commandLine);
    // An argument takes at least 2 bytes of the line with its separator, a std::string apiece.
    FUZZ_CHECK(watch.Largest() <= sizeof(std::string) * (size + 1) + fuzzing::kSmallAllocation);
  }
  // Nothing is made up: the arguments hold at most the line's bytes.
  std::size_t bytes = 0;
  for (const std::string& argument : arguments) bytes += argument.size();
  FUZZ_CHECK(bytes <= size);
  FUZZ_CHECK(arguments.size() <= size);

  // Each argument, quoted and split again, comes back as it was.
  std::string line;
  for (const std::string& argument : arguments) line += Quoted(argument) + ' ';
  FUZZ_CHECK(SplitCommandLine(line) == arguments);
  return 0;
}
