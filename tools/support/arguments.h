#pragma once

// The command lines the tools accept: the two ffmpeg-backed ones in the MEncoder and MPlayer syntax
// that the converter speaks, the bitmap tool in djpeg's. Anything else is refused with one message
// naming what was wrong.

#include <optional>
#include <string>
#include <vector>

namespace tools {

// -lameopts: LAME's settings for the sound stream, which is mono (mode=3) and unpadded (padding=0).
struct LameSettings {
  int bitrateKbps = 128;
  double mostGain = 1.0;  // vol: the most the sound is raised, as mencoder_main.cpp explains
};

struct FrameSize {
  int width = 0;
  int height = 0;
};

struct MencoderArguments {
  std::string input;
  std::string output;
  bool rawAudio = false;                 // -of rawaudio: the sound alone, else a video file
  std::optional<FrameSize> scale;        // -vf scale=W:H, the frame the picture is fitted into
  std::optional<double> frameRate;       // -ofps
  LameSettings lame;
};

struct MplayerArguments {
  std::string input;
};

// "-colors 256 -bmp -outfile OUTPUT INPUT" or "-bmp -outfile OUTPUT INPUT", nothing else.
struct DjpegArguments {
  std::string input;
  std::string output;
  bool indexed = false;  // -colors 256: the 256-colour bitmap, else the 24-bit one
};

// `arguments` excludes the program name. On a refusal `error` says why and nothing is returned.
std::optional<MencoderArguments> ParseMencoderArguments(const std::vector<std::string>& arguments,
                                                        std::string& error);
std::optional<MplayerArguments> ParseMplayerArguments(const std::vector<std::string>& arguments,
                                                      std::string& error);
std::optional<DjpegArguments> ParseDjpegArguments(const std::vector<std::string>& arguments, std::string& error);

}  // namespace tools
