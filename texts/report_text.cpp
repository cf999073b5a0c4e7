/*
 * Puts the engine's reports, stages and console lines into words. ReportText switches on a
 * report's code and fills a catalogue message, marked with N_, with the report's fields through
 * Fill. It draws on ErrorText for errno values, ToolReason and StageWork for a tool's outcome,
 * BitmapFaultText for refused bitmaps and the FindingText overloads for the readers' findings.
 * Reports that stand for several at once (kThingsInTheWay, kBatchSourceUnsupported) call
 * ReportText again for each part. StageText and ConsoleLineText return fixed texts that never pass
 * through the catalogue.
 */
#include "texts/report_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string_view>

#include "job/file_types.h"
#include "job/tool_commands.h"
#include "texts/reader_text.h"

namespace {

// The separator goes before every item added once `joined` holds text, so an empty vector gives
// "". The check is on the text so far, not the position: {"", "a"} with ", " gives "a", not ", a".
std::string Join(const std::vector<std::string>& items, std::string_view separator) {
  std::string joined;
  for (const std::string& item : items) joined += (joined.empty() ? "" : std::string(separator)) + item;
  return joined;
}

std::string Number(std::uint64_t value) { return std::to_string(value); }

// A size in decimal megabytes, or gigabytes with one decimal from 1 GB on, as file managers show
// them; rounded up or down as `up` says, so that a need never reads as less than it is, nor the
// space free as more.
std::string SizeText(std::uint64_t bytes, bool up) {
  // Both branches round through this lambda, so a size at an exact unit boundary reads the same
  // either way, and only fractions move.
  const auto rounded = [&](double units) { return up ? std::ceil(units) : std::floor(units); };
  char text[32];
  // From 10^9 bytes on, the size is shown as tenths of a GB: it is divided by 10^8, rounded to a
  // whole number, then divided by 10. For example, 1,234,567,890 bytes is 12.35 tenths, which
  // reads "1.3 GB" rounded up and "1.2 GB" rounded down.
  if (bytes >= 1'000'000'000) {
    std::snprintf(text, sizeof text, "%.1f GB", rounded(static_cast<double>(bytes) / 1e8) / 10);
  } else {
    // Below 1 GB the size is whole MB. For example, 999,999,999 bytes is 999.999999 MB, which
    // reads "1000 MB" rounded up and "999 MB" rounded down. So a need just under a gigabyte can
    // read as 1000 MB, never as 1.0 GB.
    std::snprintf(text, sizeof text, "%.0f MB", rounded(static_cast<double>(bytes) / 1e6));
  }
  return text;
}

// Gives empty text for kNone, so a caller that inserts the result into a message gets nothing in
// place of the fault.
std::string BitmapFaultText(BitmapFault fault, const Catalogue& catalogue) {
  switch (fault) {
    case BitmapFault::kNone: return {};
    case BitmapFault::kNotABitmap: return Fill(catalogue, N_("not a bitmap file"));
    case BitmapFault::kTruncated: return Fill(catalogue, N_("the bitmap file is cut short"));
    case BitmapFault::kUnsupportedHeader: return Fill(catalogue, N_("the bitmap's type of header is not supported"));
    case BitmapFault::kCompressed: return Fill(catalogue, N_("bitmaps of this type are not supported yet (compressed bitmaps)"));
    case BitmapFault::kWrongBitCount: return Fill(catalogue, N_("the bitmap's colour depth is wrong"));
    case BitmapFault::kNegativeWidth: return Fill(catalogue, N_("the bitmap's width is negative"));
    // kTooLarge and kTooLargeForChunk fall through to one text, so the user is not told which
    // limit the bitmap passed.
    case BitmapFault::kTooLarge:
    case BitmapFault::kTooLargeForChunk: return Fill(catalogue, N_("the bitmap is too large for a frame"));
    case BitmapFault::kSizeMismatch: return Fill(catalogue, N_("the 24-bit and the 256-colour bitmaps differ in size"));
    case BitmapFault::kOutOfMemory: return Fill(catalogue, N_("not enough memory"));
  }
  // Reached only for a value outside the listed enumerators, which then gives empty text.
  return {};
}

// A tool's own reason where it left one, else how it ended.
std::string ToolReason(const Report& report, const Catalogue& catalogue) {
  // A non-empty reason wins even when the exit status would also say something, so the status is
  // told only when the tool left no text of its own.
  if (!report.reason.empty()) return report.reason;
  // The shell's convention, which the platform's wait follows: above 128 a signal ended it.
  return report.exitStatus > 128 ? Fill(catalogue, N_("the tool was ended by signal {signal}"),
                                        {{"signal", std::to_string(report.exitStatus - 128)}})
                                 : Fill(catalogue, N_("the tool's exit status is {status}"),
                                        {{"status", std::to_string(report.exitStatus)}});
}

// What each stage's tool was to do, as its failure names it.
std::string StageWork(Stage stage, const Catalogue& catalogue) {
  // The default covers every stage except the two named here. So kDumpFrames, and any other stage
  // a report carries, reads as a failure to dump the frame images.
  switch (stage) {
    case Stage::kReduceVideo: return Fill(catalogue, N_("Can't reduce the video"));
    case Stage::kExtractSound: return Fill(catalogue, N_("Can't extract the sound"));
    default: return Fill(catalogue, N_("Can't dump the frame images"));
  }
}

// Where each stage writes: the reduced video and the sound beside the source, the frames in "temp".
std::string StageWritesTo(Stage stage, const Catalogue& catalogue) {
  // Only kDumpFrames writes in the work folder; every other stage, including one that is not a
  // tool's, is told as writing beside the source.
  return stage == Stage::kDumpFrames ? Fill(catalogue, N_("in the work folder")) : Fill(catalogue, N_("beside the source"));
}

}  // namespace

