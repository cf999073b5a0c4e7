#pragma once

// An output of decode written under a name of its own beside the name the user gave, and put in
// place only once it is complete, never over anything that is there by then; abandoned, it is
// removed. So a decode that fails or is cancelled leaves nothing behind, and the next one is not
// refused for a half-written file of the last.

#include <string>
#include <vector>

#include "platform/status.h"

class PendingFile {
 public:
  explicit PendingFile(std::string finalPath);
  // Removes the file unless it was put in place.
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Where to write it: "<name>.<6 letters>.part<type>", so that a program that goes by the type (ffmpeg)
  // still sees it.
  const std::string& path() const { return path_; }
  Status PutInPlace();

 private:
  std::string finalPath_;
  std::string path_;
  bool placed_ = false;
};

// A folder of frames: written into a new folder of its own, then moved to the folder the user gave
// (made if it is not there), without replacing any file in it.
class PendingFolder {
 public:
  explicit PendingFolder(std::string finalPath);
  ~PendingFolder();
  PendingFolder(const PendingFolder&) = delete;
  PendingFolder& operator=(const PendingFolder&) = delete;

  Status Create();
  const std::string& path() const { return path_; }
  // A file written into the folder, by its name.
  void Add(std::string name) { names_.push_back(std::move(name)); }
  Status PutInPlace();

 private:
  std::string finalPath_;
  std::string path_;
  std::vector<std::string> names_;
  bool created_ = false;
  bool placed_ = false;
};
