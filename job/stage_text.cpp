/*
 * Gives each stage its fixed status-line text; a value outside the enumeration gets an empty
 * string.
 */
#include "job/stage_text.h"

const char* StageText(Stage stage) {
  switch (stage) {
    case Stage::kReduceVideo: return "1. Make avi...";
    case Stage::kExtractSound: return "2. Make MP3...";
    case Stage::kDumpFrames: return "3. Make jpeg...";
    case Stage::kCodeFrames: return "4. Make mox...";
    case Stage::kComplete: return "5. Make complete";
  }
  return "";
}
