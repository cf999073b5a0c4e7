/*
 * File and process helpers for the tests. TempDir makes a unique folder with mkdtemp and, on
 * destruction, gives back owner rights before removing everything in it. The byte and text readers
 * and writers throw runtime_error when a file can't be opened or written. FolderContents maps
 * every entry below a folder to its contents or a marker. ScopedCurrentDirectory restores the old
 * directory on destruction, and ChildProcesses reads this process's children from /proc.
 */
#include "support/test_support.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "frameloom-test-XXXXXX").string();
  // mkdtemp fills in the trailing XXXXXX in place, so pattern then names the folder it made.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only files and folders behind on purpose.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Owner rights are added before the iterator steps into a folder, so it can enter and
    // remove_all can empty folders a test left read-only. Errors only land in ignored, so the
    // destructor does not throw.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + file.string());
  // Reads up to the end of the stream; an empty file gives an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a failure to open or to write throws the same way.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string ReadFileText(const std::filesystem::path& file) {
  auto bytes = ReadFileBytes(file);
  return {bytes.begin(), bytes.end()};
}

void WriteFileText(const std::filesystem::path& file, const std::string& text) {
  WriteFileBytes(file, {text.begin(), text.end()});
}

std::map<std::string, std::string> FolderContents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // Lexically: relative() would name a link by what it points to.
    const std::string name = entry.path().lexically_relative(folder).string();
    if (entry.is_symlink()) {
      contents[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      contents[name] = "<folder>";
    } else if (!entry.is_regular_file()) {
      contents[name] = "<neither file nor folder>";  // a FIFO is never read: that would wait for a writer
    } else {
      contents[name] = ReadFileText(entry.path());
    }
  }
  return contents;
}

std::filesystem::path BitmapTool() { return FRAMELOOM_BITMAP_TOOL; }

ScopedCurrentDirectory::ScopedCurrentDirectory(const std::filesystem::path& directory)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(directory);
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
  std::error_code ignored;
  // The error-code form keeps the destructor from throwing when the old directory is gone.
  std::filesystem::current_path(previous_, ignored);
}

std::vector<int> ChildProcesses() {
  std::vector<int> children;
  std::error_code error;
  // Each thread of the process lists its own children in /proc/self/task/<tid>/children. When the
  // task folder can't be read, the error code leaves the list empty and no exception is thrown.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream list(task.path() / "children");
    for (int pid; list >> pid;) children.push_back(pid);
  }
  return children;
}

}  // namespace testing_support
