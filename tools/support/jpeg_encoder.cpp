#include "support/jpeg_encoder.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "support/jpeg_error_jump.h"

namespace tools {

namespace {

// The file goes into bytes of ours, grown as libjpeg fills them.
struct VectorDestination {
  jpeg_destination_mgr manager;
  std::vector<std::uint8_t> bytes;
};

VectorDestination& DestinationOf(j_compress_ptr encoder) {
  return *reinterpret_cast<VectorDestination*>(encoder->dest);
}

void Expose(VectorDestination& destination, std::size_t used) {
  destination.manager.next_output_byte = destination.bytes.data() + used;
  destination.manager.free_in_buffer = destination.bytes.size() - used;
}

void StartDestination(j_compress_ptr encoder) {
  VectorDestination& destination = DestinationOf(encoder);
  // A picture of the player's size at quality 100 takes about this much.
  destination.bytes.resize(32768);
  Expose(destination, 0);
}

boolean GrowDestination(j_compress_ptr encoder) {
  VectorDestination& destination = DestinationOf(encoder);
  const std::size_t used = destination.bytes.size();
  destination.bytes.resize(2 * used);
  Expose(destination, used);
  return TRUE;
}

void EndDestination(j_compress_ptr encoder) {
  VectorDestination& destination = DestinationOf(encoder);
  destination.bytes.resize(destination.bytes.size() - destination.manager.free_in_buffer);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> EncodeJpeg(const RgbPicture& picture, std::string& error) {
  jpeg_compress_struct encoder;
  JpegErrorJump errors;
  VectorDestination destination{{nullptr, 0, StartDestination, GrowDestination, EndDestination}, {}};
  encoder.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JumpOnJpegError;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&encoder);
    error = errors.message;
    return std::nullopt;
  }
  jpeg_create_compress(&encoder);
  encoder.dest = &destination.manager;
  encoder.image_width = static_cast<JDIMENSION>(picture.width);
  encoder.image_height = static_cast<JDIMENSION>(picture.height);
  encoder.input_components = 3;
  encoder.in_color_space = JCS_RGB;
  jpeg_set_defaults(&encoder);
  jpeg_set_colorspace(&encoder, JCS_RGB);
  jpeg_set_quality(&encoder, 100, TRUE);
  // The accurate DCT, whose rounding is the same on every machine, as djpeg.exe's inverse is.
  encoder.dct_method = JDCT_ISLOW;
  // The default Huffman tables: tables made for each picture would save a twentieth of the bytes (a
  // sixth on a sharp test pattern) for twice the encoding time, which would then hold the frame dump
  // up more than ffmpeg's decoding does.
  jpeg_start_compress(&encoder, TRUE);
  const std::size_t stride = static_cast<std::size_t>(picture.width) * 3;
  while (encoder.next_scanline < encoder.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.pixels.data() + encoder.next_scanline * stride);
    jpeg_write_scanlines(&encoder, &row, 1);
  }
  jpeg_finish_compress(&encoder);
  jpeg_destroy_compress(&encoder);
  return std::move(destination.bytes);
}

}  // namespace tools
