#include "cli/decode_command.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/close_signals.h"
#include "cli/exit_codes.h"
#include "cli/frame_images.h"
#include "cli/pending_output.h"
#include "cli/preview_video.h"
#include "cli/usage.h"
#include "cli/user_texts.h"
#include "container/mox_reader.h"
#include "texts/reader_text.h"

namespace fs = std::filesystem;

namespace {

struct DecodeArguments {
  std::string film;
  std::optional<std::string> frameFolder;
  std::optional<std::string> sheet;
  std::optional<std::string> preview;
};

constexpr CommandOption kDecodeOptions[] = {{"--sheet", "a file"}, {"--preview", "a file"}};

CliStatus Parse(const CommandArguments& command, DecodeArguments& parsed) {
  const std::vector<std::string>& positional = command.Operands();
  if (positional.empty() || positional.size() > 2) {
    return CliStatus::Failure("decode needs one FILE.mox and at most one OUTDIR");
  }
  parsed.film = positional[0];
  if (positional.size() == 2) parsed.frameFolder = positional[1];
  parsed.sheet = command.Value("--sheet");
  parsed.preview = command.Value("--preview");
  if (!parsed.frameFolder && !parsed.sheet && !parsed.preview) {
    return CliStatus::Failure("decode needs an OUTDIR, --sheet or --preview");
  }
  return {};
}

std::string FrameName(std::size_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "%08zu.png", number);
  return name;
}

// Whether `name` is one that FrameName gives.
bool IsFrameName(std::string_view name) {
  constexpr std::string_view kType = ".png";
  return name.size() == 8 + kType.size() && name.ends_with(kType) &&
         std::all_of(name.begin(), name.end() - kType.size(), [](char c) { return c >= '0' && c <= '9'; });
}

// Where an output lands, however its name is spelt: its folder's real path and its name, past any
// symbolic link at that name.
fs::path Landing(const std::string& output) {
  constexpr int kMostLinks = 40;  // as the kernel follows
  std::error_code error;
  fs::path path = fs::absolute(output, error);
  if (!path.has_filename()) path = path.parent_path();
  for (int links = 0; links < kMostLinks && fs::is_symlink(fs::symlink_status(path, error)); ++links) {
    path = path.parent_path() / fs::read_symlink(path, error);
  }
  const fs::path real = fs::weakly_canonical(path, error);
  return error ? path.lexically_normal() : real;
}

// Refuses two outputs that would be one file, by whatever names: the second would fail on the first,
// after all the work.
CliStatus CheckDistinctOutputs(const DecodeArguments& arguments) {
  std::vector<std::pair<std::string, fs::path>> outputs;  // as the user named each, where it lands
  if (arguments.sheet) outputs.emplace_back("--sheet " + *arguments.sheet, Landing(*arguments.sheet));
  if (arguments.preview) outputs.emplace_back("--preview " + *arguments.preview, Landing(*arguments.preview));
  if (arguments.frameFolder) {
    const fs::path folder = Landing(*arguments.frameFolder);
    for (const auto& [named, landing] : outputs) {
      if (landing.parent_path() == folder && IsFrameName(landing.filename().string())) {
        return CliStatus::Failure(named + " is among the frames' names in OUTDIR " + *arguments.frameFolder);
      }
    }
    outputs.emplace_back("OUTDIR " + *arguments.frameFolder, folder);
  }
  std::error_code error;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      if (outputs[i].second == outputs[j].second || fs::equivalent(outputs[i].second, outputs[j].second, error)) {
        return CliStatus::Failure(outputs[i].first + " and " + outputs[j].first + " name the same file");
      }
    }
  }
  return {};
}

// Refuses before anything is written when an output would replace a file.
CliStatus CheckOutputs(const DecodeArguments& arguments, std::size_t frameCount) {
  std::error_code error;
  for (const auto& single : {arguments.sheet, arguments.preview}) {
    if (single && fs::symlink_status(*single, error).type() != fs::file_type::not_found)
      return CliStatus::Failure(*single + " exists already");
  }
  if (!arguments.frameFolder) return {};
  const fs::file_type folder = fs::status(*arguments.frameFolder, error).type();
  if (folder == fs::file_type::not_found) return {};
  if (folder != fs::file_type::directory) return CliStatus::Failure(*arguments.frameFolder + " is not a folder");
  for (std::size_t number = 1; number <= frameCount; ++number) {
    const std::string frame = (fs::path(*arguments.frameFolder) / FrameName(number)).string();
    if (fs::symlink_status(frame, error).type() != fs::file_type::not_found) {
      return CliStatus::Failure(frame + " exists already; decode writes its frames only where no such files are");
    }
  }
  return {};
}

int Fail(const std::string& problem) {
  std::fprintf(stderr, "frameloom-cli: %s\n", problem.c_str());
  return kExitFailed;
}

// A decode killed outright left its outputs under names of their own: what is sure to be such a
// leftover of these outputs goes, and the rest under such a name is told.
void ClearLeftovers(const DecodeArguments& parsed) {
  std::vector<Leftovers> found;
  if (parsed.frameFolder) found.push_back(PendingFolder::ClearLeftovers(*parsed.frameFolder, IsFrameName));
  for (const auto& single : {parsed.sheet, parsed.preview}) {
    if (single) found.push_back(PendingFile::ClearLeftovers(*single));
  }
  std::string cleared;
  for (const Leftovers& leftovers : found) {
    for (const std::string& path : leftovers.cleared) cleared += (cleared.empty() ? "" : ", ") + path;
    for (const auto& [path, why] : leftovers.leftAlone) {
      std::fprintf(stderr, "frameloom-cli: %s is named as an interrupted decode's leftover, but %s; left alone\n",
                   path.c_str(), why.c_str());
    }
  }
  if (!cleared.empty()) std::fprintf(stderr, "frameloom-cli: cleared what an interrupted decode left: %s\n", cleared.c_str());
}

