/*
 * Holds every command's usage lines and help text in one table, builds each help and usage-error
 * message from it, and sorts a command's arguments into flags, option values and operands.
 * PrintHelp prints all usage lines, then all help texts, then the exit statuses. PrintCommandHelp
 * prints one command's. UsageError prints the problem and every usage line to standard error.
 * ParseCommand walks the arguments once, left to right, fills the CommandArguments that befriends
 * it, and returns an exit status only when it printed help or told a usage error.
 */
#include "cli/usage.h"

#include <algorithm>
#include <cstdio>

#include "cli/exit_codes.h"

namespace {

// One command's entry. Only the first command's usage starts with "Usage:"; the others are
// indented to line up under it. Each help text opens with a blank line that parts it from the text
// above.
struct CommandHelp {
  std::string_view command;
  const char* usage;
  const char* help;
};

// The table's order is the order in which usage lines and help texts appear in every printed
// message.
constexpr CommandHelp kCommands[] = {
    {"convert",
     "Usage: frameloom-cli convert [--tools DIR] [--verbose] [--] SOURCE TARGET\n"
     "       frameloom-cli convert [--tools DIR] [--verbose] --output-dir DIR [--overwrite] [--] SOURCE...\n",
     "\n"
     "Converts a video (.avi .mov .mp4 .asf .wmv .3gp) into a .mox file for pocket media players:\n"
     "160 x 120 frames at 8 frames per second, then the sound as 32 kbit/s MP3.\n"
     "\n"
     "  --tools DIR       the folder named Tools that holds mencoder.exe, mplayer.exe and djpeg.exe\n"
     "                    (default: the Tools folder beside this program)\n"
     "  --output-dir DIR  converts each SOURCE in turn into DIR/<its name without its type>.mox\n"
     "                    (clip.part1.avi becomes clip.part1.mox)\n"
     "  --overwrite       replaces a target in DIR that exists; without it, that SOURCE is skipped,\n"
     "                    also when its target appears while it is converted\n"
     "  --verbose         also prints the converter's console lines on standard output\n"
     "  --                ends the options, for a SOURCE or TARGET that begins with '-'\n"
     "\n"
     "TARGET is replaced only once the new file is complete and reads back whole; a conversion that\n"
     "fails or is cancelled leaves it as it was. The frame files are made in the folder temp beside\n"
     "TARGET. Stage texts go to standard output; progress and messages go to standard error, the\n"
     "progress as a bar on a terminal and otherwise as a line at each quarter of a stage. Ctrl-C,\n"
     "SIGTERM, SIGHUP (the terminal closed) or SIGQUIT cancels: the tool is stopped and everything\n"
     "the conversion made is removed; a signal ignored when the program started (nohup) is ignored.\n"
     "An output whose reader has gone (| head -1) stops nothing: what can't be written is dropped.\n"
     "What a conversion that was killed left behind is removed by the next one in the same folder.\n"
     "FRAMELOOM_TIMINGS=1 also prints how long each stage took.\n"
     "\n"
     "A batch (--output-dir) checks every SOURCE first: a type that is not one of the six, or two\n"
     "sources that would become the same target, stop it before anything starts. Then it prints one\n"
     "line for each file as it ends (frames, seconds of sound, size, time taken) and a summary on\n"
     "standard output; the job's messages go to standard error, and a file that fails does not stop\n"
     "the batch. On a terminal, standard error shows one bar over the whole batch with the file being\n"
     "converted, its stage and the time the batch has left: the time so far per byte of the sources\n"
     "done (whole files, and the share of frames coded of the current one) times the bytes still to do.\n"
     "Ctrl-C cancels the file being converted and stops the batch; the files finished before it stay.\n"
     "\n"
     "Conversions run one after another, never two at once on one machine: a conversion holds the\n"
     "progress port 127.0.0.1:5000 from its start to its end, so a second one started meanwhile is\n"
     "refused at once.\n"},
    {"inspect", "       frameloom-cli inspect [--json] FILE.mox\n",
     "\n"
     "inspect shows the header, every frame record and the sound of a .mox file, and whether the file\n"
     "is complete and consistent; if not, it names the first thing wrong. --json prints the same for\n"
     "scripts.\n"},
    {"decode", "       frameloom-cli decode [--sheet OUT.png] [--preview OUT.mp4] FILE.mox [OUTDIR]\n",
     "\n"
     "decode writes every frame as OUTDIR/00000001.png and on, with the pixels kept from the frame\n"
     "before resolved; --sheet writes a contact sheet of numbered frames (up to 48, evenly spread), and\n"
     "--preview a video with the sound, at the file's own frame rate, made by the ffmpeg in PATH's\n"
     "absolute folders. Two outputs that name one file, however spelt, are a usage error. It decodes\n"
     "only a file that inspect finds complete and consistent, replaces no existing file, and puts the\n"
     "outputs in place only once all of them are complete: when it fails or a signal cancels it, nothing\n"
     "is left behind. What a decode killed outright left under its outputs' own names is cleared by the\n"
     "next decode of the same outputs.\n"},
};

// Comes after the commands' usage lines, indented as they are.
constexpr char kOtherUsage[] = "       frameloom-cli --help | --version | COMMAND --help\n";

// Ends both kinds of help, but not a usage error.
constexpr char kExitStatus[] =
    "\n"
    "Exit status: 0 for a complete file (a batch: every SOURCE converted), 1 when the conversion failed\n"
    "or the file is not complete and consistent (a batch: a SOURCE failed or was skipped), 2 for a\n"
    "usage error, 128 + the signal's number after a cancel (130 for Ctrl-C).\n";

// Concatenates every command's usage, so the whole block starts with the one "Usage:" line and the
// rest align beneath it.
std::string UsageLines() {
  std::string lines;
  for (const CommandHelp& command : kCommands) lines += command.usage;
  return lines + kOtherUsage;
}

}  // namespace

