#include "job/job_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>

#include "platform/path.h"
#include "platform/unique_fd.h"

namespace {

std::mutex g_jobFilesMutex;
JobFiles g_jobFiles;
// The running job's hold on its work directory: a descriptor of the folder, locked.
UniqueFd g_workDirectoryLock;

constexpr std::size_t kFrameNumberDigits = 8;
// The new output is "<target>.<6 letters>.part" until it is complete.
constexpr std::string_view kOutputSuffix = ".part";
constexpr int kOutputNameAttempts = 100;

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

template <typename Visit>
void ForEachName(const std::string& folder, Visit visit) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    visit(it->path().filename().string());
  }
}

// "%08d<suffix>": frames are numbered from 1, zero-padded to eight digits.
std::string FrameName(int frameNumber, const char* suffix) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08d", frameNumber);
  return digits + std::string(suffix);
}

// A new file that did not exist before, with the permissions a created file gets.
UniqueFd CreateNewFile(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

std::string RandomLetters() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::minstd_rand generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string letters(6, ' ');
  for (char& letter : letters) letter = kLetters[pick(generator)];
  return letters;
}

}  // namespace

std::string TempFolderOf(const std::string& workDirectory) {
  return workDirectory + kPathSeparator + "temp";
}

std::string FrameFileName(int frameNumber, const char* suffix) {
  return std::string(".") + kPathSeparator + "temp" + kPathSeparator + FrameName(frameNumber, suffix);
}

std::vector<int> FindFrameImages(const std::string& folder) {
  std::vector<int> numbers;
  ForEachName(folder, [&](const std::string& name) {
    if (auto number = FrameNumberOf(name, kFrameImageSuffix)) numbers.push_back(*number);
  });
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

bool HoldsFrameFiles(const std::string& folder) {
  bool found = false;
  ForEachName(folder, [&](const std::string& name) {
    for (const char* suffix : {kFrameImageSuffix, kPaletteBitmapSuffix, kTrueColorBitmapSuffix}) {
      if (FrameNumberOf(name, suffix)) found = true;
    }
  });
  return found;
}

JobFiles CurrentJobFiles() {
  std::lock_guard lock(g_jobFilesMutex);
  return g_jobFiles;
}

void ReleaseJobFiles(const JobFiles& files) {
  if (!files.output.empty()) unlink(files.output.c_str());
  for (const std::string& intermediate : files.intermediates) unlink(intermediate.c_str());
  if (files.frameDumpStarted) {
    const std::string temp = TempFolderOf(files.workDirectory);
    // A cancel during the frame dump comes before the job listed the images; every frame file in
    // "temp" is the job's all the same, as the job refused to start while there were any and held
    // the folder against other conversions since.
    const std::vector<int> frameNumbers =
        files.frameNumbers.empty() ? FindFrameImages(temp) : files.frameNumbers;
    for (int number : frameNumbers) {
      for (const char* suffix : {kFrameImageSuffix, kPaletteBitmapSuffix, kTrueColorBitmapSuffix}) {
        unlink((temp + kPathSeparator + FrameName(number, suffix)).c_str());
      }
    }
    // Never a folder at the root, and only one the job's tool created; rmdir leaves a non-empty one.
    const bool atRoot = files.workDirectory.empty() || files.workDirectory == std::string(1, kPathSeparator);
    if (!files.tempExisted && !atRoot) rmdir(temp.c_str());
  }
  std::lock_guard lock(g_jobFilesMutex);
  g_workDirectoryLock.Reset();  // closing lets go of the lock
}

void BeginJobFiles(const std::string& workDirectory) {
  std::lock_guard lock(g_jobFilesMutex);
  g_jobFiles = JobFiles{};
  g_jobFiles.workDirectory = workDirectory;
}

bool ClaimWorkDirectory() {
  std::lock_guard lock(g_jobFilesMutex);
  UniqueFd folder(open(g_jobFiles.workDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // An advisory lock that every conversion takes, in this process or another; the kernel drops it
  // with the descriptor, also when the process dies.
  if (!folder.Valid() || flock(folder.Get(), LOCK_EX | LOCK_NB) != 0) return false;
  g_workDirectoryLock = std::move(folder);
  return true;
}

bool ClaimIntermediate(const std::string& path) {
  if (!CreateNewFile(path).Valid()) return false;
  std::lock_guard lock(g_jobFilesMutex);
  g_jobFiles.intermediates.push_back(path);
  return true;
}

std::FILE* CreateJobOutput(const std::string& target) {
  UniqueFd created;
  std::string output;
  for (int attempt = 0; !created.Valid() && attempt < kOutputNameAttempts; ++attempt) {
    output = target + "." + RandomLetters() + std::string(kOutputSuffix);
    created = CreateNewFile(output);
    if (!created.Valid() && errno != EEXIST) return nullptr;
  }
  if (!created.Valid()) return nullptr;
  std::FILE* stream = fdopen(created.Get(), "wb");
  if (stream == nullptr) {
    const int error = errno;
    created.Reset();
    unlink(output.c_str());
    errno = error;
    return nullptr;
  }
  created.Release();  // the stream owns it now
  std::lock_guard lock(g_jobFilesMutex);
  g_jobFiles.target = target;
  g_jobFiles.output = output;
  return stream;
}

bool MoveOutputOverTarget() {
  std::lock_guard lock(g_jobFilesMutex);
  if (rename(g_jobFiles.output.c_str(), g_jobFiles.target.c_str()) != 0) return false;
  g_jobFiles.output.clear();
  return true;
}

void RecordFrameDumpStart(bool tempExisted) {
  std::lock_guard lock(g_jobFilesMutex);
  g_jobFiles.frameDumpStarted = true;
  g_jobFiles.tempExisted = tempExisted;
}

void RecordFrameNumbers(std::vector<int> frameNumbers) {
  std::lock_guard lock(g_jobFilesMutex);
  g_jobFiles.frameNumbers = std::move(frameNumbers);
}
