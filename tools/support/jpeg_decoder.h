#pragma once

// One JPEG file decoded with libjpeg, always the same way: the accurate integer IDCT and libjpeg's
// default upsampling, so that a frame's two bitmaps, made by two runs, hold the same true colours.

#include "support/picture.h"

#include <string>

namespace tools {

// False, with `error` saying why, when the file cannot be read or is not a whole, undamaged JPEG:
// libjpeg's warnings about corrupt data count as failures too.
bool DecodeJpeg(const std::string& path, TrueColorPicture& picture, std::string& error);

}  // namespace tools
