#include "installationfiles.h"
#include "product.h"

#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

// The first line ends at a carriage return or a line feed, whichever comes
// first: Windows editors end lines with both, a Linux build or Git with
// LF line ends with a line feed alone.
TEST(VersionText, FirstLineEndsAtACarriageReturnOrALineFeed) {
  const struct {
    const char* bytes;
    const wchar_t* text;
  } cases[] = {
      {"1234\r\nmore\r\nlines", L"1234"},
      {"\r\r1234\rx", L"1234"},
      {"1234\nsecond\n", L"1234"},
      {"1250\n", L"1250"},
      {"\n\r\n1250\n", L"1250"},
      {"12\r34\n", L"12"},
      {"12\n34\r", L"12"},
      {"\n\n\n", L"0000"},
      {"\r\n", L"0000"},
      {"", L"0000"},
      {"\r\r\r", L"0000"},
      {"18.2 \"beta\"\r\n", L"18.2 \"beta\""},
      {"Vers\xc3\xa3o\r\n", L"Vers\u00e3o"},
      // A backslash would make the per-version key names nested keys.
      {"43\\21\r\n", L"0000"},
      {"\\\r\n", L"0000"},
      {"4321\r\n\\second line", L"4321"},
  };
  for (const auto& c : cases) EXPECT_STREQ(VersionTextFromBytes(c.bytes).get(), c.text) << c.bytes;
}

TEST(VersionText, FromTheFileInUtf8OrUtf16AndWithinTheBound) {
  std::wstring folder = ktr::ScratchFolder(L"version");
  std::wstring file = folder + L"\\version.txt";
  EXPECT_STREQ(ReadVersionText(folder.c_str()).get(), L"0000") << "missing";
  ktr::WriteBytes(file, "42\r\n");
  EXPECT_STREQ(ReadVersionText(folder.c_str()).get(), L"42");
  ktr::WriteBytes(file, "42\n");
  EXPECT_STREQ(ReadVersionText(folder.c_str()).get(), L"42") << "a line feed ends the line";
  ktr::WriteBytes(file, "\xEF\xBB\xBF" "42\r\n");
  EXPECT_STREQ(ReadVersionText(folder.c_str()).get(), L"42") << "the byte-order mark is not text";
  // Saved as UTF-16, little- or big-endian: the same text.
  ktr::WriteBytes(file, std::string("\xFF\xFE" "4\0" "2\0" "\r\0\n\0", 10));
  EXPECT_STREQ(ReadVersionText(folder.c_str()).get(), L"42");
  ktr::WriteBytes(file, std::string("\xFE\xFF" "\0" "4\0" "2\0\r", 8));
  EXPECT_STREQ(ReadVersionText(folder.c_str()).get(), L"42");
  ktr::WriteBytes(file, std::string("\xFF\xFE" "4\0" "2\0" "\n\0", 8));
  EXPECT_STREQ(ReadVersionText(folder.c_str()).get(), L"42");
  // Without a byte-order mark, told by its zero bytes.
  ktr::WriteBytes(file, std::string("4\0" "2\0" "\r\0\n\0", 8));
  EXPECT_STREQ(ReadVersionText(folder.c_str()).get(), L"42");
  ktr::WriteBytes(file, std::string("\0" "4\0" "2\0\n", 6));
  EXPECT_STREQ(ReadVersionText(folder.c_str()).get(), L"42");
  ktr::WriteBytes(file, std::string("\xFF\xFE" "4\0" "\x3D\xD8", 6));
  EXPECT_STREQ(ReadVersionText(folder.c_str()).get(), L"0000") << "UTF-16 that cannot be decoded is unreadable";
  ASSERT_TRUE(ktr::MakeSparseFile(file, static_cast<long long>(kInstallationFileLimit) + 1));
  EXPECT_STREQ(ReadVersionText(folder.c_str()).get(), L"0000") << "too large";
  ktr::RemoveTree(folder);
}

}  // namespace
