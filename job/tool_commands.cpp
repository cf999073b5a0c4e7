#include "job/tool_commands.h"

#include <cstdio>

#include "platform/path.h"
#include "platform/process.h"

std::vector<std::string> ToolCommand::SplitArguments() const { return SplitCommandLine(arguments); }

std::string ToolPath(const std::string& toolsFolder, const char* toolName) {
  return toolsFolder + kPathSeparator + toolName;
}

std::string ReducedVideoPath(const std::string& source) { return source + kReducedVideoSuffix; }

std::string SoundPath(const std::string& source) { return source + kSoundSuffix; }

std::string FrameFileName(int frameNumber, const char* suffix) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08d", frameNumber);
  return digits + std::string(suffix);
}

std::string RelativeFramePath(int frameNumber, const char* suffix) {
  return std::string(".") + kPathSeparator + kFrameFolderName + kPathSeparator + FrameFileName(frameNumber, suffix);
}

ToolCommand ReduceVideoCommand(const std::string& toolsFolder, const std::string& source) {
  return {ToolPath(toolsFolder, kVideoToolName), '\t',
          "\"" + source + "\" -oac mp3lame -ovc lavc -vf scale=" + std::to_string(kFrameWidth) + ":" + std::to_string(kFrameHeight) +
              " -o \"" + ReducedVideoPath(source) +
              "\" -ofps " + std::to_string(kFramesPerSecond)};
}

ToolCommand ExtractSoundCommand(const std::string& toolsFolder, const std::string& source) {
  return {ToolPath(toolsFolder, kVideoToolName), '\t',
          "\"" + source + "\" -of rawaudio -oac mp3lame -lameopts cbr:br=32 mode=3 padding=0 vol=9 -ovc lavc -o \"" +
              SoundPath(source) + "\""};
}

ToolCommand DumpFramesCommand(const std::string& toolsFolder, const std::string& source) {
  return {ToolPath(toolsFolder, kFrameDumpToolName), '\t', "\"" + ReducedVideoPath(source) + "\" -speed 10 -nosound -vo jpeg "};
}

ToolCommand PaletteBitmapCommand(const std::string& toolsFolder, int frameNumber) {
  return {ToolPath(toolsFolder, kBitmapToolName), ' ',
          "-colors 256 -bmp -outfile " + RelativeFramePath(frameNumber, kPaletteBitmapSuffix) + "  " +
              RelativeFramePath(frameNumber, kFrameImageSuffix)};
}

ToolCommand TrueColorBitmapCommand(const std::string& toolsFolder, int frameNumber) {
  return {ToolPath(toolsFolder, kBitmapToolName), ' ',
          "-bmp -outfile " + RelativeFramePath(frameNumber, kTrueColorBitmapSuffix) + "  " +
              RelativeFramePath(frameNumber, kFrameImageSuffix)};
}
