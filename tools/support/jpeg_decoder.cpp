#include "support/jpeg_decoder.h"

#include "protocol/frame_chunk.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <cstdint>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "support/jpeg_error_jump.h"

namespace tools {

namespace {

// Level -1 is a warning: libjpeg's warnings are about corrupt data, which it would paint over.
void OnMessage(j_common_ptr decoder, int level) {
  if (level < 0) JumpOnJpegError(decoder);
}

// What libjpeg may take for its own work: a frame of the largest size, progressive, needs less.
constexpr long kLibjpegMemory = 64L << 20;

bool Decode(std::FILE* file, TrueColorPicture& picture, char (&message)[JMSG_LENGTH_MAX]) {
  jpeg_decompress_struct decoder;
  JpegErrorJump errors;
  decoder.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JumpOnJpegError;
  errors.manager.emit_message = OnMessage;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&decoder);
    std::memcpy(message, errors.message, sizeof message);
    return false;
  }
  jpeg_create_decompress(&decoder);
  decoder.mem->max_memory_to_use = kLibjpegMemory;
  jpeg_stdio_src(&decoder, file);
  jpeg_read_header(&decoder, TRUE);
  // A few bytes may claim any size; only a picture a frame can hold is made.
  if (static_cast<std::uint64_t>(decoder.image_width) * decoder.image_height > kLargestFramePixels) {
    std::snprintf(message, sizeof message, "%u x %u pixels, more than a frame can have (%zu)", decoder.image_width,
                  decoder.image_height, kLargestFramePixels);
    jpeg_destroy_decompress(&decoder);
    return false;
  }
  decoder.out_color_space = JCS_EXT_BGR;
  decoder.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&decoder);
  picture.width = static_cast<int>(decoder.output_width);
  picture.height = static_cast<int>(decoder.output_height);
  // Rows are appended as they come: a picture sized first would be cleared pixel by pixel.
  picture.pixels.reserve(static_cast<std::size_t>(decoder.output_width) * decoder.output_height);
  JSAMPARRAY row = (*decoder.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&decoder), JPOOL_IMAGE,
                                                decoder.output_width * sizeof(Bgr), 1);
  while (decoder.output_scanline < decoder.output_height) {
    jpeg_read_scanlines(&decoder, row, 1);
    const Bgr* pixels = reinterpret_cast<const Bgr*>(row[0]);
    picture.pixels.insert(picture.pixels.end(), pixels, pixels + decoder.output_width);
  }
  jpeg_finish_decompress(&decoder);
  jpeg_destroy_decompress(&decoder);
  return true;
}

}  // namespace

bool DecodeJpeg(const std::string& path, TrueColorPicture& picture, std::string& error) {
  const UniqueFile file(std::fopen(path.c_str(), "rbe"));
  if (file == nullptr) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  char message[JMSG_LENGTH_MAX] = {};
  const bool decoded = Decode(file.get(), picture, message);
  if (!decoded) error = path + " is not a readable JPEG: " + message;
  return decoded;
}

}  // namespace tools