// Maps the errno values a file operation commonly fails with to catalogue texts. Any other value
// falls back to strerror, whose text comes from the C library and not from the catalogue, so it
// may not be in the catalogue's language.
std::string ErrorText(int error, const Catalogue& catalogue) {
  switch (error) {
    case ENOENT: return Fill(catalogue, N_("no such file or folder"));
    case EACCES: return Fill(catalogue, N_("permission denied"));
    case EPERM: return Fill(catalogue, N_("not allowed"));
    case EROFS: return Fill(catalogue, N_("the file system is read-only"));
    case EISDIR: return Fill(catalogue, N_("that is a folder"));
    case ENOTDIR: return Fill(catalogue, N_("a part of the path is not a folder"));
    case ENOSPC: return Fill(catalogue, N_("no space left on the disk"));
    case EDQUOT: return Fill(catalogue, N_("the disk quota is exceeded"));
    case ENAMETOOLONG: return Fill(catalogue, N_("the file name is too long"));
    case ELOOP: return Fill(catalogue, N_("too many symbolic links"));
    case EIO: return Fill(catalogue, N_("reading or writing failed"));
    // EMFILE (this process's limit) and ENFILE (the system's limit) fall through to one text.
    case EMFILE:
    case ENFILE: return Fill(catalogue, N_("too many open files"));
    default: return std::strerror(error);
  }
}

