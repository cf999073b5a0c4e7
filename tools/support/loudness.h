#pragma once

// Measuring how loud a sound is, as EBU R 128 defines it, with ffmpeg's ebur128 filter.

#include "support/ffmpeg.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tools {

struct LoudnessMeasurement {
  int status = 0;                        // ffmpeg's exit status
  std::optional<double> integratedLufs;  // none when the run failed or the meter was given no sound
};

// One ffmpeg run over `input` (the input and stream options, "-i" and "-map"): the sound goes
// through `filters`, so that what is measured is what the encoder will be given, and then into the
// meter. `onProgress` as for RunFfmpeg.
LoudnessMeasurement MeasureLoudness(const FfmpegPrograms& programs, const std::vector<std::string>& input,
                                    const std::string& filters,
                                    const std::function<void(const FfmpegProgress&)>& onProgress);

}  // namespace tools
