#pragma once

// The tools' runs: each a program and the arguments it is given, and the command line as it has
// always been written, byte for byte, for showing: the tool's path unquoted, a tab before the first
// argument of mencoder and mplayer, spaces only for djpeg, the paths of mencoder and mplayer in double
// quotes, two spaces before djpeg's input, and a space at the end of mplayer's line. The frame files
// are named relative to the work folder, where the tools start.

#include <string>
#include <vector>

// The folder of the tools, beside the programs that run them.
inline constexpr char kToolsFolderName[] = "Tools";
inline constexpr char kVideoToolName[] = "mencoder.exe";
inline constexpr char kFrameDumpToolName[] = "mplayer.exe";
inline constexpr char kBitmapToolName[] = "djpeg.exe";

// One run of a tool: its program, by its exact path, and its arguments, handed to it as they are.
struct ToolCommand {
  std::string program;
  std::vector<std::string> arguments;
  // The command line as written: program, separator, argument part.
  std::string line;
};

// "<toolsFolder>/<toolName>".
std::string ToolPath(const std::string& toolsFolder, const char* toolName);

// Stage 0: the source shrunk to 160 × 120 at 8 frames per second, as "<source>xrftemp.avi".
ToolCommand ReduceVideoCommand(const std::string& toolsFolder, const std::string& source);
// Stage 1: the sound as a raw 32 kbit/s MP3 stream, "<source>.mp3".
ToolCommand ExtractSoundCommand(const std::string& toolsFolder, const std::string& source);
// Stage 2: every frame of the reduced video as "./temp/%08d.jpg".
ToolCommand DumpFramesCommand(const std::string& toolsFolder, const std::string& source);
// Frame j's 256-colour and 24-bit bitmaps.
ToolCommand PaletteBitmapCommand(const std::string& toolsFolder, int frameNumber);
ToolCommand TrueColorBitmapCommand(const std::string& toolsFolder, int frameNumber);

// The intermediate files beside the source: the whole source path with a suffix.
inline constexpr char kReducedVideoSuffix[] = "xrftemp.avi";
inline constexpr char kSoundSuffix[] = ".mp3";
std::string ReducedVideoPath(const std::string& source);
std::string SoundPath(const std::string& source);

// The frame files in "temp" under the work folder: "%08d<suffix>".
inline constexpr char kFrameFolderName[] = "temp";
inline constexpr char kFrameImageSuffix[] = ".jpg";
inline constexpr char kPaletteBitmapSuffix[] = ".jpg.bmp";
inline constexpr char kTrueColorBitmapSuffix[] = ".jpg_24.bmp";
// "%08d<suffix>": frames are numbered from 1, zero-padded to eight digits.
std::string FrameFileName(int frameNumber, const char* suffix);
// "./temp/%08d<suffix>", as the command lines name it.
std::string RelativeFramePath(int frameNumber, const char* suffix);

// Frame rate asked of the tools and written to the header; also the fewest frames of a whole file.
inline constexpr int kFramesPerSecond = 8;
// The player's frame size, asked of the video tool: every frame must have it.
inline constexpr int kFrameWidth = 160;
inline constexpr int kFrameHeight = 120;