// Returns the message for r.code, filling in only the fields that code uses. A code outside the
// switch gives an empty string.
std::string ReportText(const Report& r, const Catalogue& c) {
  // A nonzero errno in r.error takes precedence over the free text in r.reason. Only the cases
  // that insert {reason} use this value; the tool cases below use ToolReason instead.
  const std::string reason = r.error != 0 ? ErrorText(r.error, c) : r.reason;
  switch (r.code) {
    case ReportCode::kSourceNameWithoutDot:
      return Fill(c, N_("The source file's format is wrong; give the name of the file to convert, for example XXX.avi\n"));
    case ReportCode::kSourceMissing:
      return Fill(c, N_("The source file does not exist; give the name of the file to convert, for example XXX.avi\n"));
    case ReportCode::kSourceUnreadable:
      return Fill(c, N_("The source file is there, but it can't be read: {path} ({reason})\n"), {{"path", r.path}, {"reason", reason}});
    case ReportCode::kSourceNotAFile:
      return Fill(c, N_("The source is not a regular file (perhaps a pipe, a device or a socket) and can't be converted: {path}\n"),
                  {{"path", r.path}});
    case ReportCode::kPathTooLong:
      return Fill(c, N_("The path is too long (at most {limit} bytes): {path}\n"), {{"limit", Number(r.limit)}, {"path", r.path}});
    case ReportCode::kNameTooLong:
      return Fill(c,
                  N_("A file name is too long: the file {name} that the conversion makes in {folder} has {length} bytes, "
                     "and the file system there takes at most {limit}; give the source or the target a shorter name\n"),
                  {{"folder", r.path}, {"name", r.name}, {"length", Number(r.name.size())}, {"limit", Number(r.limit)}});
    case ReportCode::kUnsupportedSource:
      return Fill(c, N_("{type} is not a supported file type; choose a single file of a supported type\n"),
                  {{"type", FileTypeSuffix(r.path)}});
    case ReportCode::kUnsupportedTarget:
      return Fill(c, N_("The type of the file to save is wrong: it can only be mox; please don't change the file type. "
                        "Give the name to save again\n"));
    case ReportCode::kBatchSourceUnsupported:
      // Reuses the kUnsupportedSource message by recursing with a report that carries only the
      // code and the path. The batch form then differs only by the "path: " prefix that says which
      // of several sources it was.
      return r.path + ": " + ReportText({.code = ReportCode::kUnsupportedSource, .path = r.path}, c);
    case ReportCode::kSourcesShareTarget:
      // A missing name becomes empty text rather than an out-of-range index, so a report with
      // fewer than two names still prints.
      return Fill(c, N_("{first} and {second} would both become {target}\n"),
                  {{"first", r.names.size() > 0 ? r.names[0] : ""},
                   {"second", r.names.size() > 1 ? r.names[1] : ""},
                   {"target", r.path}});
    case ReportCode::kConversionRunning:
      return Fill(c, N_("A conversion is already running (the progress port 127.0.0.1:5000 is taken); wait for it to end, then start again\n"));
    case ReportCode::kThreadNotStarted:
      return Fill(c, N_("The conversion could not start; please try again\n"));
    case ReportCode::kOutOfMemory:
      return Fill(c, N_("Not enough memory: the conversion stopped\n"));
    case ReportCode::kListenerFailed:
      return Fill(c, N_("The tools' progress reports can no longer be received (the progress port failed): the conversion stopped; please try again\n"));
    case ReportCode::kWorkFolderUnreadable:
      return Fill(c, N_("The work folder {path} can't be used: {reason}\n"), {{"path", r.path}, {"reason", reason}});
    case ReportCode::kWorkFolderBusy:
      return Fill(c, N_("Another conversion is using the folder {path}; wait for it to end, then start again\n"), {{"path", r.path}});
    case ReportCode::kIntermediateTaken:
      return Fill(c, N_("A file already has a name the conversion uses beside the source: {path}\nMove it away or rename it, then start again\n"),
                  {{"path", r.path}});
    case ReportCode::kIntermediateNotCreated:
      return Fill(c,
                  N_("Can't create the intermediate file {path} ({reason})\nThe conversion writes intermediate files beside the "
                     "source; when the source is somewhere read-only, copy it to a folder that can be written first\n"),
                  {{"path", r.path}, {"reason", reason}});
    case ReportCode::kRecordNotWritten:
      return Fill(c, N_("Can't write the conversion's record {path}: {reason}\n"), {{"path", r.path}, {"reason", reason}});
    case ReportCode::kRecordInTheWay:
      return Fill(c, N_("The conversion keeps its record in the work folder as {path}, but something other than a file is there; "
                        "move it away, then start again\n"),
                  {{"path", r.path}});
    case ReportCode::kTempNotAFolder:
      return Fill(c, N_("The conversion puts its frame files in {path}, but a file of that name is there; move it away or rename it, then start again\n"),
                  {{"path", r.path}});
    case ReportCode::kTempNotCreated:
      return Fill(c, N_("Can't make the folder for the frame files {path}: {reason}\n"), {{"path", r.path}, {"reason", reason}});
    case ReportCode::kTempReplaced:
      return Fill(c, N_("The folder for the frame files {path} was replaced by something else during the conversion: the "
                        "conversion stopped and left the files there alone\n"),
                  {{"path", r.path}});
    case ReportCode::kFrameFilesInTheWay: {
      constexpr std::size_t kNamed = 5;
      // Lists at most the first five names. With seven names, the text is the first five, joined
      // by ", ", followed by " and others, 7 files in all". The count is always the full size of
      // r.names.
      std::string names = Join({r.names.begin(), r.names.begin() + std::min(r.names.size(), kNamed)}, ", ");
      if (r.names.size() > kNamed) names += Fill(c, N_(" and others, {count} files in all"), {{"count", Number(r.names.size())}});
      return Fill(c, N_("The folder {path} holds files with frame files' names that this conversion did not make: {names}\n"
                        "The conversion would write over them; move them away first, then start again\n"),
                  {{"path", r.path}, {"names", names}});
    }
    case ReportCode::kTargetNotCreated:
      // Creating a file fails with ENOENT only when its folder is missing.
      return Fill(c, N_("Can't create the outputfile\nCan't create the target file {path} ({reason})\n"),
                  {{"path", r.path}, {"reason", r.error == ENOENT ? Fill(c, N_("the target's folder does not exist")) : reason}});
    case ReportCode::kDiskSpaceLacking:
      // The need is rounded up and the free space down, as SizeText's `up` argument says. Several
      // folders are joined with the catalogue's " and ", so that joining word is translated too.
      return Fill(c, N_("Not enough disk space: converting this video takes about {needed} in {folders} for a while, but only "
                        "{available} is free there; make room first, then start again\n"),
                  {{"needed", SizeText(r.needed, true)},
                   {"folders", Join(r.names, c.Translate(N_(" and ")))},
                   {"available", SizeText(r.available, false)}});
    case ReportCode::kThingsInTheWay: {
      std::string text;
      // Each part is turned into text by this same function, and the parts are concatenated in
      // their order. An empty r.parts gives an empty string.
      for (const Report& part : r.parts) text += ReportText(part, c);
      return text;
    }
    case ReportCode::kInterruptedJobCleared: {
      std::string names = Join(r.names, ", ");
      // The frame-file count is added only when nonzero, with a comma only if names precede it.
      // For example, names {"a.avi"} with count 12 give "a.avi, 12 frame files in temp"; no names
      // with count 12 give just the count.
      if (r.count > 0) {
        names += (names.empty() ? "" : ", ") + Fill(c, N_("{count} frame files in temp"), {{"count", Number(r.count)}});
      }
      return Fill(c, N_("Cleared the files an interrupted conversion left: {names}\n"), {{"names", names}});
    }
    case ReportCode::kRecordsUntrusted:
      return Fill(c, N_("These conversion records were not left by your conversions (another user's, under another name, or "
                        "unreadable); not used and not changed: {names}\n"),
                  {{"names", Join(r.names, ", ")}});
    case ReportCode::kRecordLinesIgnored:
      return Fill(c, N_("A conversion record names what no conversion makes; ignored: {names}\n"), {{"names", Join(r.names, "; ")}});
    case ReportCode::kToolNotStarted:
      return Fill(c, N_("Can't start the tool {tool}: it is not in {path}, or it can't run\n"), {{"tool", r.tool}, {"path", r.path}});
    case ReportCode::kSourceNotVideo:
      // Uses ToolReason rather than `reason`, so r.error is not consulted; without a reason, the
      // tool's exit status is told.
      return Fill(c, N_("This file can't be read as a video: {reason}\n"), {{"reason", ToolReason(r, c)}});
    case ReportCode::kToolKilled:
    case ReportCode::kToolFailed:
      // Killed and failed tools read alike. For example, a report with no reason and exitStatus
      // 137 in the dump stage reads "Can't dump the frame images: the tool was ended by signal 9".
      return StageWork(r.stage, c) + ": " + ToolReason(r, c) + "\n";
    case ReportCode::kToolDiskFull:
      // Combines three pieces: what the stage was doing (StageWork), where it writes
      // (StageWritesTo) and the tool's own reason (ToolReason).
      return Fill(c, N_("{work}: not enough disk space {where} ({reason})\n"),
                  {{"work", StageWork(r.stage, c)}, {"where", StageWritesTo(r.stage, c)}, {"reason", ToolReason(r, c)}});
    case ReportCode::kFrameToolFailed:
      return Fill(c, N_("Frame {frame} can't be turned into bitmaps: {reason}\n"),
                  {{"frame", std::to_string(r.frame)}, {"reason", ToolReason(r, c)}});
    case ReportCode::kFrameBitmapMissing:
      return Fill(c, N_("Frame {frame}'s bitmap was not made: {path}\n"), {{"frame", std::to_string(r.frame)}, {"path", r.path}});
    case ReportCode::kFrameBitmapRefused:
      return Fill(c, N_("Frame {frame}'s bitmap can't be used: {path} ({fault})\n"),
                  {{"frame", std::to_string(r.frame)}, {"path", r.path}, {"fault", BitmapFaultText(r.fault, c)}});
    case ReportCode::kFrameSizeWrong:
      return Fill(c, N_("Frame {frame} is {width} × {height}, not the player's {playerWidth} × {playerHeight}\n"),
                  {{"frame", std::to_string(r.frame)},
                   {"width", std::to_string(r.width)},
                   {"height", std::to_string(r.height)},
                   {"playerWidth", std::to_string(kFrameWidth)},
                   {"playerHeight", std::to_string(kFrameHeight)}});
    case ReportCode::kTooFewFrames:
      // The least count printed is kFramesPerSecond, the number of frames in one second at the
      // player's rate.
      return Fill(c, N_("Only {count} frames were converted, fewer than the {least} a file needs at least; no target file was made\n"),
                  {{"count", Number(r.count)}, {"least", std::to_string(kFramesPerSecond)}});
    case ReportCode::kVideoTooLong:
      return Fill(c, N_("The video is too long: its frames don't fit in one output file\n"));
    case ReportCode::kSoundMissing:
      return Fill(c, N_("The sound file is gone: {path}\n"), {{"path", r.path}});
    case ReportCode::kSoundUnreadable:
      return Fill(c, N_("Can't read the sound file {path}: {reason}\n"), {{"path", r.path}, {"reason", reason}});
    case ReportCode::kSoundBroken:
      // Passes r.sound to the FindingText overload that matches its type, from reader_text.h. A
      // finding of kNone gives an empty reason after the colon.
      return Fill(c, N_("The sound file is not whole: {path}: {reason}\n"), {{"path", r.path}, {"reason", FindingText(r.sound, c)}});
    case ReportCode::kOutputWriteFailed:
      return Fill(c, N_("Can't write the target file {path}: {reason}\n"), {{"path", r.path}, {"reason", reason}});
    case ReportCode::kOutputNotMoved:
      return Fill(c, N_("Can't put the converted file at {path}: {reason}\n"), {{"path", r.path}, {"reason", reason}});
    case ReportCode::kOutputReadBackFailed:
      return Fill(c, N_("The converted file failed its check when read back and was not put at {path}: {reason}\n"),
                  {{"path", r.path}, {"reason", FindingText(r.readBack, c)}});
    case ReportCode::kTargetAppeared:
      return Fill(c, N_("The target file {path} appeared during the conversion; it was kept, not replaced\n"), {{"path", r.path}});
    case ReportCode::kSoundTrackTaken: {
      // The names are read by position: 0 is the track taken, 1 is the number of tracks, 2 is the
      // language and 3 is the title. Any position past the end reads as empty.
      const auto name = [&](std::size_t i) { return r.names.size() > i ? r.names[i] : std::string(); };
      std::vector<std::string> facts;
      // Skips "und", the language code for undetermined. For example, names {"2","3","eng"} give
      // "Note: the source has 3 sound tracks; the conversion took track 2 (language: eng)"
      // followed by a line feed.
      if (!name(2).empty() && name(2) != "und") facts.push_back(Fill(c, N_("language: {language}"), {{"language", name(2)}}));
      if (!name(3).empty()) facts.push_back(Fill(c, N_("title: {title}"), {{"title", name(3)}}));
      return Fill(c, N_("Note: the source has {count} sound tracks; the conversion took track {number}"),
                  {{"count", name(1)}, {"number", name(0)}}) +
             (facts.empty() ? "" : Fill(c, N_(" ({facts})"), {{"facts", Join(facts, ", ")}})) + "\n";
    }
    case ReportCode::kSoundLonger:
      return Fill(c, N_("Warning: the sound is much longer than the pictures: {sound} seconds of sound, only {pictures} "
                        "seconds of pictures; after the pictures end there is only sound\n"),
                  {{"sound", r.names.size() > 0 ? r.names[0] : ""}, {"pictures", r.names.size() > 1 ? r.names[1] : ""}});
    case ReportCode::kFramesWithoutComparison:
      return Fill(c, N_("Warning: {count} frames had no 24-bit bitmap and were coded without comparing them with the frame "
                        "before; the file is larger for it\n"),
                  {{"count", Number(r.count)}});
    case ReportCode::kShorterThanClaimed:
      return Fill(c, N_("Warning: the source may be incomplete (a download not finished, for one): its container claims {claimed} "
                        "seconds, but only {decoded} seconds decode, and the converted file is that long\n"),
                  {{"claimed", r.names.size() > 0 ? r.names[0] : ""}, {"decoded", r.names.size() > 1 ? r.names[1] : ""}});
    case ReportCode::kColoursDolbyVision:
      return Fill(c, N_("Warning: the colours may be wrong: the source is Dolby Vision (profile {profile}) without a base layer "
                        "that converts to ordinary colours\n"),
                  {{"profile", r.reason}});
    case ReportCode::kColoursUnknown:
      return Fill(c, N_("Warning: the colours may be wrong: the source's colour properties ({detail}) can't be converted to the "
                        "player's colours\n"),
                  {{"detail", r.reason}});
  }
  return {};
}

