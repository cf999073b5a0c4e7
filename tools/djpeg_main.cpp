// djpeg.exe: turns one JPEG frame into the 24-bit bitmap of its decoded pixels, or with
// "-colors 256" into a 256-colour bitmap whose palette is made for a player that shows RGB565
// colours, in djpeg's command-line syntax.

#include "support/arguments.h"
#include "support/bmp_writer.h"
#include "support/jpeg_decoder.h"
#include "support/rgb565_quantizer.h"
#include "support/whole_file.h"
#include "support/tool_start.h"

#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kToolName = "djpeg.exe";

// The bitmap the arguments ask for, or nothing with `error` saying why.
std::optional<std::vector<std::uint8_t>> MakeBitmap(const tools::DjpegArguments& arguments, std::string& error) {
  tools::TrueColorPicture picture;
  if (!tools::DecodeJpeg(arguments.input, picture, error)) return std::nullopt;
  return arguments.indexed ? tools::IndexedBitmap(tools::QuantizeForRgb565(picture)) : tools::TrueColorBitmap(picture);
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<tools::DjpegArguments> arguments = tools::StartTool(kToolName, argc, argv, tools::ParseDjpegArguments);
  if (!arguments) return kToolUsage;
  std::string error;
  std::optional<std::vector<std::uint8_t>> bitmap;
  try {
    bitmap = MakeBitmap(*arguments, error);
  } catch (const std::bad_alloc&) {
    error = "not enough memory for " + arguments->input;
  }
  if (bitmap && tools::WriteWholeFile(arguments->output, *bitmap, error)) return 0;
  // A bitmap of an earlier run under the output's name would pass for this frame's.
  unlink(arguments->output.c_str());
  std::fprintf(stderr, "%s: %s\n", kToolName, error.c_str());
  return 1;
}
