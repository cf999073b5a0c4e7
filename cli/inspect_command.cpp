/*
 * Implements the inspect command, which reads one .mox file through InspectMoxFile and prints what
 * was found. The output is either an aligned text report with findings in the user's language or,
 * with --json, a JSON document with findings in English. Both printers stop after the file size
 * when no header could be read, and they show the sound only when the magic is present. The exit
 * code tells whether the inspection found the file complete.
 */
#include "cli/inspect_command.h"

#include <cstdio>
#include <optional>
#include <string>

#include "cli/exit_codes.h"
#include "cli/usage.h"
#include "cli/user_texts.h"
#include "container/mox_reader.h"
#include "texts/reader_text.h"

namespace {

const char* LayerName(int layer) { return layer == 1 ? "I" : layer == 2 ? "II" : "III"; }

// Rates are divided by 1000 with truncation: a lowest of 128000 and a highest of 320000 give
// "128-320 kbit/s (variable)", while equal rates give "128 kbit/s".
std::string BitRateText(const MpegAudioSummary& sound) {
  const std::string lowest = std::to_string(sound.lowestBitRate / 1000);
  if (sound.lowestBitRate == sound.highestBitRate) return lowest + " kbit/s";
  return lowest + "-" + std::to_string(sound.highestBitRate / 1000) + " kbit/s (variable)";
}

// Without a header there is nothing more to read, so the report holds only the file line and the
// verdict on the problem that stopped the reading.
void PrintText(const std::string& path, const MoxInspection& file) {
  std::printf("file        %s, %llu bytes\n", path.c_str(), static_cast<unsigned long long>(file.fileSize));
  if (!file.hasHeader) {
    std::printf("verdict     NOT SOUND: %s\n", FindingText(file.problem, UserCatalogue()).c_str());
    return;
  }
  std::printf("header      magic %s, %u frames, %u frames/s, %u x %u, audioOffset %u\n",
              file.hasMagic ? "XRF" : "missing (unfinished)", file.frameCount, file.framesPerSecond, file.width,
              file.height, file.audioOffset);
  // "good" only when the stored checksum equals the sum computed over the header bytes; a mismatch
  // is shown but does not end the report.
  std::printf("checksum    %u; bytes 0 to 16 add up to %u: %s\n", file.checksum, file.headerSum,
              file.checksum == file.headerSum ? "good" : "BAD");
  std::printf("records     %zu, from offset 54\n", file.records.size());
  // The column heading appears only when there are records, and its field widths match the row
  // format below so the columns line up.
  if (!file.records.empty()) {
    std::printf("%10s %10s %7s %10s %6s %6s %6s %7s\n", "frame", "offset", "length", "standalone", "codes", "skip",
                "fill", "literal");
  }
  for (std::size_t i = 0; i < file.records.size(); ++i) {
    const FrameRecordInfo& record = file.records[i];
    std::printf("%10zu %10llu %7zu %10d %6zu %6zu %6zu %7zu\n", i + 1, static_cast<unsigned long long>(record.offset),
                record.length, record.standalone, record.codes, record.skipPixels, record.fillPixels,
                record.literalPixels);
    // A record's finding goes on its own line, with a caret in the frame column pointing at the
    // row above.
    if (record.problem.code != MoxProblem::kNone) {
      std::printf("%10s %s\n", "^", FindingText(record.problem, UserCatalogue()).c_str());
    }
  }
  if (file.hasMagic) {
    std::printf("sound       offset %llu, %llu bytes", static_cast<unsigned long long>(file.soundOffset),
                static_cast<unsigned long long>(file.soundLength));
    if (file.sound.first) {
      const MpegAudioFrameHeader& first = *file.sound.first;
      std::printf(": %llu frames of %s layer %s, %s, %s, %u Hz, %.3f s\n",
                  static_cast<unsigned long long>(file.sound.frames), MpegVersionName(first.version),
                  LayerName(first.layer), BitRateText(file.sound).c_str(), ChannelModeName(first.mode),
                  first.sampleRate, file.sound.seconds);
    } else {
      // With no MPEG header found, a zero length reads as a silent film; otherwise the line just
      // ends after the offset and length.
      std::printf(file.soundLength == 0 ? ": none, the film is silent\n" : "\n");
    }
    std::printf("duration    pictures %.3f s (%u frames / %u)", file.PicturesSeconds(), file.frameCount,
                file.framesPerSecond);
    // The gap is printed without its sign: sound 10.5 s against pictures 10.0 s gives "0.500 s
    // longer", and the reverse gives "shorter". An exact match reads "0.000 s longer".
    if (file.sound.frames > 0) {
      const double difference = file.sound.seconds - file.PicturesSeconds();
      std::printf(", sound %.3f s: the sound is %.3f s %s\n", file.sound.seconds,
                  difference < 0 ? -difference : difference, difference < 0 ? "shorter" : "longer");
    } else {
      std::printf("\n");
    }
  }
  if (file.Complete()) {
    std::printf("verdict     complete and consistent\n");
  } else {
    std::printf("verdict     NOT SOUND: %s\n", FindingText(file.problem, UserCatalogue()).c_str());
  }
}

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      quoted += escaped;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

// An empty finding text is written as JSON null instead of an empty string.
std::string JsonOrNull(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

// For programs to read: the findings in the English of the source, whatever the locale.
void PrintJson(const MoxInspection& file) {
  const EnglishCatalogue english;
  std::printf("{\n  \"complete\": %s,\n  \"problem\": %s,\n  \"fileSize\": %llu,\n", file.Complete() ? "true" : "false",
              JsonOrNull(FindingText(file.problem, english)).c_str(), static_cast<unsigned long long>(file.fileSize));
  // Even without a header, the document keeps the same keys as a full one, with null, an empty
  // list or zero, so a reader can rely on them.
  if (!file.hasHeader) {
    std::printf("  \"header\": null,\n  \"records\": [],\n  \"sound\": null,\n  \"picturesSeconds\": 0\n}\n");
    return;
  }
  std::printf(
      "  \"header\": {\"magic\": %s, \"frameCount\": %u, \"framesPerSecond\": %u, \"width\": %u, \"height\": %u, "
      "\"audioOffset\": %u, \"checksum\": %u, \"headerSum\": %u},\n",
      file.hasMagic ? "true" : "false", file.frameCount, file.framesPerSecond, file.width, file.height,
      file.audioOffset, file.checksum, file.headerSum);
  std::printf("  \"records\": [");
  // A comma goes before each record except the first, so the list never ends in a trailing comma.
  for (std::size_t i = 0; i < file.records.size(); ++i) {
    const FrameRecordInfo& record = file.records[i];
    std::printf(
        "%s\n    {\"frame\": %zu, \"offset\": %llu, \"length\": %zu, \"standalone\": %d, \"codes\": %zu, "
        "\"skip\": %zu, \"fill\": %zu, \"literal\": %zu, \"problem\": %s}",
        i == 0 ? "" : ",", i + 1, static_cast<unsigned long long>(record.offset), record.length, record.standalone,
        record.codes, record.skipPixels, record.fillPixels, record.literalPixels,
        JsonOrNull(FindingText(record.problem, english)).c_str());
  }
  // A non-empty list closes on its own indented line; an empty one closes as "[]".
  std::printf("%s],\n", file.records.empty() ? "" : "\n  ");
  if (!file.hasMagic) {
    std::printf("  \"sound\": null,\n");
  } else {
    // Without a first MPEG header, version, layer, mode and sample rate are written as null, while
    // the counts and rates are still written.
    const auto& first = file.sound.first;
    std::printf(
        "  \"sound\": {\"offset\": %llu, \"length\": %llu, \"frames\": %llu, \"version\": %s, \"layer\": %s, "
        "\"lowestBitRate\": %u, \"highestBitRate\": %u, \"mode\": %s, \"sampleRate\": %s, \"seconds\": %.6f, "
        "\"problem\": %s},\n",
        static_cast<unsigned long long>(file.soundOffset), static_cast<unsigned long long>(file.soundLength),
        static_cast<unsigned long long>(file.sound.frames),
        first ? JsonString(MpegVersionName(first->version)).c_str() : "null",
        first ? std::to_string(first->layer).c_str() : "null", file.sound.lowestBitRate, file.sound.highestBitRate,
        first ? JsonString(ChannelModeName(first->mode)).c_str() : "null",
        first ? std::to_string(first->sampleRate).c_str() : "null", file.sound.seconds,
        JsonOrNull(FindingText(file.sound.problem, english)).c_str());
  }
  std::printf("  \"picturesSeconds\": %.6f\n}\n", file.PicturesSeconds());
}

}  // namespace

int RunInspect(const std::vector<std::string_view>& arguments) {
  constexpr CommandOption kInspectOptions[] = {{"--json", ""}};
  CommandArguments parsed;
  // When ParseCommand returns a value, the command ends at once with that exit code; otherwise
  // `parsed` holds the options and operands.
  if (const std::optional<int> ended = ParseCommand("inspect", kInspectOptions, arguments, parsed)) return *ended;
  if (parsed.Operands().size() != 1) return UsageError("inspect needs one FILE.mox");
  const std::string& path = parsed.Operands()[0];
  const MoxInspection file = InspectMoxFile(path);
  if (parsed.Has("--json")) {
    PrintJson(file);
  } else {
    PrintText(path, file);
  }
  // The exit code follows Complete() in both output forms, so a script can test the result without
  // reading the JSON.
  return file.Complete() ? kExitComplete : kExitFailed;
}
