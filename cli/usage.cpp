#include "cli/usage.h"

#include <cstdio>

#include "cli/exit_codes.h"

namespace {

constexpr char kUsage[] =
    "Usage: frameloom-cli convert [--tools DIR] [--] SOURCE TARGET\n"
    "       frameloom-cli convert [--tools DIR] --output-dir DIR [--overwrite] [--] SOURCE...\n"
    "       frameloom-cli inspect [--json] FILE.mox\n"
    "       frameloom-cli decode [--sheet OUT.png] [--preview OUT.mp4] FILE.mox [OUTDIR]\n"
    "       frameloom-cli --help | --version\n";

constexpr char kHelp[] =
    "\n"
    "Converts a video (.avi .mov .mp4 .asf .wmv .3gp) into a .mox file for pocket media players:\n"
    "160 x 120 frames at 8 frames per second, then the sound as 32 kbit/s MP3.\n"
    "\n"
    "  --tools DIR       the folder named Tools that holds mencoder.exe, mplayer.exe and djpeg.exe\n"
    "                    (default: the Tools folder beside this program)\n"
    "  --output-dir DIR  converts each SOURCE in turn into DIR/<its name without its type>.mox\n"
    "                    (clip.part1.avi becomes clip.part1.mox)\n"
    "  --overwrite       replaces a target in DIR that exists; without it, that SOURCE is skipped\n"
    "  --                ends the options, for a SOURCE or TARGET that begins with '-'\n"
    "\n"
    "TARGET is replaced only once the new file is complete; a conversion that fails or is cancelled\n"
    "leaves it as it was. The frame files are made in the folder temp beside TARGET. Stage texts go to\n"
    "standard output; progress and messages go to standard error. Ctrl-C, SIGTERM, SIGHUP (the\n"
    "terminal closed) or SIGQUIT cancels: the tool is stopped and everything the conversion made is\n"
    "removed. FRAMELOOM_TIMINGS=1 also prints how long each stage took.\n"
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
    "Conversions run one after another, never two at once on one machine: the tools report their\n"
    "progress to the fixed port 127.0.0.1:5000, so a second conversion started meanwhile is refused.\n"
    "\n"
    "inspect shows the header, every frame record and the sound of a .mox file, and whether the file\n"
    "is complete and consistent; if not, it names the first thing wrong. --json prints the same for\n"
    "scripts.\n"
    "\n"
    "decode writes every frame as OUTDIR/00000001.png and on, with the pixels kept from the frame\n"
    "before resolved; --sheet writes a contact sheet of numbered frames (up to 48, evenly spread), and\n"
    "--preview a video with the sound, at the file's own frame rate, made by ffmpeg. It decodes only a\n"
    "file that inspect finds complete and consistent, replaces no existing file, and leaves nothing\n"
    "behind when it fails.\n"
    "\n"
    "Exit status: 0 for a complete file (a batch: every SOURCE converted), 1 when the conversion failed\n"
    "or the file is not complete and consistent (a batch: a SOURCE failed or was skipped), 2 for a\n"
    "usage error, 128 + the signal's number after a cancel (130 for Ctrl-C).\n";

}  // namespace

void PrintHelp() { std::printf("%s%s", kUsage, kHelp); }

int UsageError(const std::string& problem) {
  std::fprintf(stderr, "frameloom-cli: %s\n%s", problem.c_str(), kUsage);
  return kExitUsage;
}
