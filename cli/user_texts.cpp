#include "cli/user_texts.h"

#include <clocale>
#include <filesystem>
#include <system_error>

namespace {

// The catalogues beside the program in a build ("locale/<language>/LC_MESSAGES/frameloom.mo"), else
// where an installation puts them: the program lives in <prefix>/lib/frameloom, they in
// <prefix>/share/locale.
std::string LocaleFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  const std::filesystem::path beside = program / "locale";
  if (std::filesystem::is_directory(beside, error)) return beside.string();
  return (program.parent_path().parent_path() / "share" / "locale").string();
}

}  // namespace

void UseTheUsersLanguage() {
  // The language of the texts and how their bytes are read; numbers stay as C writes them, as the
  // command line's output has always shown them.
  std::setlocale(LC_MESSAGES, "");
  std::setlocale(LC_CTYPE, "");
}

const Catalogue& UserCatalogue() {
  static const GettextCatalogue catalogue(LocaleFolder());
  return catalogue;
}