// `closeSignal` is set, from another thread, by a signal that cancels the decode.
int Decode(const DecodeArguments& parsed, const std::atomic<int>& closeSignal) {
  // The first reading judges the whole file before anything is written or sized from its header: a
  // file that is not complete and consistent is refused, as inspect refuses it.
  const MoxInspection film = InspectMoxFile(parsed.film);
  if (!film.Complete()) return Fail(parsed.film + ": " + FindingText(film.problem, UserCatalogue()));
  if (film.width == 0 || film.height == 0)
    return Fail(parsed.film + ": the frames are " + std::to_string(film.width) + " x " + std::to_string(film.height) +
                " pixels, nothing to show");
  const std::size_t frameCount = film.records.size();
  if (const CliStatus outputs = CheckOutputs(parsed, frameCount); !outputs.Ok()) return Fail(outputs.Reason());

  ClearLeftovers(parsed);

  // Each output is written under a name of its own and put in place once all of them are complete;
  // whatever ends the decode before all of them are in place removes them all.
  std::optional<PendingFolder> frames;
  if (parsed.frameFolder) {
    frames.emplace(*parsed.frameFolder);
    if (const CliStatus created = frames->Create(); !created.Ok()) return Fail(created.Reason());
  }
  std::optional<PendingFile> sheetFile;
  if (parsed.sheet) sheetFile.emplace(*parsed.sheet);
  std::optional<PendingFile> previewFile;
  if (parsed.preview) previewFile.emplace(*parsed.preview);
  std::vector<PendingFile*> files;
  for (std::optional<PendingFile>* file : {&sheetFile, &previewFile}) {
    if (*file) files.push_back(&**file);
  }
  for (PendingFile* file : files) {
    if (const CliStatus created = file->Create(); !created.Ok()) return Fail(created.Reason());
  }
  ContactSheet sheet(frameCount, film.width, film.height);
  // Declared after the files, so that an abandoned preview's ffmpeg has ended before its file goes.
  PreviewVideo preview;
  if (previewFile) {
    const PreviewVideo::Sound sound{parsed.film, film.soundOffset};
    const CliStatus started = preview.Start(previewFile->path(), film.width, film.height, film.framesPerSecond,
                                         film.sound.frames > 0 ? &sound : nullptr);
    if (!started.Ok()) return Fail(started.Reason());
  }

  CliStatus failure;
  std::size_t decoded = 0;
  InspectMoxFile(parsed.film, [&](std::size_t number, const Picture& picture) {
    if (!failure.Ok() || closeSignal.load() != 0) return;
    ++decoded;
    const RgbImage frame = ToRgbImage(picture, film.width, film.height);
    if (frames) {
      failure = WriteNewPng((fs::path(frames->path()) / FrameName(number)).string(), frame);
      if (failure.Ok()) frames->Add(FrameName(number));
    }
    if (failure.Ok() && parsed.sheet) sheet.Add(number, frame);
    if (failure.Ok() && parsed.preview) failure = preview.Add(number, frame);
  });
  if (closeSignal.load() != 0) return kExitSignalBase + closeSignal.load();
  // The file may have changed since the first reading.
  if (failure.Ok() && decoded != frameCount) failure = CliStatus::Failure(parsed.film + " changed while it was read");
  if (!failure.Ok()) return Fail(failure.Reason());

  if (sheetFile) {
    const CliStatus written = WritePng(sheetFile->descriptor(), sheetFile->path(), sheet.Render());
    if (!written.Ok()) return Fail(written.Reason());
  }
  if (previewFile) {
    if (const CliStatus finished = preview.Finish(frameCount); !finished.Ok()) return Fail(finished.Reason());
  }
  if (closeSignal.load() != 0) return kExitSignalBase + closeSignal.load();
  if (frames) {
    if (const CliStatus put = frames->PutInPlace(); !put.Ok()) return Fail(put.Reason());
  }
  for (PendingFile* file : files) {
    if (const CliStatus put = file->PutInPlace(); !put.Ok()) return Fail(put.Reason());
  }
  if (frames) frames->Keep();
  for (PendingFile* file : files) file->Keep();
  if (parsed.frameFolder) std::printf("%zu frames written to %s\n", decoded, parsed.frameFolder->c_str());
  if (parsed.sheet) std::printf("contact sheet of %zu frames written to %s\n", sheet.Added(), parsed.sheet->c_str());
  if (parsed.preview) std::printf("preview written to %s\n", parsed.preview->c_str());
  return kExitComplete;
}

}  // namespace

int RunDecode(const std::vector<std::string_view>& arguments) {
  CommandArguments command;
  if (const std::optional<int> ended = ParseCommand("decode", kDecodeOptions, arguments, command)) return *ended;
  DecodeArguments parsed;
  if (const CliStatus parse = Parse(command, parsed); !parse.Ok()) return UsageError(parse.Reason());
  if (const CliStatus distinct = CheckDistinctOutputs(parsed); !distinct.Ok()) return UsageError(distinct.Reason());
  std::atomic<int> closeSignal{0};
  const CloseSignals signals([&closeSignal](int signal) {
    int none = 0;
    closeSignal.compare_exchange_strong(none, signal);
  });
  try {
    return Decode(parsed, closeSignal);
  } catch (const std::bad_alloc&) {
    // Whatever was made has been removed on the way out.
    return Fail("not enough memory to decode " + parsed.film);
  }
}
