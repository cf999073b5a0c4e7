#include "support/loudness.h"

#include "support/numbers.h"

#include <string_view>

namespace tools {

LoudnessMeasurement MeasureLoudness(const FfmpegPrograms& programs, const std::vector<std::string>& input,
                                    const std::string& filters,
                                    const std::function<void(const FfmpegProgress&)>& onProgress) {
  // The meter puts its readings on every 100 ms block of the sound; the integrated loudness so far
  // is printed for each, flushed line by line onto the report descriptor, and the last one is that
  // of the whole sound. The colon of "pipe:N" is escaped once for the filter graph and once for the
  // option.
  constexpr std::string_view kIntegratedKey = "lavfi.r128.I";
  const std::string meter = "ebur128=metadata=1,ametadata=mode=print:key=" + std::string(kIntegratedKey) +
                            ":direct=1:file=pipe\\\\:" + std::to_string(kReportDescriptor);
  std::vector<std::string> arguments = input;
  arguments.insert(arguments.end(), {"-af", filters + "," + meter, "-f", "null", "-"});

  LoudnessMeasurement measurement;
  measurement.status = RunFfmpeg(programs, arguments, onProgress, [&](std::string_view key, std::string_view value) {
    if (key == kIntegratedKey) measurement.integratedLufs = ParseDecimal(value);
  });
  if (measurement.status != 0) measurement.integratedLufs.reset();
  return measurement;
}

}  // namespace tools
