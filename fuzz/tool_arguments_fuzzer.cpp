// The argument parsers of mencoder.exe and mplayer.exe. Input: the arguments after the program name,
// each ended by a zero byte as in a process's argument vector (a last one may lack it).

#include <cmath>
#include <string>
#include <vector>

#include "support/arguments.h"
#include "support/fuzz_support.h"

namespace {

bool IsOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (std::size_t at = 0; at < input.size();) {
    const std::size_t end = std::min(input.find('\0', at), input.size());
    arguments.emplace_back(input.substr(at, end - at));
    at = end + 1;
  }

  std::string error;
  const std::optional<tools::MencoderArguments> mencoder = tools::ParseMencoderArguments(arguments, error);
  // Either a command or the reason it was refused.
  FUZZ_CHECK(mencoder.has_value() == error.empty());
  if (mencoder) {
    FUZZ_CHECK(!mencoder->input.empty() && !IsOption(mencoder->input) && !mencoder->output.empty());
    FUZZ_CHECK(mencoder->lame.bitrateKbps >= 8 && mencoder->lame.bitrateKbps <= 320);
    FUZZ_CHECK(mencoder->lame.mostGain >= 0 && mencoder->lame.mostGain <= 10);
    FUZZ_CHECK(!mencoder->scale || (mencoder->scale->width > 0 && mencoder->scale->height > 0));
    FUZZ_CHECK(!mencoder->frameRate || (std::isfinite(*mencoder->frameRate) && *mencoder->frameRate > 0));
  }

  error.clear();
  const std::optional<tools::MplayerArguments> mplayer = tools::ParseMplayerArguments(arguments, error);
  FUZZ_CHECK(mplayer.has_value() == error.empty());
  if (mplayer) FUZZ_CHECK(!mplayer->input.empty() && !IsOption(mplayer->input));
  return 0;
}
