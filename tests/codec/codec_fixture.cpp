#include "codec_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "codec/bitmap_input.h"
#include "codec/frame_encoder.h"
#include "codec/output_file.h"

namespace codec_testing {

DecodedFrame DecodeChunk(const std::vector<std::uint8_t>& chunk, std::size_t pixels, const Picture& previous) {
  return DecodeFrameChunk(chunk, pixels, previous.empty() ? nullptr : &previous);
}

CapturedStdout::CapturedStdout() {
  std::fflush(stdout);
  capture_ = std::tmpfile();
  saved_ = fcntl(1, F_DUPFD_CLOEXEC, 0);
  if (capture_ == nullptr || saved_ < 0 || dup2(fileno(capture_), 1) < 0) {
    throw std::runtime_error("cannot capture standard output");
  }
}

CapturedStdout::~CapturedStdout() {
  std::fflush(stdout);
  dup2(saved_, 1);
  close(saved_);
  std::fclose(capture_);
}

std::string CapturedStdout::Text() {
  std::fflush(stdout);
  std::string text;
  std::rewind(capture_);
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, capture_)) > 0) text.append(buffer, got);
  return text;
}

std::FILE* StreamOf(const std::vector<std::uint8_t>& bytes) {
  std::FILE* stream = std::tmpfile();
  if (stream == nullptr || (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size())) {
    throw std::runtime_error("cannot write a temporary stream");
  }
  std::rewind(stream);
  return stream;
}

void CodecTest::SetUp() {
  ReleaseFrameBuffers();
  g_frameWidth = 0;
  g_frameHeight = 0;
  output_ = std::tmpfile();
  ASSERT_NE(output_, nullptr);
  g_outputFile = output_;
}

void CodecTest::TearDown() {
  ReleaseFrameBuffers();
  g_outputFile = nullptr;
  std::fclose(output_);
}

template <typename Step>
bool CodecTest::WithStreams(const std::vector<std::uint8_t>& indexed,
                            const std::optional<std::vector<std::uint8_t>>& trueColor, Step step) {
  g_paletteBitmapFile = StreamOf(indexed);
  g_trueColorBitmapFile = trueColor ? StreamOf(*trueColor) : nullptr;
  const bool result = step();
  std::fclose(g_paletteBitmapFile);
  if (g_trueColorBitmapFile != nullptr) std::fclose(g_trueColorBitmapFile);
  g_paletteBitmapFile = nullptr;
  g_trueColorBitmapFile = nullptr;
  return result;
}

bool CodecTest::Encode(const std::vector<std::uint8_t>& indexed,
                       const std::optional<std::vector<std::uint8_t>>& trueColor) {
  return WithStreams(indexed, trueColor, [] { return EncodeFrame(); });
}

bool CodecTest::Read(const std::vector<std::uint8_t>& indexed,
                     const std::optional<std::vector<std::uint8_t>>& trueColor) {
  return WithStreams(indexed, trueColor, [] { return ReadIndexedFrame(); });
}

std::vector<std::uint8_t> CodecTest::NewOutput() {
  std::fflush(output_);
  std::fseek(output_, 0, SEEK_END);
  const long end = std::ftell(output_);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end - consumed_));
  std::fseek(output_, consumed_, SEEK_SET);
  if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), output_) != bytes.size()) throw std::runtime_error("short output read");
  consumed_ = end;
  std::fseek(output_, 0, SEEK_END);
  return bytes;
}

}  // namespace codec_testing
