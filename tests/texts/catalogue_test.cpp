// The catalogue the window reads from its resources: a .mo file as msgfmt writes it, in either byte
// order, and anything else taken for no catalogue at all; a text's placeholders filled.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "texts/catalogue.h"

namespace {

using testing_support::TempDir;

TEST(MoCatalogueTest, ReadsWhatMsgfmtWritesInEitherByteOrder) {
  TempDir dir;
  testing_support::WriteFileText(dir / "zh.po",
                                 "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                 "msgid \"not allowed\"\nmsgstr \"不允许这样做\"\n\n"
                                 "msgid \"{count} frame files in temp\"\nmsgstr \"temp 里的 {count} 个帧文件\"\n\n"
                                 "msgid \"untranslated\"\nmsgstr \"\"\n");
  for (const char* endianness : {"little", "big"}) {
    const std::string mo = (dir / endianness).string();
    ASSERT_EQ(std::system(("msgfmt --endianness=" + std::string(endianness) + " -o '" + mo + "' '" +
                           (dir / "zh.po").string() + "'").c_str()),
              0);
    const MoCatalogue catalogue(testing_support::ReadFileBytes(mo));
    EXPECT_EQ(catalogue.Translate("not allowed"), "不允许这样做") << endianness;
    EXPECT_EQ(catalogue.Translate("{count} frame files in temp"), "temp 里的 {count} 个帧文件") << endianness;
    EXPECT_EQ(catalogue.Translate("untranslated"), "untranslated") << endianness;
    EXPECT_EQ(catalogue.Translate("not in the catalogue"), "not in the catalogue") << endianness;
  }
}

TEST(MoCatalogueTest, BytesThatAreNoCatalogueGiveEnglish) {
  const std::vector<std::vector<std::uint8_t>> files = {
      {},
      {0xde, 0x12, 0x04, 0x95},                                        // the magic number and nothing more
      {0xde, 0x12, 0x04, 0x95, 0, 0, 0, 0, 9, 0, 0, 0, 28, 0, 0, 0},   // a table past the end
      {'n', 'o', 't', ' ', 'a', ' ', 'c', 'a', 't', 'a', 'l', 'o', 'g', 'u', 'e', '!', 0, 0, 0, 0}};
  for (const auto& bytes : files) {
    const MoCatalogue catalogue(bytes);
    EXPECT_TRUE(catalogue.Empty());
    EXPECT_EQ(catalogue.Translate("not allowed"), "not allowed");
  }
}

// Only the text's own placeholders are filled: a value that holds a placeholder's name, as a path
// may, stays as it is, and a brace that names no value stays a brace.
TEST(FillTest, FillsOnlyTheTextsOwnPlaceholders) {
  EXPECT_EQ(Fill(EnglishCatalogue(), "{path} ({reason}), {path}", {{"path", "/v/{reason}.avi"}, {"reason", "denied"}}),
            "/v/{reason}.avi (denied), /v/{reason}.avi");
  EXPECT_EQ(Fill(EnglishCatalogue(), "{ {other} {count}} {count", {{"count", "3"}}), "{ {other} 3} {count");
}

}  // namespace
