#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace tools {

// libjpeg reports errors through a callback that must not return: it jumps back to the function
// that set `jump`, with the message kept here.
struct JpegErrorJump {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] inline void JumpOnJpegError(j_common_ptr codec) {
  auto* errors = reinterpret_cast<JpegErrorJump*>(codec->err);
  (*codec->err->format_message)(codec, errors->message);
  std::longjmp(errors->jump, 1);
}

}  // namespace tools
