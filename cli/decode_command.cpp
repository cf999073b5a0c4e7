#include "cli/decode_command.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <string>

#include "cli/exit_codes.h"
#include "cli/frame_images.h"
#include "cli/preview_video.h"
#include "cli/usage.h"
#include "container/mox_reader.h"

namespace fs = std::filesystem;

namespace {

struct DecodeArguments {
  std::string film;
  std::optional<std::string> frameFolder;
  std::optional<std::string> sheet;
  std::optional<std::string> preview;
};

Status Parse(const std::vector<std::string_view>& arguments, DecodeArguments& parsed) {
  std::vector<std::string_view> positional;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--sheet" || arguments[i] == "--preview") {
      std::optional<std::string>& output = arguments[i] == "--sheet" ? parsed.sheet : parsed.preview;
      if (i + 1 == arguments.size()) return Status::Failure(std::string(arguments[i]) + " needs a file");
      output = std::string(arguments[++i]);
    } else if (arguments[i].size() > 1 && arguments[i][0] == '-') {
      return Status::Failure("unknown option " + std::string(arguments[i]));
    } else {
      positional.push_back(arguments[i]);
    }
  }
  if (positional.empty() || positional.size() > 2) {
    return Status::Failure("decode needs one FILE.mox and at most one OUTDIR");
  }
  parsed.film = positional[0];
  if (positional.size() == 2) parsed.frameFolder = std::string(positional[1]);
  if (!parsed.frameFolder && !parsed.sheet && !parsed.preview) {
    return Status::Failure("decode needs an OUTDIR, --sheet or --preview");
  }
  return {};
}

std::string FramePath(const std::string& folder, std::size_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "%08zu.png", number);
  return (fs::path(folder) / name).string();
}

// Refuses before anything is written when an output would replace a file.
Status CheckOutputs(const DecodeArguments& arguments, std::size_t frameCount) {
  std::error_code error;
  for (const auto& single : {arguments.sheet, arguments.preview}) {
    if (single && fs::symlink_status(*single, error).type() != fs::file_type::not_found)
      return Status::Failure(*single + " exists already");
  }
  if (!arguments.frameFolder) return {};
  const fs::file_type folder = fs::status(*arguments.frameFolder, error).type();
  if (folder == fs::file_type::not_found) return {};
  if (folder != fs::file_type::directory) return Status::Failure(*arguments.frameFolder + " is not a folder");
  for (std::size_t number = 1; number <= frameCount; ++number) {
    const std::string frame = FramePath(*arguments.frameFolder, number);
    if (fs::symlink_status(frame, error).type() != fs::file_type::not_found) {
      return Status::Failure(frame + " exists already; decode writes its frames only where no such files are");
    }
  }
  return {};
}

int Fail(const std::string& problem) {
  std::fprintf(stderr, "frameloom-cli: %s\n", problem.c_str());
  return kExitFailed;
}

// What a decode has created so far; all of it is removed again unless the decode kept it, so that a
// failure at any point leaves nothing behind.
class CreatedFiles {
 public:
  ~CreatedFiles() {
    if (kept_) return;
    for (const std::string& file : files_) unlink(file.c_str());
    if (folder_) rmdir(folder_->c_str());
  }
  void AddFile(const std::string& file) { files_.push_back(file); }
  void AddFolder(const std::string& folder) { folder_ = folder; }
  void Keep() { kept_ = true; }

 private:
  std::vector<std::string> files_;
  std::optional<std::string> folder_;
  bool kept_ = false;
};

int Decode(const DecodeArguments& parsed) {
  // The first reading judges the whole file before anything is written or sized from its header: a
  // file that is not complete and consistent is refused, as inspect refuses it.
  const MoxInspection film = InspectMoxFile(parsed.film);
  if (!film.Complete()) return Fail(parsed.film + ": " + film.problem);
  if (film.width == 0 || film.height == 0)
    return Fail(parsed.film + ": the frames are " + std::to_string(film.width) + " x " + std::to_string(film.height) +
                " pixels, nothing to show");
  const std::size_t frameCount = film.records.size();
  if (const Status outputs = CheckOutputs(parsed, frameCount); !outputs.Ok()) return Fail(outputs.Reason());

  CreatedFiles created;
  std::error_code error;
  if (parsed.frameFolder) {
    if (fs::create_directories(*parsed.frameFolder, error)) {
      created.AddFolder(*parsed.frameFolder);
    } else if (error) {
      return Fail("can't create " + *parsed.frameFolder + ": " + error.message());
    }
  }
  ContactSheet sheet(frameCount, film.width, film.height);
  // Declared after `created`, so that an abandoned preview's ffmpeg has ended before its file goes.
  PreviewVideo preview;
  if (parsed.preview) {
    const PreviewVideo::Sound sound{parsed.film, film.soundOffset};
    const Status started = preview.Start(*parsed.preview, film.width, film.height, film.framesPerSecond,
                                         film.sound.frames > 0 ? &sound : nullptr);
    if (!started.Ok()) return Fail(started.Reason());
    created.AddFile(*parsed.preview);
  }

  Status failure;
  std::size_t decoded = 0;
  std::size_t written = 0;
  InspectMoxFile(parsed.film, [&](std::size_t number, const Picture& picture) {
    if (!failure.Ok()) return;
    ++decoded;
    const RgbImage frame = ToRgbImage(picture, film.width, film.height);
    if (parsed.frameFolder) {
      const std::string path = FramePath(*parsed.frameFolder, number);
      failure = WriteNewPng(path, frame);
      if (failure.Ok()) {
        created.AddFile(path);
        ++written;
      }
    }
    if (failure.Ok() && parsed.sheet) sheet.Add(number, frame);
    if (failure.Ok() && parsed.preview) failure = preview.Add(number, frame);
  });
  // The file may have changed since the first reading.
  if (failure.Ok() && decoded != frameCount) failure = Status::Failure(parsed.film + " changed while it was read");
  if (!failure.Ok()) return Fail(failure.Reason());

  if (parsed.sheet) {
    if (const Status sheetWritten = WriteNewPng(*parsed.sheet, sheet.Render()); !sheetWritten.Ok()) {
      return Fail(sheetWritten.Reason());
    }
    created.AddFile(*parsed.sheet);
  }
  if (parsed.preview) {
    if (const Status finished = preview.Finish(frameCount); !finished.Ok()) return Fail(finished.Reason());
  }
  created.Keep();
  if (parsed.frameFolder) std::printf("%zu frames written to %s\n", written, parsed.frameFolder->c_str());
  if (parsed.sheet) std::printf("contact sheet of %zu frames written to %s\n", sheet.Added(), parsed.sheet->c_str());
  if (parsed.preview) std::printf("preview written to %s\n", parsed.preview->c_str());
  return kExitComplete;
}

}  // namespace

int RunDecode(const std::vector<std::string_view>& arguments) {
  DecodeArguments parsed;
  if (const Status parse = Parse(arguments, parsed); !parse.Ok()) return UsageError(parse.Reason());
  try {
    return Decode(parsed);
  } catch (const std::bad_alloc&) {
    // Whatever was made has been removed on the way out.
    return Fail("not enough memory to decode " + parsed.film);
  }
}
