#pragma once

// Where the user's texts come from: the English of the source, looked up in a catalogue of the
// user's language. The command line asks gettext, which follows the user's locale; the window reads
// the Chinese catalogue it carries, whatever the locale.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

class Catalogue {
 public:
  virtual ~Catalogue() = default;
  // The text for `english`, or `english` itself where the catalogue has none.
  virtual std::string Translate(const char* english) const = 0;
};

// A text of the catalogue, in English: marked for xgettext (--keyword=N_), looked up where it is used.
constexpr const char* N_(const char* english) { return english; }

// The catalogue's text for `english` with each "{name}" replaced by its value.
std::string Fill(const Catalogue& catalogue, const char* english,
                 std::initializer_list<std::pair<std::string_view, std::string>> values = {});

// The English of the source whatever the locale, for output that programs read.
class EnglishCatalogue final : public Catalogue {
 public:
  std::string Translate(const char* english) const override { return english; }
};

// The catalogue of the text domain "frameloom" in the language of the user's locale (LC_MESSAGES and
// LANGUAGE), found in `localeFolder`; English where there is none. Binds the domain when made.
class GettextCatalogue final : public Catalogue {
 public:
  explicit GettextCatalogue(const std::string& localeFolder);
  std::string Translate(const char* english) const override;
};

// A compiled GNU catalogue (a .mo file) held in memory; English where it has no text, or where its
// bytes are no catalogue.
class MoCatalogue final : public Catalogue {
 public:
  explicit MoCatalogue(std::span<const std::uint8_t> moFile);
  std::string Translate(const char* english) const override;
  bool Empty() const { return texts_.empty(); }

 private:
  std::unordered_map<std::string, std::string> texts_;
};

// The text domain of the catalogues, and the name of their files ("<domain>.mo").
inline constexpr char kTextDomain[] = "frameloom";
