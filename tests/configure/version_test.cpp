#include "product.h"

#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

TEST(VersionText, FirstTokenBeforeACarriageReturn) {
  const struct {
    const char* bytes;
    const wchar_t* text;
  } cases[] = {
      {"1234\r\nmore\r\nlines", L"1234"},
      {"\r\r1234\rx", L"1234"},
      {"1234\nsecond\n", L"1234\nsecond\n"},
      {"", L"0000"},
      {"\r\r\r", L"0000"},
      {"18.2 \"beta\"\r\n", L"18.2 \"beta\""},
      {"Vers\xc3\xa3o\r\n", L"Vers\u00e3o"},
  };
  for (const auto& c : cases) EXPECT_STREQ(VersionTextFromBytes(c.bytes).get(), c.text) << c.bytes;
}

TEST(VersionText, MissingFileGivesTheDefault) {
  std::wstring folder = ktr::ScratchFolder(L"version");
  EXPECT_STREQ(ReadVersionText(folder.c_str()).get(), L"0000");
  ktr::WriteBytes(folder + L"\\version.txt", "42\r\n");
  EXPECT_STREQ(ReadVersionText(folder.c_str()).get(), L"42");
  ktr::RemoveTree(folder);
}

}  // namespace
