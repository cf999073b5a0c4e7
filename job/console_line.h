#pragma once

// The lines the converter has always printed on its console as it works, for a verbose console: the
// source's paths before the stages, and what the frame stage noticed. Codes and their arguments; the
// front ends print the lines (texts/report_text.h).

#include <string>

#include "codec/bitmap_input.h"

enum class ConsoleCode {
  kPath,                  // path, printed as it is: the source's path, name and folder
  kLackLastFrameCompare,  // a frame without its 24-bit bitmap, coded without comparison
  kTooFewFrames,          // fewer frames than a file needs
  kMp3NotOpened,          // path
  kBitmapFault,           // fault, bitCount: a frame's bitmap refused
  kBordersCropped,        // details: the kept picture's width, height, left and top, the whole one's width and height
};

struct ConsoleLine {
  ConsoleCode code;
  std::string path = {};
  std::string details = {};  // what a tool's notice gave
  BitmapFault fault = BitmapFault::kNone;
  int bitCount = 0;  // the depth the bitmap should have had
};
