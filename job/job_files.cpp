#include "job/job_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

#include "job/file_types.h"
#include "job/tool_commands.h"
#include "platform/path.h"
#include "platform/random_name.h"

namespace {

// The record of the running job, in its work folder; under a name of its own when a record the job
// can't believe is in the way.
constexpr std::string_view kRecordName = ".frameloom-job";
constexpr int kRecordNameAttempts = 100;
// Version 1 named files without their birth, and frame files by "frames" alone; its file lines are
// still read.
constexpr std::string_view kRecordHeading = "frameloom-job 2";
constexpr std::string_view kFirstRecordHeading = "frameloom-job 1";
// What a record's lines say: a file beside the source or the unfinished output, with its identity;
// "temp" with its identity and whether the job made it; that the dump began; a frame image seen whole;
// a frame whose bitmaps are being made.
constexpr std::string_view kIntermediate = "intermediate";
constexpr std::string_view kOutput = "output";
constexpr std::string_view kTemp = "temp";
constexpr std::string_view kTempMade = "made";
constexpr std::string_view kTempKept = "kept";
constexpr std::string_view kDump = "dump";
constexpr std::string_view kImage = "image";
constexpr std::string_view kFrame = "frame";
// A two-hour film's record holds about 3 MB of image lines; a larger file is no job's record.
constexpr std::size_t kLargestRecord = 64 * 1024 * 1024;
// A tool that was making a frame file when its job was killed dies with it within moments: a file
// under a name the job was having made, made later than this after the record's last change, is
// someone else's.
constexpr std::int64_t kLastSignOfLifeMarginNanoseconds = 10'000'000'000;

constexpr std::size_t kFrameNumberDigits = 8;
// The new output is "<target>.<6 letters>.part" until it is complete.
constexpr std::string_view kOutputSuffix = ".part";
constexpr std::size_t kOutputLetters = 6;
constexpr int kOutputNameAttempts = 100;

const char* const kFrameSuffixes[] = {kFrameImageSuffix, kPaletteBitmapSuffix, kTrueColorBitmapSuffix};
const char* const kBitmapSuffixes[] = {kPaletteBitmapSuffix, kTrueColorBitmapSuffix};

// The frame number of a name "%08d<suffix>", or nothing for any other name.
std::optional<int> FrameNumberOf(std::string_view name, std::string_view suffix) {
  if (name.size() != kFrameNumberDigits + suffix.size() || !name.ends_with(suffix)) return std::nullopt;
  int number = 0;
  for (std::size_t i = 0; i < kFrameNumberDigits; ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

bool IsFrameFileName(std::string_view name) {
  return std::any_of(std::begin(kFrameSuffixes), std::end(kFrameSuffixes),
                     [&](const char* suffix) { return FrameNumberOf(name, suffix).has_value(); });
}

bool IsRecordName(std::string_view name) {
  if (name == kRecordName) return true;
  return name.size() == kRecordName.size() + 1 + kOutputLetters && name.starts_with(kRecordName) &&
         name[kRecordName.size()] == '.';
}

// Calls `visit` with the name of every entry of the open folder.
template <typename Visit>
void ForEachEntry(int folder, Visit visit) {
  const int listed = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (listed < 0) return;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(fdopendir(listed), closedir);
  if (!listing) {
    close(listed);
    return;
  }
  rewinddir(listing.get());
  while (const dirent* entry = readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") visit(std::string(name));
  }
}

std::vector<std::string> FrameFileNamesIn(int folder) {
  std::vector<std::string> names;
  ForEachEntry(folder, [&](std::string name) {
    if (IsFrameFileName(name)) names.push_back(std::move(name));
  });
  std::sort(names.begin(), names.end());
  return names;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The whole lines of a record; a line that a crash cut short has no line end and is left out.
std::optional<std::vector<std::string>> RecordLines(int fd) {
  std::string text;
  char block[65536];
  for (;;) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    text.append(block, static_cast<std::size_t>(got));
    if (text.size() > kLargestRecord) return std::nullopt;
  }
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::string IdentityText(const FileIdentity& identity) {
  return std::to_string(identity.device) + " " + std::to_string(identity.inode) + " " +
         std::to_string(identity.bornNanoseconds);
}

// "<device> <inode> [<born>] <rest>" after `kind` and a space: the identity, and the rest of the line.
std::optional<std::pair<FileIdentity, std::string>> ParseIdentity(const std::string& line, std::string_view kind,
                                                                   bool withBirth) {
  if (!line.starts_with(kind) || line.size() <= kind.size() || line[kind.size()] != ' ') return std::nullopt;
  FileIdentity identity;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long born = 0;
  int restStart = 0;
  const char* fields = line.c_str() + kind.size();
  const int parsed = withBirth ? std::sscanf(fields, " %llu %llu %lld %n", &device, &inode, &born, &restStart)
                               : std::sscanf(fields, " %llu %llu %n", &device, &inode, &restStart);
  if (parsed < (withBirth ? 3 : 2) || restStart == 0) return std::nullopt;
  identity = {device, inode, born};
  return std::pair{identity, line.substr(kind.size() + static_cast<std::size_t>(restStart))};
}

// "<kind> <number>" and what follows it.
std::optional<std::pair<int, std::string>> ParseNumbered(const std::string& line, std::string_view kind) {
  if (!line.starts_with(kind) || line.size() <= kind.size() || line[kind.size()] != ' ') return std::nullopt;
  int number = 0;
  int restStart = 0;
  if (std::sscanf(line.c_str() + kind.size(), " %d%n", &number, &restStart) < 1 || number < 1) return std::nullopt;
  std::string rest = line.substr(kind.size() + static_cast<std::size_t>(restStart));
  if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  return std::pair{number, rest};
}

// An absolute path without empty, "." or ".." parts.
bool IsPlainAbsolutePath(std::string_view path) {
  if (!path.starts_with(kPathSeparator) || path.ends_with(kPathSeparator)) return false;
  for (std::size_t start = 1; start <= path.size();) {
    const std::size_t end = std::min(path.find(kPathSeparator, start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// One of the two names a job makes beside a source: "<source>xrftemp.avi" or "<source>.mp3".
bool IsIntermediateName(std::string_view path) {
  if (!IsPlainAbsolutePath(path)) return false;
  for (const std::string_view suffix : {std::string_view(kReducedVideoSuffix), std::string_view(kSoundSuffix)}) {
    if (!path.ends_with(suffix)) continue;
    const std::string_view source = path.substr(0, path.size() - suffix.size());
    if (!source.ends_with(kPathSeparator) && IsSupportedSourceType(source)) return true;
  }
  return false;
}

// "<target>.<6 letters>.part".
bool IsOutputName(std::string_view name) {
  if (!name.ends_with(kOutputSuffix)) return false;
  name.remove_suffix(kOutputSuffix.size());
  if (name.size() < kOutputLetters + 2 || name[name.size() - kOutputLetters - 1] != '.') return false;
  return std::all_of(name.end() - kOutputLetters, name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

UniqueFd OpenFolder(int at, const char* name, bool followLink) {
  return UniqueFd(openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW)));
}

// Removes `name` from the open folder while it is still the very file `identity` names, a file of
// this user's with no other name.
bool RemoveIfStill(int folder, const std::string& name, const FileIdentity& identity) {
  const std::optional<EntryFacts> facts = EntryFactsAt(folder, name.c_str());
  return facts && facts->IsOwnSingleFile() && facts->identity.SameFileAs(identity) &&
         unlinkat(folder, name.c_str(), 0) == 0;
}

bool RemoveIfStill(const std::string& path, const FileIdentity& identity) {
  const UniqueFd folder = OpenFolder(AT_FDCWD, FolderOf(path).c_str(), true);
  return folder.Valid() && RemoveIfStill(folder.Get(), NameOf(path), identity);
}

// Removes the frame files in the open folder that `claims` prove to be the job's; how many went.
std::size_t RemoveClaimedFrameFiles(int temp, const FrameClaims& claims, std::int64_t latestMade) {
  std::size_t removed = 0;
  for (const std::string& name : FrameFileNamesIn(temp)) {
    const std::optional<EntryFacts> facts = EntryFactsAt(temp, name.c_str());
    if (facts && claims.Prove(name, *facts, latestMade) && unlinkat(temp, name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

// Removes "temp" from the work folder when it is still the folder the job made, and empty.
void RemoveMadeFolder(int workFolder, const FileIdentity& identity) {
  const std::optional<EntryFacts> facts = EntryFactsAt(workFolder, kFrameFolderName);
  if (facts && facts->IsFolder() && facts->identity.SameFileAs(identity)) {
    unlinkat(workFolder, kFrameFolderName, AT_REMOVEDIR);
  }
}

}  // namespace

bool FrameClaims::Prove(std::string_view name, const EntryFacts& facts, std::int64_t latestMade) const {
  if (!facts.IsOwnSingleFile()) return false;
  if (const std::optional<int> image = FrameNumberOf(name, kFrameImageSuffix)) {
    if (const auto seen = images.find(*image); seen != images.end()) return seen->second.SameFileAs(facts.identity);
    return dumpStarted && facts.madeNanoseconds <= latestMade;
  }
  for (const char* suffix : kBitmapSuffixes) {
    if (const std::optional<int> frame = FrameNumberOf(name, suffix)) {
      return *frame <= framesAnnounced && facts.madeNanoseconds <= latestMade;
    }
  }
  return false;
}

JobFiles::JobFiles(std::string workFolder) : workFolder_(std::move(workFolder)) {}

JobFiles::~JobFiles() = default;

std::string JobFiles::PathOf(std::string_view name) const { return workFolder_ + kPathSeparator + std::string(name); }

std::string JobFiles::TempFolder() const { return PathOf(kFrameFolderName); }

Status JobFiles::LockWorkFolder() {
  UniqueFd folder = OpenFolder(AT_FDCWD, workFolder_.c_str(), true);
  if (!folder.Valid()) return Report{.code = ReportCode::kWorkFolderUnreadable, .path = workFolder_, .error = errno};
  // An advisory lock that every conversion takes, in this process or another; the kernel drops it
  // with the descriptor, also when the process dies.
  if (flock(folder.Get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    return error == EWOULDBLOCK ? Report{.code = ReportCode::kWorkFolderBusy, .path = workFolder_}
                                : Report{.code = ReportCode::kWorkFolderUnreadable, .path = workFolder_, .error = error};
  }
  folder_ = std::move(folder);
  return {};
}

Recovery JobFiles::ClearInterruptedJobs() {
  Recovery recovery;
  std::vector<std::string> names;
  ForEachEntry(folder_.Get(), [&](std::string name) {
    if (IsRecordName(name)) names.push_back(std::move(name));
  });
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) ClearRecord(name, recovery);
  return recovery;
}

void JobFiles::ClearRecord(const std::string& name, Recovery& recovery) {
  const std::string recordPath = PathOf(name);
  const std::optional<EntryFacts> entry = EntryFactsAt(folder_.Get(), name.c_str());
  // Anything but a file at the usual name is in the way of this job's record, and told as such.
  if (!entry || (!entry->IsRegular() && name == kRecordName)) return;
  // Opened without following a link or waiting on a FIFO, and believed only while it is the entry
  // just looked at and can have been written by no one but this user.
  const UniqueFd record(openat(folder_.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  const std::optional<EntryFacts> opened = record.Valid() ? EntryFactsOf(record.Get()) : std::nullopt;
  if (!opened || !entry->IsOwnSingleFile() || !(opened->identity == entry->identity)) {
    recovery.untrusted.push_back(recordPath);
    return;
  }
  const std::optional<std::vector<std::string>> lines = RecordLines(record.Get());
  const bool firstVersion = lines && !lines->empty() && lines->front() == kFirstRecordHeading;
  if (!lines || lines->empty() || (lines->front() != kRecordHeading && !firstVersion)) {
    recovery.untrusted.push_back(recordPath);
    return;
  }

  FrameClaims frames;
  std::optional<FileIdentity> temp;
  bool tempMade = false;
  const auto ignore = [&](const std::string& line) { recovery.ignored.push_back(line); };
  for (std::size_t i = 1; i < lines->size(); ++i) {
    const std::string& line = (*lines)[i];
    if (const auto claim = ParseIdentity(line, kIntermediate, !firstVersion)) {
      if (!IsIntermediateName(claim->second)) {
        ignore(line);
      } else if (RemoveIfStill(claim->second, claim->first)) {
        recovery.cleared.push_back(claim->second);
      }
    } else if (const auto claim = ParseIdentity(line, kOutput, !firstVersion)) {
      // Only an unfinished output in this very folder.
      const std::string& path = claim->second;
      const UniqueFd folder = IsPlainAbsolutePath(path) ? OpenFolder(AT_FDCWD, FolderOf(path).c_str(), true) : UniqueFd();
      const std::optional<EntryFacts> folderFacts = folder.Valid() ? EntryFactsOf(folder.Get()) : std::nullopt;
      const std::optional<EntryFacts> workFacts = EntryFactsOf(folder_.Get());
      if (!IsOutputName(NameOf(path)) || !folderFacts || !workFacts || !(folderFacts->identity == workFacts->identity)) {
        ignore(line);
      } else if (RemoveIfStill(folder_.Get(), NameOf(path), claim->first)) {
        recovery.cleared.push_back(path);
      }
    } else if (const auto claim = ParseIdentity(line, kTemp, true); claim && !firstVersion &&
                                                                    (claim->second == kTempMade || claim->second == kTempKept)) {
      temp = claim->first;
      tempMade = claim->second == kTempMade;
    } else if (line == kDump && !firstVersion) {
      frames.dumpStarted = true;
    } else if (const auto image = ParseNumbered(line, kImage); image && !firstVersion && temp) {
      unsigned long long inode = 0;
      long long born = 0;
      if (std::sscanf(image->second.c_str(), "%llu %lld", &inode, &born) == 2) {
        frames.images[image->first] = {temp->device, inode, born};
      } else {
        ignore(line);
      }
    } else if (const auto frame = ParseNumbered(line, kFrame); frame && frame->second.empty() && !firstVersion) {
      frames.framesAnnounced = std::max(frames.framesAnnounced, frame->first);
    } else {
      ignore(line);
    }
  }

  if (temp) {
    // Only in the very folder the job held, and never through a link put in its place.
    const UniqueFd folder = OpenFolder(folder_.Get(), kFrameFolderName, false);
    const std::optional<EntryFacts> facts = folder.Valid() ? EntryFactsOf(folder.Get()) : std::nullopt;
    if (facts && facts->identity.SameFileAs(*temp)) {
      recovery.frameFilesCleared +=
          RemoveClaimedFrameFiles(folder.Get(), frames, opened->modifiedNanoseconds + kLastSignOfLifeMarginNanoseconds);
      if (tempMade) RemoveMadeFolder(folder_.Get(), *temp);
    }
  }
  RemoveIfStill(folder_.Get(), name, opened->identity);
}

Status JobFiles::CheckNothingInTheWay(const std::vector<std::string>& intermediates) const {
  std::vector<Report> inTheWay;
  for (const std::string& path : intermediates) {
    struct stat status;
    if (lstat(path.c_str(), &status) == 0) inTheWay.push_back({.code = ReportCode::kIntermediateTaken, .path = path});
  }
  if (const std::optional<EntryFacts> record = EntryFactsAt(folder_.Get(), std::string(kRecordName).c_str());
      record && !record->IsRegular()) {
    inTheWay.push_back({.code = ReportCode::kRecordInTheWay, .path = PathOf(kRecordName)});
  }
  if (const std::optional<EntryFacts> temp = EntryFactsAt(folder_.Get(), kFrameFolderName)) {
    const UniqueFd folder = temp->IsFolder() ? OpenFolder(folder_.Get(), kFrameFolderName, false) : UniqueFd();
    if (!folder.Valid()) {
      inTheWay.push_back({.code = ReportCode::kTempNotAFolder, .path = TempFolder()});
    } else if (const std::vector<std::string> names = FrameFileNamesIn(folder.Get()); !names.empty()) {
      inTheWay.push_back({.code = ReportCode::kFrameFilesInTheWay, .path = TempFolder(), .names = names});
    }
  }
  if (inTheWay.empty()) return {};
  if (inTheWay.size() == 1) return inTheWay.front();
  return Report{.code = ReportCode::kThingsInTheWay, .parts = std::move(inTheWay)};
}

Status JobFiles::CreateRecord() {
  std::string name(kRecordName);
  UniqueFd record;
  for (int attempt = 0; !record.Valid() && attempt < kRecordNameAttempts; ++attempt) {
    // Made new, never opened through what is at the name: a record there that could not be believed
    // was left alone, and this one goes under a name of its own.
    record.Reset(openat(folder_.Get(), name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!record.Valid() && errno != EEXIST) break;
    if (!record.Valid()) name = std::string(kRecordName) + "." + RandomLetters();
  }
  if (!record.Valid()) return Report{.code = ReportCode::kRecordNotWritten, .path = PathOf(name), .error = errno};
  record_ = std::move(record);
  recordName_ = name;
  return {};
}

Status JobFiles::Record(const std::string& line, bool durable) {
  const bool first = !record_.Valid();
  if (first) {
    if (Status created = CreateRecord(); !created.Ok()) return created;
  }
  // One write per line, so that a crash never leaves a line half written that parses; the first goes
  // with the heading, so that a record is never left empty.
  const std::string text = (first ? std::string(kRecordHeading) + "\n" : std::string()) + line + "\n";
  if (!WriteAll(record_.Get(), text) || (durable && fdatasync(record_.Get()) != 0)) {
    const int error = errno;
    if (first) {
      unlinkat(folder_.Get(), recordName_.c_str(), 0);
      record_.Reset();
    }
    return Report{.code = ReportCode::kRecordNotWritten, .path = PathOf(recordName_), .error = error};
  }
  return {};
}

Status JobFiles::ClaimIntermediate(const std::string& path) {
  const UniqueFd created(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  const std::optional<EntryFacts> facts = created.Valid() ? EntryFactsOf(created.Get()) : std::nullopt;
  if (!facts) {
    const int error = errno;
    return error == EEXIST ? Report{.code = ReportCode::kIntermediateTaken, .path = path}
                           : Report{.code = ReportCode::kIntermediateNotCreated, .path = path, .error = error};
  }
  std::lock_guard lock(recordMutex_);
  if (Status recorded = Record(std::string(kIntermediate) + " " + IdentityText(facts->identity) + " " + path, true);
      !recorded.Ok()) {
    unlink(path.c_str());
    return recorded;
  }
  intermediates_.push_back({path, facts->identity});
  return {};
}

Status JobFiles::CreateOutput(const std::string& target) {
  UniqueFd created;
  std::string output;
  for (int attempt = 0; !created.Valid() && attempt < kOutputNameAttempts; ++attempt) {
    output = target + "." + RandomLetters() + std::string(kOutputSuffix);
    created.Reset(open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!created.Valid() && errno != EEXIST) break;
  }
  const std::optional<EntryFacts> facts = created.Valid() ? EntryFactsOf(created.Get()) : std::nullopt;
  if (!facts) return Report{.code = ReportCode::kTargetNotCreated, .path = target, .error = errno};
  {
    std::lock_guard lock(recordMutex_);
    if (Status recorded = Record(std::string(kOutput) + " " + IdentityText(facts->identity) + " " + output, true);
        !recorded.Ok()) {
      unlink(output.c_str());
      return recorded;
    }
  }
  target_ = target;
  outputPath_ = output;
  outputIdentity_ = facts->identity;
  output_.reset(fdopen(created.Get(), "wb"));
  if (output_ == nullptr) return Report{.code = ReportCode::kTargetNotCreated, .path = target, .error = errno};
  created.Release();  // the stream owns it now
  return {};
}

Status JobFiles::OpenFrameFolder() {
  tempMade_ = mkdirat(folder_.Get(), kFrameFolderName, 0777) == 0;
  if (!tempMade_ && errno != EEXIST) return Report{.code = ReportCode::kTempNotCreated, .path = TempFolder(), .error = errno};
  UniqueFd temp = OpenFolder(folder_.Get(), kFrameFolderName, false);
  const std::optional<EntryFacts> facts = temp.Valid() ? EntryFactsOf(temp.Get()) : std::nullopt;
  if (!facts) return Report{.code = ReportCode::kTempNotAFolder, .path = TempFolder()};
  // Files put there since the job started are someone's, and the dump would write over them.
  if (const std::vector<std::string> names = FrameFileNamesIn(temp.Get()); !names.empty()) {
    return Report{.code = ReportCode::kFrameFilesInTheWay, .path = TempFolder(), .names = names};
  }
  std::lock_guard lock(recordMutex_);
  Status recorded = Record(std::string(kTemp) + " " + IdentityText(facts->identity) + " " +
                               std::string(tempMade_ ? kTempMade : kTempKept), true);
  if (recorded.Ok()) recorded = Record(std::string(kDump), true);
  if (!recorded.Ok()) {
    if (tempMade_) unlinkat(folder_.Get(), kFrameFolderName, AT_REMOVEDIR);
    tempMade_ = false;
    return recorded;
  }
  temp_ = std::move(temp);
  tempIdentity_ = facts->identity;
  frames_.dumpStarted = true;
  return {};
}

Status JobFiles::CheckFrameFolderInPlace() const {
  const std::optional<EntryFacts> facts = EntryFactsAt(folder_.Get(), kFrameFolderName);
  if (facts && facts->IsFolder() && facts->identity == tempIdentity_) return {};
  return Report{.code = ReportCode::kTempReplaced, .path = TempFolder()};
}

std::vector<int> JobFiles::FrameImages() const {
  std::vector<int> numbers;
  for (const std::string& name : FrameFileNamesIn(temp_.Get())) {
    if (const std::optional<int> number = FrameNumberOf(name, kFrameImageSuffix)) numbers.push_back(*number);
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

void JobFiles::RecordFrameImage(int number, std::string& lines) {
  const std::optional<EntryFacts> facts = EntryFactsAt(temp_.Get(), FrameFileName(number, kFrameImageSuffix).c_str());
  if (!facts || !facts->IsRegular()) return;
  frames_.images[number] = facts->identity;
  lines += (lines.empty() ? "" : "\n") + std::string(kImage) + " " + std::to_string(number) + " " +
           std::to_string(facts->identity.inode) + " " + std::to_string(facts->identity.bornNanoseconds);
}

void JobFiles::RecordFrameImagesUpTo(int last) {
  std::lock_guard lock(recordMutex_);
  if (!temp_.Valid()) return;
  std::string lines;
  // The dump writes its images in order: the first one missing ends what is whole so far.
  for (int number = frames_.images.empty() ? 1 : frames_.images.rbegin()->first + 1; number <= last; ++number) {
    const std::size_t before = lines.size();
    RecordFrameImage(number, lines);
    if (lines.size() == before) break;
  }
  // A line lost to a full disk only leaves the image to the job's last sign of life.
  if (!lines.empty()) (void)Record(lines, false);
}

Status JobFiles::RecordAllFrameImages() {
  std::lock_guard lock(recordMutex_);
  std::string lines;
  for (const int number : FrameImages()) {
    if (!frames_.images.contains(number)) RecordFrameImage(number, lines);
  }
  if (!lines.empty()) return Record(lines, true);
  if (fdatasync(record_.Get()) == 0) return {};
  return Report{.code = ReportCode::kRecordNotWritten, .path = PathOf(recordName_), .error = errno};
}

std::size_t JobFiles::FrameImagesMade() {
  std::lock_guard lock(recordMutex_);
  return frames_.images.size();
}

void JobFiles::AnnounceFrame(int frame) {
  std::lock_guard lock(recordMutex_);
  frames_.framesAnnounced = std::max(frames_.framesAnnounced, frame);
  (void)Record(std::string(kFrame) + " " + std::to_string(frame), false);
}

ReadOnlyFile JobFiles::OpenFrameFile(const std::string& name) const { return ReadOnlyFile(temp_.Get(), name); }

void JobFiles::RemoveFrame(int frame) {
  for (const char* suffix : kFrameSuffixes) unlinkat(temp_.Get(), FrameFileName(frame, suffix).c_str(), 0);
}

Status JobFiles::MoveOutputOverTarget(ReplacePolicy policy) {
  std::FILE* output = output_.release();
  // On disk for good before it takes the target's place, so that a crash leaves either the old
  // target or the whole new file there.
  bool written = std::fflush(output) == 0 && fsync(fileno(output)) == 0;
  int error = errno;
  if (std::fclose(output) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) return Report{.code = ReportCode::kOutputWriteFailed, .path = target_, .error = error};

  int moved;
  if (policy == ReplacePolicy::kReplace) {
    moved = rename(outputPath_.c_str(), target_.c_str());
  } else {
    moved = renameat2(AT_FDCWD, outputPath_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
    // A file system that can't rename without replacing: a new link fails just the same when the
    // target exists.
    if (moved != 0 && errno == EINVAL) {
      moved = link(outputPath_.c_str(), target_.c_str());
      if (moved == 0) unlink(outputPath_.c_str());
    }
  }
  if (moved != 0) {
    error = errno;
    return error == EEXIST ? Report{.code = ReportCode::kTargetAppeared, .path = target_}
                           : Report{.code = ReportCode::kOutputNotMoved, .path = target_, .error = error};
  }
  outputPath_.clear();
  return {};
}

void JobFiles::Release() {
  output_.reset();
  if (!outputPath_.empty()) RemoveIfStill(outputPath_, outputIdentity_);
  for (const Claim& claim : intermediates_) RemoveIfStill(claim.path, claim.identity);
  if (temp_.Valid()) {
    RemoveClaimedFrameFiles(temp_.Get(), frames_, std::numeric_limits<std::int64_t>::max());
    if (tempMade_) RemoveMadeFolder(folder_.Get(), tempIdentity_);
    temp_.Reset();
  }
  if (record_.Valid()) {
    if (const std::optional<EntryFacts> facts = EntryFactsOf(record_.Get())) {
      RemoveIfStill(folder_.Get(), recordName_, facts->identity);
    }
    record_.Reset();
  }
  intermediates_.clear();
}
