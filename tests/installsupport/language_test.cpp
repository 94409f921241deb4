#include "language.h"
#include "text.h"

#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

class Language : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ktr::ScratchFolder(L"language");
    appData_ = folder_ + L"\\AppData";
    root_ = folder_ + L"\\Root";
    CreateDirectoryW(root_.c_str(), nullptr);
    // AppData itself is not created here, so WriteCreatesTheFolders starts with none of the user
    // file's folders in place.
    env_.reset(new ktr::ScopedEnv(L"APPDATA", appData_.c_str()));
  }
  void TearDown() override {
    env_.reset();
    ktr::RemoveTree(folder_);
  }
  std::wstring UserFile() const { return appData_ + L"\\Velto\\v182\\languagesettings.txt"; }
  void WriteUser(const std::string& text) {
    // CreateDirectoryW makes one level at a time, so parents come first. Its failure on an
    // existing folder is ignored, which lets a loop call this for every case.
    CreateDirectoryW(appData_.c_str(), nullptr);
    CreateDirectoryW((appData_ + L"\\Velto").c_str(), nullptr);
    CreateDirectoryW((appData_ + L"\\Velto\\v182").c_str(), nullptr);
    ktr::WriteBytes(UserFile(), text);
  }
  void WriteCommon(const std::string& text) {
    CreateDirectoryW((root_ + L"\\commonfiles").c_str(), nullptr);
    CreateDirectoryW((root_ + L"\\commonfiles\\Language").c_str(), nullptr);
    ktr::WriteBytes(root_ + L"\\commonfiles\\Language\\languagesettings.txt", text);
  }
  std::wstring folder_, appData_, root_;
  std::unique_ptr<ktr::ScopedEnv> env_;
};

TEST_F(Language, FileValueAfterTheFirstEquals) {
  // The name before the equals sign is not compared, blanks and line breaks ahead of it are
  // skipped, and the code ends at the next blank.
  const struct {
    const char* user;
    int index;
  } cases[] = {
      {"lang=fr", 2},
      {"language=fr", 2},
      {"\r\n  lang=ja more words", 3},
      {"lang=de", 1},
      {"lang=en-us", 0},
  };
  for (const auto& c : cases) {
    WriteUser(c.user);
    EXPECT_EQ(ResolveLanguageIndex(false, root_.c_str()), c.index) << c.user;
  }
}

TEST_F(Language, UnknownCodeTakesTheLocaleAndIsRewrittenWithTheFlag) {
  // Codes match in lower case only. On a German system the index would be 1 with or without a
  // match, and only the rewritten lower-case code tells the two apart.
  WriteUser("lang=DE");
  int locale = DetectLanguageIndex();
  EXPECT_EQ(ResolveLanguageIndex(false, root_.c_str()), locale);
  EXPECT_EQ(ktr::ReadBytes(UserFile()), "lang=DE") << "nothing written without the flag";
  EXPECT_EQ(ResolveLanguageIndex(true, root_.c_str()), locale);
  wchar_t code[6];
  LanguageCodeFromIndex(locale, code, 6);
  EXPECT_EQ(ktr::ReadBytes(UserFile()), "lang=" + ktr::Narrow(code));
}

TEST_F(Language, EmptyUserFileDecidesBeforeTheCommonFile) {
  WriteUser("");
  WriteCommon("lang=fr");
  EXPECT_EQ(ResolveLanguageIndex(true, root_.c_str()), DetectLanguageIndex());
  wchar_t code[6];
  LanguageCodeFromIndex(DetectLanguageIndex(), code, 6);
  EXPECT_EQ(ktr::ReadBytes(UserFile()), "lang=" + ktr::Narrow(code));
}

TEST_F(Language, CommonFileWhenThereIsNoUserFile) {
  WriteCommon("lang=ja");
  // The query with no buffer answers the size with its terminator, 3 for "ja"; the call that fills
  // the buffer answers 0.
  EXPECT_EQ(ResolveLanguageCode(root_.c_str(), nullptr, 0), 3);
  OwnedString code = AllocateString(3);
  wchar_t* target = code.get();
  EXPECT_EQ(ResolveLanguageCode(root_.c_str(), &target, 3), 0);
  EXPECT_STREQ(code.get(), L"ja");
  EXPECT_EQ(ResolveLanguageIndex(true, root_.c_str()), 3);
  EXPECT_FALSE(ktr::Exists(UserFile())) << "a known code is never written";
}

// The address of a null pointer holds no buffer: with any size it asks,
// as ReadLanguageFile and the release-information readers take it, rather
// than copying the code to null (clang's analyzer found the copy).
TEST_F(Language, TheAddressOfANullPointerAsks) {
  WriteCommon("lang=ja");
  wchar_t* none = nullptr;
  EXPECT_EQ(ResolveLanguageCode(root_.c_str(), &none, 64), 3);
  EXPECT_EQ(none, nullptr);
  ktr::RemoveTree(root_ + L"\\commonfiles");
  EXPECT_EQ(ResolveLanguageCode(root_.c_str(), &none, 64), LanguageCodeFromIndex(DetectLanguageIndex(), nullptr, 0))
      << "the locale's code";
}

