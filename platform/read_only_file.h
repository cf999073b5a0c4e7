#pragma once

// A file opened for reading, its bytes fetched where they lie (pread), closed with the object.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/unique_fd.h"

class ReadOnlyFile {
 public:
  // Opens without blocking, so that a FIFO given for a file is refused rather than waited on.
  explicit ReadOnlyFile(const std::string& path);
  // The file `name` in the open folder `folder`, never through a symbolic link.
  ReadOnlyFile(int folder, const std::string& name);

  // The errno value of a failed open, 0 when the file is open.
  int OpenError() const { return openError_; }
  // The file's size; nothing, with errno saying why, when it could not be opened or is a folder
  // (EISDIR), a FIFO or a device (EINVAL) rather than a file.
  [[nodiscard]] std::optional<std::uint64_t> Size() const;
  // Fills `into` with the bytes at `offset`; false, with errno set where a read failed, when they are
  // not all there.
  [[nodiscard]] bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) const;

 private:
  UniqueFd descriptor_;
  int openError_;
};
