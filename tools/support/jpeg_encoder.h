#pragma once

// A picture written as the most faithful baseline JPEG that libjpeg makes: its red, green and blue
// coded as they are, without the lossy step to luma and chroma or any subsampling, at quality 100
// (every quantiser 1), so that the only loss is the rounding of the integer DCT. Any libjpeg reads
// it (an Adobe marker says the colours are RGB), djpeg.exe among them.

#include "support/picture.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tools {

// The JPEG file's bytes; nothing, with `error` saying why, when libjpeg refuses the picture.
std::optional<std::vector<std::uint8_t>> EncodeJpeg(const RgbPicture& picture, std::string& error);

}  // namespace tools
