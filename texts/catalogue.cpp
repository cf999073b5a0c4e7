#include "texts/catalogue.h"

#include <libintl.h>

#include <algorithm>
#include <optional>
#include <string_view>

namespace {

constexpr std::uint32_t kMoMagic = 0x950412de;

// A .mo file's 32-bit words, in the byte order its magic number shows.
class MoWords {
 public:
  explicit MoWords(std::span<const std::uint8_t> bytes) : bytes_(bytes) {
    const std::optional<std::uint32_t> magic = Word(0);
    swapped_ = magic && *magic != kMoMagic;
    valid_ = magic && (*magic == kMoMagic || Swap(*magic) == kMoMagic);
  }
  bool Valid() const { return valid_; }
  std::optional<std::uint32_t> Word(std::size_t at) const {
    if (at > bytes_.size() || bytes_.size() - at < 4) return std::nullopt;
    const std::uint32_t little = static_cast<std::uint32_t>(bytes_[at]) | static_cast<std::uint32_t>(bytes_[at + 1]) << 8 |
                                 static_cast<std::uint32_t>(bytes_[at + 2]) << 16 | static_cast<std::uint32_t>(bytes_[at + 3]) << 24;
    return swapped_ ? Swap(little) : little;
  }
  // The string a table entry (its length, then its offset) at `entry` describes.
  std::optional<std::string_view> String(std::size_t entry) const {
    const std::optional<std::uint32_t> length = Word(entry);
    const std::optional<std::uint32_t> offset = Word(entry + 4);
    if (!length || !offset || *offset > bytes_.size() || bytes_.size() - *offset < *length) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes_.data()) + *offset, *length);
  }

 private:
  static std::uint32_t Swap(std::uint32_t word) {
    return (word >> 24) | ((word >> 8) & 0xFF00) | ((word << 8) & 0xFF0000) | (word << 24);
  }
  std::span<const std::uint8_t> bytes_;
  bool swapped_ = false;
  bool valid_ = false;
};

}  // namespace

std::string Fill(const Catalogue& catalogue, const char* english,
                 std::initializer_list<std::pair<std::string_view, std::string>> values) {
  // In one pass over the catalogue's text, so that a value holding a "{name}" of its own (a path, a
  // tool's line) stays as it is.
  const std::string text = catalogue.Translate(english);
  std::string filled;
  std::size_t at = 0;
  for (std::size_t open; (open = text.find('{', at)) != std::string::npos;) {
    const std::size_t close = text.find('}', open);
    const auto value = close == std::string::npos
                           ? values.end()
                           : std::find_if(values.begin(), values.end(), [&](const auto& named) {
                               return named.first == std::string_view(text).substr(open + 1, close - open - 1);
                             });
    filled.append(text, at, open - at);
    if (value == values.end()) {
      filled += '{';
      at = open + 1;
    } else {
      filled += value->second;
      at = close + 1;
    }
  }
  return filled.append(text, at);
}

GettextCatalogue::GettextCatalogue(const std::string& localeFolder) {
  bindtextdomain(kTextDomain, localeFolder.c_str());
  bind_textdomain_codeset(kTextDomain, "UTF-8");
}

std::string GettextCatalogue::Translate(const char* english) const { return dgettext(kTextDomain, english); }

MoCatalogue::MoCatalogue(std::span<const std::uint8_t> moFile) {
  // The layout of GNU gettext's .mo files: the magic number, the revision, the number of strings, then
  // the offsets of the table of originals and of the table of translations, 8 bytes an entry.
  const MoWords words(moFile);
  const std::optional<std::uint32_t> count = words.Word(8);
  const std::optional<std::uint32_t> originals = words.Word(12);
  const std::optional<std::uint32_t> translations = words.Word(16);
  if (!words.Valid() || !count || !originals || !translations) return;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const std::optional<std::string_view> original = words.String(*originals + std::size_t{8} * i);
    const std::optional<std::string_view> translation = words.String(*translations + std::size_t{8} * i);
    if (!original || !translation) return;
    // The empty original holds the catalogue's own header, no text.
    if (!original->empty()) texts_.emplace(*original, *translation);
  }
}

std::string MoCatalogue::Translate(const char* english) const {
  const auto found = texts_.find(english);
  return found == texts_.end() ? english : found->second;
}