TEST_F(Language, ReadLanguageFileWordsIn8BitTextOrUtf16) {
  std::wstring file = folder_ + L"\\words.txt";
  const struct {
    std::string text;
    int size;
    const wchar_t* value;
  } cases[] = {
      {"lang=", 1, L""},
      {"lang", 0, L""},
      {"", 0, L""},
      {"a=" + std::string(60, 'x'), 48, nullptr},  // the word is cut to 49 characters
      {"  lang=de\r\n", 3, L"de"},
      // Saved as UTF-16 (Notepad's "Unicode"), little- or big-endian.
      {std::string("\xFF\xFE" "l\0a\0n\0g\0=\0f\0r\0", 16), 3, L"fr"},
      {std::string("\xFE\xFF" "\0l\0a\0n\0g\0=\0j\0a\0\r", 18), 3, L"ja"},
      // UTF-16 without a byte-order mark, told by its zero bytes.
      {std::string("l\0a\0n\0g\0=\0d\0e\0\r\0\n\0", 18), 3, L"de"},
      {std::string("\0l\0a\0n\0g\0=\0f\0r", 14), 3, L"fr"},
      // After a UTF-8 byte-order mark, UTF-8; a line feed ends the word.
      {"\xEF\xBB\xBFlang=ja\nlang=de", 3, L"ja"},
  };
  for (const auto& c : cases) {
    ktr::WriteBytes(file, c.text);
    EXPECT_EQ(ReadLanguageFile(file.c_str(), nullptr, 0), c.size) << c.text;
    if (c.value != nullptr && c.size > 0) {
      OwnedString value = AllocateString(c.size);
      wchar_t* target = value.get();
      ReadLanguageFile(file.c_str(), &target, c.size);
      EXPECT_STREQ(value.get(), c.value);
    }
  }
  EXPECT_EQ(ReadLanguageFile((folder_ + L"\\missing.txt").c_str(), nullptr, 0), 0);
}

TEST_F(Language, WithoutAppDataTheUserFileIsSkipped) {
  // This override lies on top of the fixture's and ends with the test body, before TearDown drops
  // the outer one.
  ktr::ScopedEnv noAppData(L"APPDATA", nullptr);
  WriteCommon("lang=fr");
  EXPECT_EQ(ResolveLanguageIndex(true, root_.c_str()), 2);
  WriteLanguageSetting(1, true);
  EXPECT_FALSE(ktr::Exists(UserFile()));
}

TEST_F(Language, WriteCreatesTheFolders) {
  WriteLanguageSetting(1, true);
  EXPECT_EQ(ktr::ReadBytes(UserFile()), "lang=de");
  WriteLanguageSetting(2, false);
  EXPECT_EQ(ktr::ReadBytes(UserFile()), "lang=de");
}

TEST(LanguageCodeFromIndex, SizesAndBuffers) {
  wchar_t buffer[8] = L"zz";
  // The answer is the size needed, 6 for "en-us", even when it does not fit. Capacity 5 empties
  // the buffer, capacity 1 leaves it alone.
  EXPECT_EQ(LanguageCodeFromIndex(0, buffer, 5), 6);
  EXPECT_STREQ(buffer, L"");
  wcscpy(buffer, L"zz");
  EXPECT_EQ(LanguageCodeFromIndex(0, buffer, 1), 6);
  EXPECT_STREQ(buffer, L"zz");
  EXPECT_EQ(LanguageCodeFromIndex(7, buffer, 2), 0);
  EXPECT_STREQ(buffer, L"");
  EXPECT_EQ(LanguageCodeFromIndex(0, buffer, 6), 6);
  EXPECT_STREQ(buffer, L"en-us");
  EXPECT_EQ(LanguageCodeFromIndex(3, buffer, 3), 3);
  EXPECT_STREQ(buffer, L"ja");
}

TEST(LanguageIndexFromLocale, FourTables) {
  // The low ten bits of a locale identifier name the primary language: 2055 is 0x0807, primary 7,
  // German; 58380 is 0xE40C, primary 0x0C, French. Languages without a table, such as Italian
  // (1040), give 0.
  const struct {
    unsigned long lcid;
    int index;
  } cases[] = {{1041, 3}, {2055, 1}, {58380, 2}, {1040, 0}, {1033, 0}, {12297, 0}, {1031, 1},
               {1036, 2}, {7180, 2}, {4103, 1}, {2057, 0}, {1049, 0}};
  for (const auto& c : cases) EXPECT_EQ(LanguageIndexFromLocale(c.lcid), c.index) << c.lcid;
}

}  // namespace
