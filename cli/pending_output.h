#pragma once

// An output of decode written under a name of its own beside the name the user gave, and put in
// place only once it is complete, never over anything that is there by then; an output that is not
// kept once all of them are in place is removed, from wherever it is by then. So a decode that fails
// or is cancelled leaves nothing behind, and the next one is not refused for a half-written file of
// the last. A decode holds a lock on each name of its own while it runs, which a decode killed
// outright lets go of with the rest: the next decode of that output tells what such a decode left
// from a running one's, and clears it.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_status.h"
#include "platform/unique_fd.h"

// What decodes killed outright left beside one output.
struct Leftovers {
  struct LeftAlone {
    std::string path;
    std::string why;  // e.g. "it is a symbolic link"
  };
  std::vector<std::string> cleared;
  // Named as such a leftover is, but not sure to be one.
  std::vector<LeftAlone> leftAlone;
};

class PendingFile {
 public:
  explicit PendingFile(std::string finalPath);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Clears what decodes killed outright left for `finalPath`: files under its names of this kind
  // that are regular, this user's, without another name, and held by no running decode.
  static Leftovers ClearLeftovers(const std::string& finalPath);

  // Creates the file, new: "<name>.<6 letters>.part<type>", so that a program that goes by the type
  // (ffmpeg) still sees it.
  CliStatus Create();
  const std::string& path() const { return path_; }
  // The file, open for writing.
  int descriptor() const { return file_.Get(); }
  CliStatus PutInPlace();
  // Once every output is in place: this one stays.
  void Keep() { kept_ = true; }

 private:
  std::string finalPath_;
  std::string path_;
  UniqueFd file_;  // locked while this decode runs
  bool placed_ = false;
  bool kept_ = false;
};

// A folder of frames: written into a new folder of its own, then moved to the folder the user gave
// (made if it is not there), without replacing any file in it.
class PendingFolder {
 public:
  explicit PendingFolder(std::string finalPath);
  ~PendingFolder();
  PendingFolder(const PendingFolder&) = delete;
  PendingFolder& operator=(const PendingFolder&) = delete;

  // Clears what decodes killed outright left for `finalPath`: folders under its names of this kind
  // that are this user's, held by no running decode, and hold only files that `isOwnName` takes,
  // regular, this user's and without another name.
  static Leftovers ClearLeftovers(const std::string& finalPath,
                                  const std::function<bool(std::string_view name)>& isOwnName);

  CliStatus Create();
  const std::string& path() const { return path_; }
  // A file written into the folder, by its name.
  void Add(std::string name) { names_.push_back(std::move(name)); }
  CliStatus PutInPlace();
  // Once every output is in place: the frames stay.
  void Keep() { kept_ = true; }

 private:
  std::string finalPath_;
  std::string path_;
  UniqueFd folder_;  // locked while this decode runs
  std::vector<std::string> names_;
  std::vector<std::string> moved_;  // the frames moved into a folder that was there already
  bool placed_ = false;
  bool kept_ = false;
};
