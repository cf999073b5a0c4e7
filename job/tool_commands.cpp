/*
 * Turns a source path or frame number into a tool run: the program by its path, the argument list
 * and the display line. One private builder makes the list and the line together, so both hold the
 * same arguments. Each public function chains the builder's calls with fixed options, and only the
 * line's separators differ from call to call.
 */
#include "job/tool_commands.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/path.h"

namespace {

// Builds a command's arguments and its written line together, argument by argument.
class CommandBuilder {
 public:
  // The separator is written here, right after the program, which is why Add skips its own
  // separator for the first argument.
  CommandBuilder(std::string program, char separator) {
    command_.program = std::move(program);
    command_.line = command_.program + separator;
  }
  // A path, shown between double quotes.
  CommandBuilder& Quoted(const std::string& path) { return Add(" ", "\"" + path + "\"", path); }
  // Arguments separated by single spaces, shown as they are.
  CommandBuilder& Words(std::string_view words) {
    for (std::size_t start = 0; start < words.size();) {
      // find gives npos past the last space, and min makes that the end; every space ends a word,
      // so "-speed 10" gives the two arguments "-speed" and "10".
      const std::size_t end = std::min(words.find(' ', start), words.size());
      const std::string word(words.substr(start, end - start));
      Add(" ", word, word);
      start = end + 1;
    }
    return *this;
  }
  // An argument shown after `before` rather than one space.
  CommandBuilder& After(std::string_view before, const std::string& argument) { return Add(before, argument, argument); }
  // The ending goes into the line only, never into the arguments; the command is moved out, so End
  // is called once, last.
  ToolCommand End(std::string_view end = "") {
    command_.line += end;
    return std::move(command_);
  }

 private:
  CommandBuilder& Add(std::string_view before, const std::string& shown, const std::string& argument) {
    // `before` goes into the line only, and only between arguments; the argument list gets the
    // unquoted value, the line the shown one.
    if (!command_.arguments.empty()) command_.line += before;
    command_.line += shown;
    command_.arguments.push_back(argument);
    return *this;
  }
  ToolCommand command_;
};

}  // namespace

std::string ToolPath(const std::string& toolsFolder, const char* toolName) {
  return toolsFolder + kPathSeparator + toolName;
}

std::string ReducedVideoPath(const std::string& source) { return source + kReducedVideoSuffix; }

std::string SoundPath(const std::string& source) { return source + kSoundSuffix; }

std::string FrameFileName(int frameNumber, const char* suffix) {
  char digits[16];
  // A frame number is zero-padded to eight digits: frame 42 with ".jpg" gives "00000042.jpg".
  std::snprintf(digits, sizeof digits, "%08d", frameNumber);
  return digits + std::string(suffix);
}

std::string RelativeFramePath(int frameNumber, const char* suffix) {
  return std::string(".") + kPathSeparator + kFrameFolderName + kPathSeparator + FrameFileName(frameNumber, suffix);
}

ToolCommand ReduceVideoCommand(const std::string& toolsFolder, const std::string& source) {
  return CommandBuilder(ToolPath(toolsFolder, kVideoToolName), '\t')
      .Quoted(source)
      .Words("-oac mp3lame -ovc lavc -vf scale=" + std::to_string(kFrameWidth) + ":" + std::to_string(kFrameHeight) + " -o")
      .Quoted(ReducedVideoPath(source))
      .Words("-ofps " + std::to_string(kFramesPerSecond))
      .End();
}

ToolCommand ExtractSoundCommand(const std::string& toolsFolder, const std::string& source) {
  return CommandBuilder(ToolPath(toolsFolder, kVideoToolName), '\t')
      .Quoted(source)
      .Words("-of rawaudio -oac mp3lame -lameopts cbr:br=32 mode=3 padding=0 vol=9 -ovc lavc -o")
      .Quoted(SoundPath(source))
      .End();
}

ToolCommand DumpFramesCommand(const std::string& toolsFolder, const std::string& source) {
  return CommandBuilder(ToolPath(toolsFolder, kFrameDumpToolName), '\t')
      .Quoted(ReducedVideoPath(source))
      .Words("-speed 10 -nosound -vo jpeg")
      .End(" ");
}

ToolCommand PaletteBitmapCommand(const std::string& toolsFolder, int frameNumber) {
  // The output path can go through Words because frame paths hold no spaces; After puts two spaces
  // before the input, in the line alone.
  return CommandBuilder(ToolPath(toolsFolder, kBitmapToolName), ' ')
      .Words("-colors 256 -bmp -outfile " + RelativeFramePath(frameNumber, kPaletteBitmapSuffix))
      .After("  ", RelativeFramePath(frameNumber, kFrameImageSuffix))
      .End();
}

ToolCommand TrueColorBitmapCommand(const std::string& toolsFolder, int frameNumber) {
  return CommandBuilder(ToolPath(toolsFolder, kBitmapToolName), ' ')
      .Words("-bmp -outfile " + RelativeFramePath(frameNumber, kTrueColorBitmapSuffix))
      .After("  ", RelativeFramePath(frameNumber, kFrameImageSuffix))
      .End();
}