// The help text goes through "%s", so a '%' in it is printed as it stands.
void PrintHelp() {
  std::string help = UsageLines();
  for (const CommandHelp& command : kCommands) help += command.help;
  std::printf("%s%s", help.c_str(), kExitStatus);
}

// An unknown name prints nothing; the loop runs over the whole table, and each name appears in it
// once.
void PrintCommandHelp(std::string_view name) {
  for (const CommandHelp& command : kCommands) {
    if (command.command != name) continue;
    std::string usage = command.usage;
    // The usage lines line up under the first one's "Usage: ".
    if (!usage.starts_with("Usage:")) usage.replace(0, 6, "Usage:");
    std::printf("%s%s%s", usage.c_str(), command.help, kExitStatus);
  }
}

// The caller returns this status as the command's exit status.
int UsageError(const std::string& problem) {
  std::fprintf(stderr, "frameloom-cli: %s\n%s", problem.c_str(), UsageLines().c_str());
  return kExitUsage;
}

// Looks the option up by name; a repeated option was overwritten in ParseCommand, so the last
// value wins.
std::optional<std::string> CommandArguments::Value(std::string_view option) const {
  const auto value = values_.find(option);
  if (value == values_.end()) return std::nullopt;
  return value->second;
}

std::optional<int> ParseCommand(std::string_view command, std::span<const CommandOption> options,
                                const std::vector<std::string_view>& arguments, CommandArguments& parsed) {
  // Once "--" is seen, every later argument is an operand, even "--help" or another "--".
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (optionsEnded) {
      parsed.operands_.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      // Names that begin with '-' follow.
      optionsEnded = true;
      continue;
    }
    // Help is checked before the command's own options, so it works for every command; the
    // arguments after it are not parsed.
    if (argument == "--help" || argument == "-h") {
      PrintCommandHelp(command);
      return kExitComplete;
    }
    // Names must match exactly, so "--tools=DIR" matches nothing and falls to the unknown-option
    // case.
    const auto option = std::find_if(options.begin(), options.end(),
                                     [&](const CommandOption& each) { return each.name == argument; });
    if (option == options.end()) {
      // Only a lone "-" is kept as an operand. The first unknown option ends the parse, and
      // `parsed` keeps whatever was sorted before it.
      if (argument.size() > 1 && argument[0] == '-') return UsageError("unknown option " + std::string(argument));
      parsed.operands_.emplace_back(argument);
    } else if (option->valueKind.empty()) {
      parsed.flags_.insert(option->name);
    } else if (i + 1 == arguments.size()) {
      return UsageError(std::string(argument) + " needs " + std::string(option->valueKind));
    } else {
      // The next argument is taken as the value whatever it looks like, so in "--tools --verbose"
      // the value of --tools is "--verbose". The map's key is the option's own name view.
      parsed.values_[option->name] = arguments[++i];
    }
  }
  // None means the command is to run with `parsed` filled.
  return std::nullopt;
}
