// frameloom-cli: conversions from the command line, one file or a batch, run by the same core as the
// dialog. Also reads finished files back, to check them and to show them.

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/convert_command.h"
#include "cli/decode_command.h"
#include "cli/exit_codes.h"
#include "cli/inspect_command.h"
#include "cli/usage.h"
#include "cli/user_texts.h"

int main(int argc, char** argv) {
  UseTheUsersLanguage();
  // An output whose reader has gone (`frameloom-cli convert A B | head -1`) must not end a conversion
  // or a decode halfway: what can't be written there is dropped, and the work runs to its end.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (arguments.empty()) return UsageError("no command given");
  if (arguments[0] == "--help" || arguments[0] == "-h") {
    PrintHelp();
    return kExitComplete;
  }
  if (arguments[0] == "--version") {
    std::printf("%s\n", FRAMELOOM_VERSION);
    return kExitComplete;
  }
  const std::vector<std::string_view> rest(arguments.begin() + 1, arguments.end());
  if (arguments[0] == "inspect") return RunInspect(rest);
  if (arguments[0] == "decode") return RunDecode(rest);
  if (arguments[0] == "convert") return RunConvert(rest);
  return UsageError("unknown command " + std::string(arguments[0]));
}
