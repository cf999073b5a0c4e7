#include "support/loudness.h"

#include "support/ffmpeg.h"
#include "support/numbers.h"

namespace tools {

namespace {

constexpr std::string_view kIntegratedKey = "lavfi.r128.I";

}  // namespace

std::string LoudnessMeter() {
  // Each reading is flushed line by line. The colon of "pipe:N" is escaped once for the filter graph
  // and once for the option; the sink ends the branch, whose sound goes nowhere else.
  return "ebur128=metadata=1,ametadata=mode=print:key=" + std::string(kIntegratedKey) +
         ":direct=1:file=pipe\\\\:" + std::to_string(kReportDescriptor) + ",anullsink";
}

void LoudnessReading::Take(std::string_view key, std::string_view value) {
  if (key == kIntegratedKey) integratedLufs_ = ParseDecimal(value);
}

}  // namespace tools