// Returns fixed English texts, the same in every catalogue language.
const char* StageText(Stage stage) {
  switch (stage) {
    case Stage::kReduceVideo: return "1. Make avi...";
    case Stage::kExtractSound: return "2. Make MP3...";
    case Stage::kDumpFrames: return "3. Make jpeg...";
    case Stage::kCodeFrames: return "4. Make mox...";
    case Stage::kComplete: return "5. Make complete";
  }
  // Reached only for a value outside the listed stages.
  return "";
}

std::string ConsoleLineText(const ConsoleLine& line) {
  switch (line.code) {
    case ConsoleCode::kPath: return line.path;
    case ConsoleCode::kLackLastFrameCompare: return "lack last frame compare";
    case ConsoleCode::kTooFewFrames: return "Error: Convert frames is too small, pls check!";
    case ConsoleCode::kMp3NotOpened: return "Can't open the mp3 file: " + line.path;
    case ConsoleCode::kBordersCropped: {
      // The details are six fields separated by spaces, in the order: crop width, crop height,
      // left, top, whole width, whole height. For example, "1920 800 0 140 1920 1080" reads
      // "Cropped the black borders: 1920x1080 to 1920x800 at 0,140". A missing field stays empty.
      std::istringstream details(line.details);
      std::string width, height, left, top, wholeWidth, wholeHeight;
      details >> width >> height >> left >> top >> wholeWidth >> wholeHeight;
      return "Cropped the black borders: " + wholeWidth + "x" + wholeHeight + " to " + width + "x" + height + " at " + left +
             "," + top;
    }
    case ConsoleCode::kBitmapFault:
      switch (line.fault) {
        case BitmapFault::kNone: return {};
        case BitmapFault::kNotABitmap: return "file type error!";
        case BitmapFault::kTruncated: return "Bitmap file is truncated!\n";
        case BitmapFault::kUnsupportedHeader: return "Bitmap header type is not supported!\n";
        case BitmapFault::kCompressed: return "暂不支持该类型位图\n";
        // A bit count of 8 means the 256-colour bitmap was expected; any other value is told as
        // the 24-bit one.
        case BitmapFault::kWrongBitCount: return line.bitCount == 8 ? "Not 256 color" : "Not 24 color";
        case BitmapFault::kNegativeWidth: return "Bitmap width is negative!\n";
        case BitmapFault::kTooLarge: return "Bitmap size is too large!\n";
        case BitmapFault::kTooLargeForChunk: return "Bitmap is too large for a frame record!\n";
        case BitmapFault::kSizeMismatch: return "24-bit bitmap size differs from the 256 color bitmap!\n";
        case BitmapFault::kOutOfMemory: return "Allocate memory error!\n";
      }
  }
  // Reached for codes outside the outer switch, and for a kBitmapFault line whose fault is not
  // listed, which leaves the inner switch without returning.
  return {};
}
