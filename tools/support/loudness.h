#pragma once

// Measuring how loud a sound is, as EBU R 128 defines it, with ffmpeg's ebur128 filter inside a run's
// filter graph.

#include <optional>
#include <string>
#include <string_view>

namespace tools {

// The filters that end a branch of a run's filter graph in the meter. It puts its readings on every
// 100 ms block of the sound and prints the integrated loudness so far for each on the report
// descriptor, where RunFfmpeg hands its lines to a LoudnessReading.
std::string LoudnessMeter();

// The integrated loudness of the whole sound, from the meter's lines of one run.
class LoudnessReading {
 public:
  void Take(std::string_view key, std::string_view value);
  // The last reading, that of the whole sound; none when the meter was given no sound.
  const std::optional<double>& integratedLufs() const { return integratedLufs_; }

 private:
  std::optional<double> integratedLufs_;
};

}  // namespace tools
