// mplayer.exe's reading of an AVI's headers. Input: the file.

#include <cstring>

#include "support/avi_headers.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzzing::InputFilePath({data, size});
  std::optional<tools::MediaInfo> info;
  {
    const fuzzing::AllocationWatch watch;
    info = tools::ReadAviVideoInfo(path);
    // The header list is read whole, so only as much as the file holds.
    FUZZ_CHECK(watch.Largest() <= size + fuzzing::kSmallAllocation);
  }
  if (!info) return 0;
  FUZZ_CHECK(info->readable && info->hasVideo);
  FUZZ_CHECK(info->videoFrames && *info->videoFrames > 0);
  FUZZ_CHECK(size >= 24 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "AVI LIST", 8) == 0 &&
             std::memcmp(data + 20, "hdrl", 4) == 0);
  return 0;
}
