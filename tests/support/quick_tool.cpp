// A stand-in for all three tools at once, for jobs of very many frames: named mencoder.exe it leaves
// a reduced video and an empty sound (a silent film), named mplayer.exe as many empty frame images as
// the file quick-frames beside it says, and named djpeg.exe a copy of quick-palette.bmp or
// quick-truecolor.bmp from beside it. A small program rather than a script, so that a run costs
// little more than starting it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

bool Copy(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  char buffer[65536];
  ssize_t got = 0;
  bool copied = in >= 0 && out >= 0;
  while (copied && (got = read(in, buffer, sizeof buffer)) > 0) copied = write(out, buffer, static_cast<std::size_t>(got)) == got;
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  return copied && got == 0;
}

bool Touch(const std::string& path, std::string_view text) {
  const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool written = out >= 0 && write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (out >= 0) close(out);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argv[0];
  const std::string folder = program.substr(0, program.rfind('/') + 1);
  const std::string_view name = std::string_view(program).substr(folder.size());
  std::string output;
  bool palette = false;
  bool sound = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if ((argument == "-o" || argument == "-outfile") && i + 1 < argc) output = argv[i + 1];
    palette = palette || argument == "-colors";
    sound = sound || argument == "rawaudio";
  }
  if (name == "mencoder.exe") return Touch(output, sound ? "" : "video") ? 0 : 1;
  if (name == "djpeg.exe") return Copy(folder + (palette ? "quick-palette.bmp" : "quick-truecolor.bmp"), output) ? 0 : 1;
  if (name == "mplayer.exe") {
    std::FILE* count = std::fopen((folder + "quick-frames").c_str(), "re");
    long frames = 0;
    if (count == nullptr || std::fscanf(count, "%ld", &frames) != 1) return 1;
    std::fclose(count);
    if (mkdir("temp", 0777) != 0 && errno != EEXIST) return 1;
    for (long frame = 1; frame <= frames; ++frame) {
      char path[32];
      std::snprintf(path, sizeof path, "temp/%08ld.jpg", frame);
      if (!Touch(path, "")) return 1;
    }
    return 0;
  }
  return 2;
}
