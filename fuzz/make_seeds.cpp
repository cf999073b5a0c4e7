// Writes the seed inputs of every fuzz target into SEEDS_DIR/<target>/, made by the project's own code
// and test fixtures: bitmaps as the frame dump writes them, chunks and a whole file as the encoder
// and the container write them, the converter's own command lines and progress reports.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <jpeglib.h>

#include "codec/bitmap_input.h"
#include "codec/frame_coder.h"
#include "container/container_header.h"
#include "container/mpeg_audio.h"
#include "protocol/progress_protocol.h"
#include "job/progress_report.h"
#include "job/tool_commands.h"
#include "platform/process.h"
#include "support/bitmap_builder.h"
#include "support/fuzz_support.h"

namespace {

using Seed = std::vector<std::uint8_t>;
using codec_testing::Frame;

// Set by main from its one argument before any Write call; every seed path is built under it.
std::filesystem::path seedsDir;

// Creates SEEDS_DIR/target when missing and writes the bytes under `name`, replacing any file
// already there; the stream is a temporary, so it is flushed and closed at the end of the
// statement.
void Write(const std::string& target, const std::string& name, const Seed& bytes) {
  const std::filesystem::path folder = seedsDir / target;
  std::filesystem::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
}

// The text's bytes, with no terminating zero.
Seed Text(std::string_view text) { return Seed(text.begin(), text.end()); }

void Append(Seed& to, const Seed& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// Lowest byte first: value 192 with bytes 3 gives C0 00 00.
void AppendLe(Seed& to, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) to.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Small frames of 16 × 12: a gradient of 16 colours, then the same with a bar moved, so that the
// second frame keeps most pixels of the first.
std::vector<Frame> Frames() {
  Frame first{.width = 16, .height = 12};
  for (int i = 0; i < 16; ++i) first.palette.push_back(static_cast<std::uint16_t>(i * 0x1084 + 0x0841));
  for (int y = 0; y < first.height; ++y) {
    // Columns pair up, x / 2 giving 0..7, and rows 9 to 11 add 8, so every one of the 16 palette
    // entries is used: x 5, y 10 gives 2 + 8 = 10.
    for (int x = 0; x < first.width; ++x) first.indices.push_back(static_cast<std::uint8_t>(x / 2 + (y > 8 ? 8 : 0)));
  }
  Frame second = first;
  // Row 5, columns 3 to 5 take entry 15: 3 of the 192 pixels differ from the first frame.
  for (int x = 3; x < 6; ++x) second.indices[5 * 16 + x] = 15;
  return {first, second};
}

// The chunks the coder makes of `frames`, one after the other as in a conversion.
std::vector<Seed> EncodeFrames(const std::vector<Frame>& frames) {
  FrameCoder coder;
  std::vector<Seed> chunks;
  for (const Frame& frame : frames) {
    FramePlanes planes = codec_testing::Planes(frame);
    Seed chunk;
    // A frame the coder refuses would leave the chunk seeds wrong, so making seeds stops.
    if (!coder.Code(planes.indexed, std::move(planes.trueColours), chunk)) std::abort();
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

// A few frames of 32 kbit/s MPEG-1 layer III, mono, between an ID3v2 tag and an ID3v1 tag.
Seed Sound() {
  // An ID3v2 header, "ID3", two version bytes, a flag byte and a four-byte size of 2, followed by
  // those 2 zero bytes of tag body.
  Seed sound = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 2, 0, 0};
  const Seed frameHeader = {0xFF, 0xFB, 0x10, 0xC4};
  // The frame length comes from the same parser the mpeg_audio target uses, so the padded frames
  // below agree with it.
  const auto header = ParseMpegAudioFrameHeader(std::span<const std::uint8_t, 4>(frameHeader.data(), 4));
  for (int i = 0; i < 3; ++i) {
    Append(sound, frameHeader);
    // frameBytes counts the 4 header bytes, so only the rest is added as zeros.
    sound.resize(sound.size() + header->frameBytes - frameHeader.size(), 0);
  }
  Append(sound, Text("TAG"));
  // "TAG" and 125 bytes make the 128-byte ID3v1 tag behind the frames.
  sound.resize(sound.size() + 125, ' ');
  return sound;
}

// Id, a 4-byte little-endian body size, the body, then one pad byte when the size is odd; the size
// leaves the pad out. A 3-byte body makes 4 + 4 + 3 + 1 = 12 bytes.
Seed RiffChunk(std::string_view id, const Seed& body) {
  Seed chunk = Text(id);
  AppendLe(chunk, static_cast<std::uint32_t>(body.size()), 4);
  Append(chunk, body);
  if (body.size() % 2 != 0) chunk.push_back(0);
  return chunk;
}

Seed RiffList(std::string_view type, const Seed& chunks) {
  Seed body = Text(type);
  Append(body, chunks);
  return RiffChunk("LIST", body);
}

// The headers of an MJPEG AVI as mencoder.exe writes the reduced video, with no frame data.
Seed MjpegAvi(std::uint32_t frames, bool extended) {
  Seed mainHeader(56, 0);
  // Offset 16 of the main header holds the total frame count; only its low byte is written.
  mainHeader[16] = static_cast<std::uint8_t>(frames);
  Seed streamHeader = Text("vidsMJPG");
  streamHeader.resize(56, 0);
  Seed format(40, 0);
  // The bitmap header's compression field, at offset 16, names MJPG.
  std::copy_n("MJPG", 4, format.begin() + 16);
  Seed headers = RiffChunk("avih", mainHeader);
  Append(headers, RiffList("strl", [&] {
           Seed stream = RiffChunk("strh", streamHeader);
           Append(stream, RiffChunk("strf", format));
           return stream;
         }()));
  if (extended) {
    Seed dmlh(248, 0);
    // The extended header's count is one more than the main header's, so that seed has the two
    // counts disagree.
    dmlh[0] = static_cast<std::uint8_t>(frames + 1);
    Append(headers, RiffList("odml", RiffChunk("dmlh", dmlh)));
  }
  // The layout the fuzz target checks: "RIFF" at 0, "AVI " at 8, "LIST" at 12, its size at 16 and
  // "hdrl" at 20.
  Seed body = Text("AVI ");
  Append(body, RiffList("hdrl", headers));
  Append(body, RiffList("movi", {}));
  return RiffChunk("RIFF", body);
}

// Each word ends in a zero byte: {"a", "bc"} gives a, 0, b, c, 0.
Seed Words(const std::vector<std::string>& words) {
  Seed seed;
  for (const std::string& word : words) {
    Append(seed, Text(word));
    seed.push_back(0);
  }
  return seed;
}

// A JPEG of a colour gradient, made with libjpeg as ffmpeg makes the frames: baseline, or
// progressive for the decoder's other path.
Seed Jpeg(int width, int height, bool progressive) {
  jpeg_compress_struct encoder;
  jpeg_error_mgr errors;
  encoder.err = jpeg_std_error(&errors);
  jpeg_create_compress(&encoder);
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output buffer and sets `bytes` and `size` once compression ends; the
  // buffer is released with std::free below.
  jpeg_mem_dest(&encoder, &bytes, &size);
  encoder.image_width = static_cast<JDIMENSION>(width);
  encoder.image_height = static_cast<JDIMENSION>(height);
  encoder.input_components = 3;
  encoder.in_color_space = JCS_RGB;
  jpeg_set_defaults(&encoder);
  jpeg_set_quality(&encoder, 90, TRUE);
  // Must follow jpeg_set_defaults, which sets the scans, and precede jpeg_start_compress.
  if (progressive) jpeg_simple_progression(&encoder);
  jpeg_start_compress(&encoder, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  while (encoder.next_scanline < encoder.image_height) {
    for (int x = 0; x < width; ++x) {
      // Red rises across the row, green down the picture, and blue repeats every 64 steps of x
      // plus row: with width 32, x 16 gives red 127.
      row[3 * x] = static_cast<unsigned char>(x * 255 / width);
      row[3 * x + 1] = static_cast<unsigned char>(encoder.next_scanline * 255 / encoder.image_height);
      row[3 * x + 2] = static_cast<unsigned char>((x + encoder.next_scanline) % 64 * 4);
    }
    unsigned char* rows[] = {row.data()};
    jpeg_write_scanlines(&encoder, rows, 1);
  }
  jpeg_finish_compress(&encoder);
  jpeg_destroy_compress(&encoder);
  Seed seed(bytes, bytes + size);
  std::free(bytes);
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the seeds folder; otherwise exit code 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SEEDS_DIR\n", argv[0]);
    return 2;
  }
  seedsDir = argv[1];
  const std::vector<Frame> frames = Frames();
  const Frame& frame = frames[0];
  const std::size_t pixels = static_cast<std::size_t>(frame.width) * frame.height;

  const Seed indexed = codec_testing::IndexedBitmap(frame);
  const Seed trueColor = codec_testing::TrueColorBitmap(frame);
  Write("palette_bitmap", "indexed", indexed);
  Write("palette_bitmap", "top-down-v5",
        codec_testing::BuildBitmap({.width = 3, .height = 2, .topDown = true, .infoSize = 124,
                                    .palette = {{1, 2, 3}, {4, 5, 6}}, .indices = {0, 1, 0, 1, 0, 1}}));
  Seed sized;
  // The true_color_bitmap target takes the width and height first, 4 bytes each: 16 gives 10 00 00
  // 00.
  AppendLe(sized, static_cast<std::uint32_t>(frame.width), 4);
  AppendLe(sized, static_cast<std::uint32_t>(frame.height), 4);
  Append(sized, trueColor);
  Write("true_color_bitmap", "true-color", sized);

  Seed pairs;
  // Per frame, the 256-colour record and then the 24-bit one, the pairs the frame_coder target
  // reads.
  for (const Frame& each : frames) {
    fuzzing::AppendRecord(pairs, codec_testing::IndexedBitmap(each));
    fuzzing::AppendRecord(pairs, codec_testing::TrueColorBitmap(each));
  }
  Write("frame_coder", "two-frames", pairs);
  Seed alone;
  // A lone 256-colour record stands for a 24-bit bitmap that did not open.
  fuzzing::AppendRecord(alone, indexed);
  Write("frame_coder", "no-true-color", alone);

  const std::vector<Seed> chunks = EncodeFrames(frames);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    // Flags 0 for the first chunk, with no picture before; 2, bit 1, for the later one, which is
    // decoded over a picture before. Then 3 bytes of pixel count, 192 as C0 00 00.
    Seed seed = {static_cast<std::uint8_t>(i == 0 ? 0 : 2)};
    AppendLe(seed, static_cast<std::uint32_t>(pixels), 3);
    Append(seed, chunks[i]);
    Write("frame_chunk", "chunk-" + std::to_string(i + 1), seed);
  }

  const Seed sound = Sound();
  Seed records;
  for (const Seed& chunk : chunks) Append(records, chunk);
  ContainerHeader header;
  header.Fill(static_cast<std::uint32_t>(chunks.size()), 8, static_cast<std::uint16_t>(frame.width),
              static_cast<std::uint16_t>(frame.height), static_cast<std::uint32_t>(ContainerHeader::kSize + records.size()));
  Seed file(header.Bytes(), header.Bytes() + ContainerHeader::kSize);
  Append(file, records);
  Append(file, sound);
  Write("mox_file", "complete", file);
  // Cleared, the header goes out with the records and no sound, an unfinished file.
  header.Clear();
  Seed unfinished(header.Bytes(), header.Bytes() + ContainerHeader::kSize);
  Append(unfinished, records);
  Write("mox_file", "unfinished", unfinished);
  Write("mpeg_audio", "tagged", sound);

  Write("progress_report", "both", Text("cur:12 Total:300"));
  Write("progress_report", "total", Text("Total:300"));
  Seed glued = Text("cur:150");
  // The first report is padded with zeros to kReportSize, so two receives sit back to back in one
  // seed.
  glued.resize(kReportSize, 0);
  Append(glued, Text("cur:-1 Total:70000"));
  Write("progress_report", "two-receives", glued);

  const std::string tools = "/opt/frameloom/Tools";
  // The source path holds a blank, so its argument needs quoting.
  const std::string source = "/films/holiday clip.mp4";
  const std::vector<std::pair<std::string, ToolCommand>> commands = {
      {"reduce", ReduceVideoCommand(tools, source)}, {"sound", ExtractSoundCommand(tools, source)},
      {"frames", DumpFramesCommand(tools, source)},  {"palette", PaletteBitmapCommand(tools, 1)},
      {"true-color", TrueColorBitmapCommand(tools, 1)}};
  for (const auto& [name, command] : commands) {
    // Only the reduce, sound and frames command lines become tool_arguments seeds.
    if (name != "reduce" && name != "sound" && name != "frames") continue;
    Write("tool_arguments", name, Words(command.arguments));
  }

  // Two frames each: once without and once with the OpenDML extended header.
  Write("avi_headers", "mjpeg", MjpegAvi(2, false));
  Write("avi_headers", "open-dml", MjpegAvi(2, true));
  Write("bitmap_tool", "baseline", Jpeg(32, 24, false));
  Write("bitmap_tool", "progressive", Jpeg(32, 24, true));
  return 0;
}
