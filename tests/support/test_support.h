#pragma once

// Small helpers shared by the test programs.

#include <cstdint>
#include <filesystem>
#include <map>
#include <netinet/in.h>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);
std::string ReadFileText(const std::filesystem::path& file);
void WriteFileText(const std::filesystem::path& file, const std::string& text);

// Every entry below the folder by its path relative to it, with what it holds: a file's contents,
// "<folder>" for a folder, "-> <target>" for a symbolic link, "<neither file nor folder>" for a FIFO,
// a socket or a device. Two of them compare a folder before and
// after, names, sizes and contents at once.
std::map<std::string, std::string> FolderContents(const std::filesystem::path& folder);

// The processes this process has started and not yet reaped, running or ended.
std::vector<int> ChildProcesses();

// The build's own bitmap tool, Tools/djpeg.exe: the stand-ins for the tools hand their bitmap runs to
// it, so that jobs code the bitmaps the converter really gets.
std::filesystem::path BitmapTool();

// Changes the current directory for the lifetime of the object.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::filesystem::path& directory);
  ~ScopedCurrentDirectory();

 private:
  std::filesystem::path previous_;
};

}  // namespace testing_support
