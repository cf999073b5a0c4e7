#include "support/arguments.h"

#include "support/numbers.h"

#include <algorithm>
#include <string_view>

namespace tools {

namespace {

bool IsOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// Walks the words; options take their value from the next word.
class WordReader {
 public:
  explicit WordReader(const std::vector<std::string>& words) : words_(words) {}
  bool AtEnd() const { return next_ >= words_.size(); }
  const std::string& Take() { return words_[next_++]; }
  const std::string* Peek() const { return AtEnd() ? nullptr : &words_[next_]; }
  // The value of `option`, or nothing (and `error` set) when the line ends before it.
  const std::string* TakeValue(const std::string& option, std::string& error) {
    if (AtEnd()) {
      error = "option " + option + " needs a value";
      return nullptr;
    }
    return &Take();
  }

 private:
  const std::vector<std::string>& words_;
  std::size_t next_ = 0;
};

bool TakeInput(const std::string& word, std::string& input, std::string& error) {
  if (!input.empty()) {
    error = "only one input file is accepted, got \"" + input + "\" and \"" + word + "\"";
    return false;
  }
  input = word;
  return true;
}

// One "key[=value]" of -lameopts.
bool ApplyLameSetting(std::string_view setting, LameSettings& lame, std::string& error) {
  const std::string_view::size_type equals = setting.find('=');
  const std::string_view key = setting.substr(0, equals);
  const std::string_view value = equals == std::string_view::npos ? std::string_view() : setting.substr(equals + 1);
  const auto refuse = [&](const char* why) {
    error = "-lameopts " + std::string(setting) + ": " + why;
    return false;
  };
  // The sound is always encoded at a constant bit rate, so "cbr" only confirms it.
  if (key == "cbr" && equals == std::string_view::npos) return true;
  if (key == "br") {
    const std::optional<int> kbps = ParseInteger<int>(value);
    if (!kbps || *kbps < 8 || *kbps > 320) return refuse("the bit rate must be 8 to 320 kbit/s");
    lame.bitrateKbps = *kbps;
    return true;
  }
  if (key == "mode") {
    // The player's sound is mono, which the stream always is.
    if (value == "3") return true;
    return refuse("only mode=3 (mono) is supported");
  }
  if (key == "padding") {
    // Our sample rates make every frame a whole number of bytes, so no frame is ever padded.
    if (value == "0") return true;
    return refuse("only padding=0 is supported");
  }
  if (key == "vol") {
    const std::optional<double> gain = ParseDecimal(value);
    if (!gain || *gain < 0 || *gain > 10) return refuse("the volume must be 0 to 10");
    lame.mostGain = *gain;
    return true;
  }
  return refuse("unknown setting");
}

bool ApplyLameSettings(std::string_view settings, LameSettings& lame, std::string& error) {
  std::string_view::size_type start = 0;
  for (;;) {
    const std::string_view::size_type colon = settings.find(':', start);
    const std::string_view setting = settings.substr(start, colon == std::string_view::npos ? colon : colon - start);
    if (setting.empty()) {
      error = "-lameopts " + std::string(settings) + ": empty setting";
      return false;
    }
    if (!ApplyLameSetting(setting, lame, error)) return false;
    if (colon == std::string_view::npos) return true;
    start = colon + 1;
  }
}

// MEncoder stretches the picture to scale's W x H; mencoder.exe fits it in at its own shape instead,
// on black bars, because the player shows every pixel square (mencoder_main.cpp, ScaleToFitFilter).
std::optional<FrameSize> ParseScaleFilter(std::string_view filter) {
  constexpr std::string_view kPrefix = "scale=";
  if (filter.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  const std::string_view size = filter.substr(kPrefix.size());
  const std::string_view::size_type colon = size.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::optional<int> width = ParseInteger<int>(size.substr(0, colon));
  const std::optional<int> height = ParseInteger<int>(size.substr(colon + 1));
  if (!width || !height || *width <= 0 || *height <= 0) return std::nullopt;
  return FrameSize{*width, *height};
}

bool RequireValue(const std::string& option, const std::string& value, std::string_view expected,
                  std::string& error) {
  if (value == expected) return true;
  error = option + " " + value + ": only " + option + " " + std::string(expected) + " is supported";
  return false;
}

}  // namespace

namespace {

// Walks the words of a command line: a word that is no option is the input, of which there is one;
// an option goes to `option`, which takes its value from the words as it needs and sets `error` when
// it refuses. False at the first word refused, or when there is no input.
template <typename Option>
bool ReadWords(const std::vector<std::string>& arguments, std::string& input, std::string& error, Option option) {
  WordReader words(arguments);
  while (!words.AtEnd()) {
    const std::string& word = words.Take();
    if (!IsOption(word)) {
      if (!TakeInput(word, input, error)) return false;
    } else if (!option(word, words)) {
      if (error.empty()) error = "unknown option " + word;
      return false;
    }
  }
  if (input.empty()) {
    error = "no input file";
    return false;
  }
  return true;
}

}  // namespace

std::optional<MencoderArguments> ParseMencoderArguments(const std::vector<std::string>& arguments,
                                                        std::string& error) {
  MencoderArguments parsed;
  const bool read = ReadWords(arguments, parsed.input, error, [&](const std::string& word, WordReader& words) {
    // Every option of MEncoder's that the tool takes has a value.
    const std::string* value = words.TakeValue(word, error);
    if (word == "-o") {
      if (value != nullptr) parsed.output = *value;
      return value != nullptr;
    }
    if (word == "-oac") return value != nullptr && RequireValue(word, *value, "mp3lame", error);
    if (word == "-ovc") return value != nullptr && RequireValue(word, *value, "lavc", error);
    if (word == "-of") return value != nullptr && (parsed.rawAudio = RequireValue(word, *value, "rawaudio", error));
    if (word == "-lameopts") {
      if (value == nullptr || !ApplyLameSettings(*value, parsed.lame, error)) return false;
      // The converter's line spells the settings with spaces ("cbr:br=32 mode=3 padding=0 vol=9"),
      // so the key=value words that follow still belong to -lameopts.
      while (words.Peek() != nullptr && !IsOption(*words.Peek()) && words.Peek()->find('=') != std::string::npos) {
        if (!ApplyLameSettings(words.Take(), parsed.lame, error)) return false;
      }
      return true;
    }
    if (word == "-vf") {
      if (value == nullptr) return false;
      parsed.scale = ParseScaleFilter(*value);
      if (!parsed.scale) error = "-vf " + *value + ": only scale=<width>:<height> is supported";
      return parsed.scale.has_value();
    }
    if (word == "-ofps") {
      if (value == nullptr) return false;
      parsed.frameRate = ParseDecimal(*value);
      if (parsed.frameRate && *parsed.frameRate > 0) return true;
      error = "-ofps " + *value + ": the frame rate must be a positive number";
      return false;
    }
    error.clear();  // an unknown option's word is no value of its
    return false;
  });
  if (!read) return std::nullopt;
  if (parsed.output.empty()) {
    error = "no output file (-o)";
    return std::nullopt;
  }
  return parsed;
}

std::optional<MplayerArguments> ParseMplayerArguments(const std::vector<std::string>& arguments,
                                                      std::string& error) {
  MplayerArguments parsed;
  bool jpegOutput = false;
  const bool read = ReadWords(arguments, parsed.input, error, [&](const std::string& word, WordReader& words) {
    // The frame dump never touches the sound.
    if (word == "-nosound") return true;
    if (word == "-speed") {
      // A request for speed, which the frame dump always goes at; it never drops frames.
      const std::string* value = words.TakeValue(word, error);
      if (value == nullptr) return false;
      const std::optional<double> speed = ParseDecimal(*value);
      if (speed && *speed > 0) return true;
      error = "-speed " + *value + ": the speed must be a positive number";
      return false;
    }
    if (word == "-vo") {
      const std::string* value = words.TakeValue(word, error);
      return value != nullptr && (jpegOutput = RequireValue(word, *value, "jpeg", error));
    }
    return false;
  });
  if (!read) return std::nullopt;
  if (!jpegOutput) {
    error = "no video output: only -vo jpeg is supported";
    return std::nullopt;
  }
  return parsed;
}

std::optional<DjpegArguments> ParseDjpegArguments(const std::vector<std::string>& arguments, std::string& error) {
  const std::vector<std::string> indexedForm = {"-colors", "256", "-bmp", "-outfile"};
  const std::vector<std::string> trueColorForm = {"-bmp", "-outfile"};
  for (const std::vector<std::string>* form : {&indexedForm, &trueColorForm}) {
    if (arguments.size() == form->size() + 2 && std::equal(form->begin(), form->end(), arguments.begin())) {
      return DjpegArguments{arguments.back(), arguments[form->size()], form == &indexedForm};
    }
  }
  error = "usage: [-colors 256] -bmp -outfile OUTPUT INPUT";
  return std::nullopt;
}

}  // namespace tools
